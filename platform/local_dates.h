// Arithmetic and text of local dates and times, as the clock reads them:
// seconds on the calendar, a check that a date exists, and the stamp and day
// texts the log and the stored values use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace vellamont {

// Seconds of a local date and time counted on the calendar from 1970-01-01
// 00:00:00 (no zone: two local times 24 hours apart on the clock differ by
// 86,400), and back.
int64_t LocalSeconds(const LocalDateTime& when);
LocalDateTime FromLocalSeconds(int64_t seconds);

// Whether the date and time exist on the calendar (30 February does not).
bool ValidLocalDateTime(const LocalDateTime& when);

// The date and time written "yyyy-mm-dd hh:nn:ss" at `text[at]`, as the log's
// stamp and the stored values write it; nothing when it is not one.
std::optional<LocalDateTime> ParseLocalStamp(const std::string& text, size_t at);

// The local calendar day as "yyyy-mm-dd", moved by shiftDays (0: that day).
std::string CalendarDay(const LocalDateTime& when, int shiftDays = 0);

// Whether the text is a day written "yyyy-mm-dd".
bool IsDayText(const std::string& text);

// Two days kept in one stored value, "yyyy-mm-dd yyyy-mm-dd", each "-" for
// never (an empty day here).
struct DayPair {
    std::string first;
    std::string second;
};
std::string FormatDayPair(const DayPair& days);
// A text that is not such a pair reads as two nevers.
DayPair ParseDayPair(const std::string& text);

}  // namespace vellamont
