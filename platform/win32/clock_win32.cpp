// Local time from the system clock.
#include "platform/clock.h"

#include <windows.h>

#include <cstdint>

namespace vellamont {

LocalDateTime LocalNow() {
    // One reading of the clock, made local with the bias in force now, so
    // that the time and its offset belong together.
    FILETIME utc;
    GetSystemTimeAsFileTime(&utc);
    FILETIME local;
    SYSTEMTIME st;
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st)) {
        GetLocalTime(&st);
        local = utc;
    }
    const auto ticks = [](const FILETIME& f) {
        return static_cast<int64_t>((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
    };
    LocalDateTime t;
    // 100 ns ticks; a bias is whole minutes.
    t.utcOffsetMinutes = static_cast<int>((ticks(local) - ticks(utc)) / 600000000);
    t.year = st.wYear;
    t.month = st.wMonth;
    t.day = st.wDay;
    t.hour = st.wHour;
    t.minute = st.wMinute;
    t.second = st.wSecond;
    t.millisecond = st.wMilliseconds;
    return t;
}

}  // namespace vellamont
