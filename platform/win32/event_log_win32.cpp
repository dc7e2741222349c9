// Events in the Application log through RegisterEventSourceW and ReportEventW.
#include <windows.h>

#include "platform/event_log.h"
#include "platform/win32/wide_text.h"

namespace vellamont {

namespace {

// ReportEventW refuses an insertion string longer than this many characters.
constexpr size_t kInsertionCapacity = 31839;

WORD SystemType(EventLogType type) {
    switch (type) {
    case EventLogType::Information: return EVENTLOG_INFORMATION_TYPE;
    case EventLogType::Warning: return EVENTLOG_WARNING_TYPE;
    case EventLogType::Error: return EVENTLOG_ERROR_TYPE;
    }
    return EVENTLOG_INFORMATION_TYPE;
}

}  // namespace

void ReportSystemEvent(EventLogType type, uint32_t eventId, const std::string& text) {
    // Events are a few a day: the source is opened for each one, so no handle
    // is kept across threads.
    const std::wstring source = Cp1250ToWide(kEventSourceName);
    HANDLE log = RegisterEventSourceW(nullptr, source.c_str());
    if (log == nullptr) return;
    std::wstring insertion = Cp1250ToWide(text);
    if (insertion.size() > kInsertionCapacity) insertion.resize(kInsertionCapacity);
    LPCWSTR strings[1] = {insertion.c_str()};
    ReportEventW(log, SystemType(type), 0, eventId, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(log);
}

}  // namespace vellamont
