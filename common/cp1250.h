// Windows-1250 to Unicode: the program's one table of code page 1250.
#pragma once

#include <cstdint>
#include <string>

namespace vellamont {

// The Unicode code point of one Windows-1250 byte. The five bytes the code
// page leaves unassigned (0x81, 0x83, 0x88, 0x90, 0x98) become U+0081 and the
// like, as Windows' own converter gives them.
uint16_t Cp1250CodePoint(unsigned char byte);

// Windows-1250 text as UTF-8, byte by byte through Cp1250CodePoint.
std::string Cp1250ToUtf8(const std::string& text);

}  // namespace vellamont
