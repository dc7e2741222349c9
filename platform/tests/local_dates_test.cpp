// Local dates on the calendar: seconds counted on it and back, and the day
// text moved by whole days.
#include "platform/local_dates.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/local_times.h"

namespace vellamont {
namespace {

using test_support::At;
using test_support::Stamp;

TEST(LocalDates, SecondsCountAcrossMonthsYearsAndLeapDays) {
    EXPECT_EQ(LocalSeconds(At(1970, 1, 1, 0, 0, 0)), 0);
    EXPECT_EQ(LocalSeconds(At(2026, 12, 18, 6, 0)) - LocalSeconds(At(2026, 12, 17, 6, 0)), 86400);
    EXPECT_EQ(LocalSeconds(At(2024, 3, 1, 0, 0)) - LocalSeconds(At(2024, 2, 28, 0, 0)), 2 * 86400);
    EXPECT_EQ(LocalSeconds(At(2027, 1, 1, 0, 0)) - LocalSeconds(At(2026, 12, 31, 23, 59, 59)), 1);
    for (const LocalDateTime& t : {At(2026, 12, 17, 6, 0, 5), At(2024, 2, 29, 23, 59, 59), At(2099, 12, 31, 0, 0)})
        EXPECT_EQ(Stamp(FromLocalSeconds(LocalSeconds(t))), Stamp(t));
}

TEST(LocalDates, CalendarDayShiftsAcrossMonthsYearsAndLeapDays) {
    struct Case {
        int year, month, day, shift;
        const char* expected;
    } const cases[] = {
        {2026, 12, 16, 0, "2026-12-16"}, {2026, 12, 31, 1, "2027-01-01"}, {2024, 2, 28, 1, "2024-02-29"},
        {2023, 2, 28, 1, "2023-03-01"},  {2100, 2, 28, 1, "2100-03-01"},  {2000, 2, 28, 1, "2000-02-29"},
        {2026, 3, 1, -1, "2026-02-28"},  {2026, 12, 16, 365, "2027-12-16"},
    };
    for (const Case& c : cases) {
        LocalDateTime when;
        when.year = c.year;
        when.month = c.month;
        when.day = c.day;
        EXPECT_EQ(CalendarDay(when, c.shift), c.expected);
    }
}

}  // namespace
}  // namespace vellamont
