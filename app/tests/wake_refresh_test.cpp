// Polls after a wake or an unlock: the first delay, the growing retries
// within two minutes, the second resume message, and the tick's wrap.
#include "app/wake_refresh.h"

#include <gtest/gtest.h>

#include <vector>

namespace vellamont {
namespace {

constexpr uint32_t kPollTakes = 700;  // a failed poll's own length

// Every poll of one wake whose polls all fail, as ticks from the wake.
std::vector<uint32_t> PollsOfFailingWake(uint32_t wake) {
    WakeRefresh w;
    std::vector<uint32_t> polls;
    std::optional<uint32_t> delay = w.OnResume(wake);
    uint32_t now = wake;
    while (delay) {
        now += *delay;
        polls.push_back(now - wake);
        now += kPollTakes;
        delay = w.AfterPoll(true, now);
    }
    EXPECT_FALSE(w.Active());
    return polls;
}

TEST(WakeRefresh, FailingPollsAreTriedAgainAtGrowingDelaysForTwoMinutes) {
    // 5 s after the wake, then 10, 20 and 40 s after each failure; the next
    // would fall past the two minutes, so the last try is at their end and
    // the poll timer takes over after it.
    const std::vector<uint32_t> expected = {5000, 15700, 36400, 77100, 120000};
    EXPECT_EQ(PollsOfFailingWake(1000000), expected);
    // The same across the tick count's wrap.
    EXPECT_EQ(PollsOfFailingWake(0xFFFFFFFFu - 20000), expected);
}

TEST(WakeRefresh, AGoodPollEndsTheWakesPolls) {
    WakeRefresh w;
    ASSERT_EQ(w.OnResume(0), WakeRefresh::kFirstDelayMs);
    EXPECT_EQ(w.AfterPoll(true, 6000), 10000u);
    EXPECT_EQ(w.AfterPoll(false, 17000), std::nullopt);
    EXPECT_FALSE(w.Active());
    // Later polls, good or failed, are the timer's business.
    EXPECT_EQ(w.AfterPoll(true, 30000), std::nullopt);
}

TEST(WakeRefresh, TheSecondResumeMessageOfAWakeAsksForNoSecondPoll) {
    WakeRefresh w;
    ASSERT_EQ(w.OnResume(50000), WakeRefresh::kFirstDelayMs);
    EXPECT_EQ(w.OnResume(50300), std::nullopt);
    // A new wake after the span (the computer slept again) starts afresh,
    // even when its polls never ended.
    EXPECT_EQ(w.OnResume(50000 + WakeRefresh::kRetrySpanMs), WakeRefresh::kFirstDelayMs);
    // After a good poll a wake soon after is a new one.
    EXPECT_EQ(w.AfterPoll(false, 50000 + WakeRefresh::kRetrySpanMs + 6000), std::nullopt);
    EXPECT_EQ(w.OnResume(50000 + WakeRefresh::kRetrySpanMs + 9000), WakeRefresh::kFirstDelayMs);
}

TEST(WakeRefresh, UnlockPollsOnlyWhenTheLastPollIsOlderThanThePeriod) {
    constexpr uint32_t kHour = 3600000;
    const struct {
        std::optional<uint32_t> lastPollStart;
        uint32_t now;
        bool polls;
    } cases[] = {
        {std::nullopt, 1000, true},          // no poll yet
        {0, kHour - 1, false},               // within the period
        {0, kHour, true},                    // a whole period ago
        {0xFFFFF000u, kHour - 0x1000, true}, // across the wrap, a period ago
        {0xFFFFF000u, 0x2000, false},        // across the wrap, seconds ago
    };
    for (const auto& c : cases) {
        WakeRefresh w;
        const auto delay = w.OnUnlock(c.now, c.lastPollStart, kHour);
        EXPECT_EQ(delay.has_value(), c.polls) << c.now;
        if (delay) {
            EXPECT_EQ(*delay, WakeRefresh::kFirstDelayMs);
        }
    }
}

}  // namespace
}  // namespace vellamont
