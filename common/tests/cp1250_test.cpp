// The code page 1250 table: its letters, its unassigned bytes, ASCII, and the
// UTF-8 made from it.
#include "common/cp1250.h"

#include <gtest/gtest.h>

#include <vector>

namespace vellamont {
namespace {

TEST(Cp1250Table, CzechLettersAndSignsHaveTheirCodePoints) {
    struct Case {
        unsigned char byte;
        uint16_t code;
        const char* what;
    } const cases[] = {
        {0x8A, 0x0160, "Š"}, {0x9A, 0x0161, "š"}, {0x8D, 0x0164, "Ť"}, {0x9D, 0x0165, "ť"},
        {0x8E, 0x017D, "Ž"}, {0x9E, 0x017E, "ž"}, {0xC1, 0x00C1, "Á"}, {0xE1, 0x00E1, "á"},
        {0xC8, 0x010C, "Č"}, {0xE8, 0x010D, "č"}, {0xCF, 0x010E, "Ď"}, {0xEF, 0x010F, "ď"},
        {0xC9, 0x00C9, "É"}, {0xE9, 0x00E9, "é"}, {0xCC, 0x011A, "Ě"}, {0xEC, 0x011B, "ě"},
        {0xCD, 0x00CD, "Í"}, {0xED, 0x00ED, "í"}, {0xD2, 0x0147, "Ň"}, {0xF2, 0x0148, "ň"},
        {0xD3, 0x00D3, "Ó"}, {0xF3, 0x00F3, "ó"}, {0xD8, 0x0158, "Ř"}, {0xF8, 0x0159, "ř"},
        {0xD9, 0x016E, "Ů"}, {0xF9, 0x016F, "ů"}, {0xDA, 0x00DA, "Ú"}, {0xFA, 0x00FA, "ú"},
        {0xDD, 0x00DD, "Ý"}, {0xFD, 0x00FD, "ý"},
        {0x80, 0x20AC, "euro sign"}, {0x84, 0x201E, "low double quotation mark"},
        {0x93, 0x201C, "left double quotation mark"}, {0x96, 0x2013, "en dash"},
        {0xA0, 0x00A0, "no-break space"}, {0xA1, 0x02C7, "caron"}, {0xFF, 0x02D9, "dot above"},
    };
    for (const Case& c : cases) EXPECT_EQ(Cp1250CodePoint(c.byte), c.code) << c.what;
}

TEST(Cp1250Table, UnassignedBytesBecomeTheirC1Controls) {
    // What Windows' converter gives for the five bytes the code page leaves
    // empty; a '?' or U+FFFD here would make the log differ from the screen.
    for (unsigned char byte : {0x81, 0x83, 0x88, 0x90, 0x98}) EXPECT_EQ(Cp1250CodePoint(byte), byte) << int(byte);
}

TEST(Cp1250Table, AsciiIsItself) {
    for (int byte = 0; byte < 0x80; ++byte) EXPECT_EQ(Cp1250CodePoint(static_cast<unsigned char>(byte)), byte);
}

TEST(Cp1250Table, NoTwoBytesShareACodePoint) {
    // A row shifted or copied twice in the table shows as a code point that
    // appears twice.
    std::vector<bool> seen(0x10000);
    for (int byte = 0; byte < 0x100; ++byte) {
        const uint16_t code = Cp1250CodePoint(static_cast<unsigned char>(byte));
        EXPECT_FALSE(seen[code]) << byte;
        seen[code] = true;
    }
}

TEST(Cp1250Text, Cp1250BecomesUtf8ByteForByte) {
    struct Case {
        const char* cp1250;
        const char* utf8;
    } const cases[] = {
        {"plain", "plain"},
        {"\x8A\x9A\x8E\x9E\xC8\xE8\xD8\xF8", "ŠšŽžČčŘř"},
        {"\x80\x85\x96", "€…–"},        // three-byte forms
        {"\x81\x83\x88\x90\x98", "\u0081\u0083\u0088\u0090\u0098"},  // unassigned: as Windows gives them
        {"\xFF\xA0", "˙\u00A0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Cp1250ToUtf8(c.cp1250), c.utf8) << c.cp1250;
}

}  // namespace
}  // namespace vellamont
