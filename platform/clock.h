// The local wall clock, to the millisecond.
#pragma once

namespace vellamont {

struct LocalDateTime {
    int year = 0;    // four digits
    int month = 0;   // 1 to 12
    int day = 0;     // 1 to 31
    int hour = 0;    // 0 to 23
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    // Local time minus UTC, in minutes (60 for CET, 120 for CEST): tells the
    // hour repeated when summer time ends from its first run.
    int utcOffsetMinutes = 0;
};

LocalDateTime LocalNow();

}  // namespace vellamont
