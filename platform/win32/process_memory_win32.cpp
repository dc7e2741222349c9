// Peak working set from the process memory counters.
#include "platform/process_memory.h"

#include <windows.h>
#include <psapi.h>

namespace vellamont {

size_t PeakMemoryBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
}

}  // namespace vellamont
