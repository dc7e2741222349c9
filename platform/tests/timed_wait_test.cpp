// Timed waits of the threads runtime end after their time. Under Windows the
// runtime measures them with GetTickCount64 through the import slot of
// platform/win32/tick_count64_win32.cpp; a slot that returned a wrong or
// stalled count would end them at once or never.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vellamont {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(TimedWaitTest, ConditionWaitEndsAfterItsTime) {
    std::mutex lock;
    std::condition_variable never;
    std::unique_lock<std::mutex> held(lock);
    const auto start = steady_clock::now();
    EXPECT_EQ(never.wait_for(held, milliseconds(300)), std::cv_status::timeout);
    const auto elapsed = steady_clock::now() - start;
    // The system's tick is up to 16 ms coarse.
    EXPECT_GE(elapsed, milliseconds(280));
    EXPECT_LT(elapsed, milliseconds(5000));
}

TEST(TimedWaitTest, TimedLockEndsAfterItsTimeAndTakesAFreedLock) {
    std::timed_mutex lock;
    std::unique_lock<std::timed_mutex> holder(lock);
    std::thread contender([&lock] {
        const auto start = steady_clock::now();
        EXPECT_FALSE(lock.try_lock_for(milliseconds(300)));
        const auto elapsed = steady_clock::now() - start;
        EXPECT_GE(elapsed, milliseconds(280));
        EXPECT_LT(elapsed, milliseconds(5000));
    });
    contender.join();

    std::thread taker([&lock] {
        EXPECT_TRUE(lock.try_lock_for(milliseconds(10000)));
        lock.unlock();
    });
    std::this_thread::sleep_for(milliseconds(50));
    holder.unlock();
    taker.join();
}

}  // namespace
}  // namespace vellamont
