// Shortening a text to a window's capacity, with ".." showing the cut.
#pragma once

#include <cstddef>
#include <string>

namespace vellamont {

// The text as it stands when it fits in `capacity` bytes; otherwise its first
// capacity - 2 bytes followed by "..", exactly `capacity` bytes in all.
std::string CutWithDots(const std::string& text, size_t capacity);

}  // namespace vellamont
