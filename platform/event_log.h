// The system's event log: the Application log Windows administrators watch,
// under the event source "Vellamont".
#pragma once

#include <cstdint>
#include <string>

namespace vellamont {

// The source the program's events carry; the installer registers it with the
// program file's message table.
inline constexpr char kEventSourceName[] = "Vellamont";

enum class EventLogType { Information, Warning, Error };

// Writes one event with the given id and one insertion string, `text`
// (Windows-1250; UTF-16 at the system's boundary). The message table makes
// each id's description that text alone. A source that is not registered
// (a copy run without installation) still takes the event: Event Viewer
// then shows the text under a note that the description is missing. Any
// thread; a refusal is ignored, and the native build writes nothing.
void ReportSystemEvent(EventLogType type, uint32_t eventId, const std::string& text);

}  // namespace vellamont
