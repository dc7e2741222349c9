// Placeholder until the HTTP exchange lands; keeps the program linking.
#include "service/service_query.h"

namespace vellamont {
int32_t QueryService() { return -2; }
PollOutcome GetPollOutcome() {
    PollOutcome o;
    o.LastResult = -2;
    return o;
}
}  // namespace vellamont
