// The integer conversions the service's texts need: the reply's day count and
// the proxy port setting, and the decimal lengths and ports of HTTP.
#pragma once

#include <cstdint>
#include <string>

namespace vellamont {

// Reads the whole text as a signed 32-bit integer: leading spaces, an optional
// sign, then decimal digits or hexadecimal digits after "$", "x", "X", "0x" or
// "0X". False (value untouched) for an empty text, any other character
// (trailing spaces included) and overflow.
bool ParseInteger32(const std::string& text, int32_t& value);

// A decimal number of at most 18 digits and nothing else.
bool ParseLength(const std::string& text, uint64_t& value);

}  // namespace vellamont
