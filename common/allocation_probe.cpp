// The allocation test seam.
#include "common/allocation_probe.h"

#include <atomic>

namespace vellamont {

namespace {
std::atomic<AllocationHook> gHook{nullptr};
}  // namespace

void AllocationProbe(const char* site) {
    if (AllocationHook hook = gHook.load()) hook(site);
}

void SetAllocationHook(AllocationHook hook) { gHook.store(hook); }

}  // namespace vellamont
