// The native build has no Application log: events go nowhere (the operator's
// log file holds the same lines).
#include "platform/event_log.h"

namespace vellamont {

void ReportSystemEvent(EventLogType, uint32_t, const std::string&) {}

}  // namespace vellamont
