// One poll of the reminder service, its outcome left for the display.
#pragma once

#include <cstdint>

#include "service/exchange_outcome.h"
#include "service/service_access.h"

namespace vellamont {

// Runs one guarded poll with the given access; stores the result as
// LastResult and returns it. With another exchange running it returns -2 at
// once, sending nothing and leaving LastError as it was. A failure of the
// exchange stores its message as LastError and gives -2; a failure of any
// other kind passes on after the guard is released.
int32_t QueryService(const ServiceAccess& access);

// The poll as the tray runs it: QueryService, with a failure of any kind
// (std::bad_alloc and the like, which QueryService passes on) turned into
// -2 and its message. Never throws.
int32_t QueryServiceCatchingAll(const ServiceAccess& access) noexcept;

}  // namespace vellamont
