// Local time from the system clock.
#include "platform/clock.h"

#include <windows.h>

namespace vellamont {

LocalDateTime LocalNow() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    LocalDateTime t;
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
