// The service's access as the program's settings give it.
#pragma once

#include "service/service_access.h"
#include "settings/settings.h"

namespace vellamont {

// The address, proxy and account fields of a settings snapshot.
ServiceAccess AccessFromSettings(const Settings& settings);

}  // namespace vellamont
