// The workers' hand-overs to the main window: a message with nothing left
// for it (a stranger's, or a second one for the same hand-over) finds nothing.
#include "app/hand_over.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace vellamont {
namespace {

TEST(HandOverSlot, EachTextIsTakenOnceInTheOrderItWasPut) {
    HandOverSlot<std::string> slot;
    EXPECT_EQ(slot.Take(), std::nullopt);  // a message before any worker's
    slot.Put("first");
    slot.Put("second");
    EXPECT_EQ(slot.Take(), "first");
    EXPECT_EQ(slot.Take(), "second");
    EXPECT_EQ(slot.Take(), std::nullopt);
}

TEST(HandOverCount, TakesAsManyAsWerePut) {
    HandOverCount count;
    EXPECT_FALSE(count.Take());
    count.Put();
    count.Put();
    EXPECT_TRUE(count.Take());
    EXPECT_TRUE(count.Take());
    EXPECT_FALSE(count.Take());
}

// Workers put while the main thread takes: nothing is lost or taken twice.
TEST(HandOverSlot, WorkersPuttingWhileTheWindowTakesLoseNothing) {
    constexpr int kWorkers = 4, kEach = 2000;
    HandOverSlot<int> slot;
    HandOverCount count;
    std::atomic<int> running{kWorkers};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i) {
                slot.Put(w * kEach + i);
                count.Put();
            }
            --running;
        });
    std::vector<int> seen(kWorkers * kEach, 0);
    int counted = 0;
    auto takeAll = [&] {
        while (const auto value = slot.Take()) ++seen[*value];
        while (count.Take()) ++counted;
    };
    while (running > 0) takeAll();
    for (std::thread& worker : workers) worker.join();
    takeAll();
    EXPECT_EQ(counted, kWorkers * kEach);
    for (int n : seen) ASSERT_EQ(n, 1);
}

}  // namespace
}  // namespace vellamont
