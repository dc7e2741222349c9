// Shortening a text with "..".
#include "common/text_cut.h"

namespace vellamont {

std::string CutWithDots(const std::string& text, size_t capacity) {
    if (text.size() <= capacity) return text;
    // A capacity with no room for text beside the dots keeps what dots fit.
    if (capacity < 2) return std::string(capacity, '.');
    return text.substr(0, capacity - 2) + "..";
}

}  // namespace vellamont
