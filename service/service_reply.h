// The poll reply: the framed day count and reminder texts, and the integer
// conversion shared with the proxy port.
#pragma once

#include <cstdint>
#include <string>

#include "service/exchange_outcome.h"

namespace vellamont {

// Longest second reminder text taken from a reply, before bullet formatting.
inline constexpr size_t kNextTextLimit = 1000;

// Reads the whole text as a signed 32-bit integer: leading spaces, an optional
// sign, then decimal digits or hexadecimal digits after "$", "x", "X", "0x" or
// "0X". False (value untouched) for an empty text, any other character
// (trailing spaces included) and overflow.
bool ParseInteger32(const std::string& text, int32_t& value);

// Strips leading and trailing spaces and control characters and starts every
// line with a middle dot (0xB7) and a space; an all-blank text becomes empty.
std::string FormatBullets(const std::string& text);

struct ParsedReply {
    int32_t result = kNoFrame;
    std::string NearText;  // filled only with both text markers and showTexts on
    std::string NextText;
};

// Finds the frame (start marker 02 00 00 00 00 ... end marker 03 00 00 00 00)
// and reads the day count and, with showTexts, the two texts after the 04 and
// 05 markers. Bytes outside the frame are ignored.
ParsedReply ParseServiceReply(const std::string& reply, bool showTexts);

}  // namespace vellamont
