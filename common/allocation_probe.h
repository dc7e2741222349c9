// A test seam at the places where the backup takes memory or starts threads:
// each calls AllocationProbe with the place's name, and a test can install a
// hook that throws there (std::bad_alloc, std::system_error) to show that the
// failure is reported and nothing is left behind. Without a hook it does
// nothing.
#pragma once

namespace vellamont {

using AllocationHook = void (*)(const char* site);

void AllocationProbe(const char* site);
// Installs the hook (nullptr removes it); set it before the work starts.
void SetAllocationHook(AllocationHook hook);

}  // namespace vellamont
