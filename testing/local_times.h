// Local dates and times the tests set the clock to, and their stamp text for
// comparing two of them whole.
#pragma once

#include <cstdio>
#include <string>

#include "platform/clock.h"

namespace vellamont::test_support {

inline LocalDateTime At(int year, int month, int day, int hour, int minute, int second = 0) {
    LocalDateTime when;
    when.year = year;
    when.month = month;
    when.day = day;
    when.hour = hour;
    when.minute = minute;
    when.second = second;
    return when;
}

// "yyyy-mm-dd hh:nn:ss".
inline std::string Stamp(const LocalDateTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

}  // namespace vellamont::test_support
