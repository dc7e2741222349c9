// Peak resident size from the kernel's process status (VmHWM).
#include "platform/process_memory.h"

#include <cstdio>
#include <cstring>

namespace vellamont {

size_t PeakMemoryBytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    size_t kib = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) {
            unsigned long value = 0;
            if (std::sscanf(line + 6, "%lu", &value) == 1) kib = value;
            break;
        }
    }
    std::fclose(status);
    return kib * 1024;
}

}  // namespace vellamont
