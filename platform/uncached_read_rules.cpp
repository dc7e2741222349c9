// The alignment and sizes of reads that bypass the system's file cache,
// shared by both platform layers.
#include "platform/files.h"

#include <algorithm>

namespace vellamont {

uint32_t UncachedReadAlignment(const std::vector<uint32_t>& reportedSectorSizes) {
    uint32_t alignment = kSmallestReadAlignment;
    for (uint32_t size : reportedSectorSizes) {
        const bool powerOfTwo = size != 0 && (size & (size - 1)) == 0;
        if (powerOfTwo && size <= kLargestReadAlignment) alignment = std::max(alignment, size);
    }
    return alignment;
}

size_t UncachedReadLength(uint64_t remaining, size_t chunk, uint32_t alignment) {
    const uint64_t rounded = (remaining + alignment - 1) / alignment * alignment;
    return static_cast<size_t>(std::min<uint64_t>(rounded, chunk));
}

}  // namespace vellamont
