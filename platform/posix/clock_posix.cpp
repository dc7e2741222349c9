// Local time from the C library.
#include "platform/clock.h"

#include <sys/time.h>
#include <time.h>

namespace vellamont {

LocalDateTime LocalNow() {
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    LocalDateTime t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    t.millisecond = static_cast<int>(now.tv_usec / 1000);
    t.utcOffsetMinutes = static_cast<int>(local.tm_gmtoff / 60);
    return t;
}

}  // namespace vellamont
