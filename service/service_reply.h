// The poll reply: the framed day count and reminder texts.
#pragma once

#include <cstdint>
#include <string>

#include "service/exchange_outcome.h"

namespace vellamont {

// Longest second reminder text taken from a reply, before bullet formatting.
inline constexpr size_t kNextTextLimit = 1000;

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
