// Poll intervals per period and the polls between automatic backups.
#include "app/poll_schedule.h"

#include <gtest/gtest.h>

namespace vellamont {
namespace {

TEST(PollSchedule, StartsWithOneSecond) {
    PollSchedule s;
    EXPECT_EQ(s.Interval(), 1000u);
}

TEST(PollSchedule, ApplyPeriodSetsIntervalAndPollsPerBackup) {
    struct {
        int32_t periodIndex;
        uint32_t interval;
        int32_t pollsPerBackup;
    } cases[] = {
        {0, 60000, 360},
        {1, 600000, 36},
        {2, 3600000, 6},
        // An index outside 0 to 2 keeps the one-second start interval.
        {7, 1000, 21600},
        {3, 1000, 21600},
        {-1, 1000, 21600},
    };
    for (const auto& c : cases) {
        PollSchedule s;
        s.ApplyPeriod(c.periodIndex);
        EXPECT_EQ(s.Interval(), c.interval) << c.periodIndex;
        EXPECT_EQ(s.PollsPerBackup(), c.pollsPerBackup) << c.periodIndex;
    }
}

TEST(PollSchedule, UnknownPeriodKeepsThePreviousInterval) {
    PollSchedule s;
    s.ApplyPeriod(1);
    s.ApplyPeriod(42);
    EXPECT_EQ(s.Interval(), 600000u);
    EXPECT_EQ(s.PollsPerBackup(), 36);
}

TEST(PollSchedule, PollSoonThenTickResumesThePeriod) {
    PollSchedule s;
    s.ApplyPeriod(2);
    s.PollSoon();  // "Zjistit" or a confirmed settings dialog
    EXPECT_EQ(s.Interval(), 1000u);
    EXPECT_EQ(s.PollsPerBackup(), 6);  // recomputed only at the next tick
    s.ApplyPeriod(2);
    EXPECT_EQ(s.Interval(), 3600000u);
}

TEST(PollSchedule, PollSoonWithUnknownPeriodStaysAtOneSecond) {
    PollSchedule s;
    s.ApplyPeriod(0);
    s.PollSoon();
    s.ApplyPeriod(9);
    EXPECT_EQ(s.Interval(), 1000u);
    EXPECT_EQ(s.PollsPerBackup(), 21600);
}

}  // namespace
}  // namespace vellamont
