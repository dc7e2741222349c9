// Windows' own code page 1250 converter against the program's table: for
// every byte both give the same character, so the log and the screen agree.
#include "platform/win32/wide_text.h"

#include <gtest/gtest.h>

#include <string>

#include "common/cp1250.h"

namespace vellamont {
namespace {

TEST(Cp1250AgainstWindows, EveryByteConvertsAsMultiByteToWideCharDoes) {
    for (int byte = 0; byte < 0x100; ++byte) {
        const std::wstring wide = Cp1250ToWide(std::string(1, static_cast<char>(byte)));
        ASSERT_EQ(wide.size(), 1u) << byte;
        EXPECT_EQ(static_cast<uint16_t>(wide[0]), Cp1250CodePoint(static_cast<unsigned char>(byte))) << byte;
    }
}

TEST(Cp1250AgainstWindows, TheWholeCodePageInOneTextConvertsTheSame) {
    // One call over all 256 bytes, as the user interface converts whole texts.
    std::string all;
    std::wstring expected;
    for (int byte = 0; byte < 0x100; ++byte) {
        all += static_cast<char>(byte);
        expected += static_cast<wchar_t>(Cp1250CodePoint(static_cast<unsigned char>(byte)));
    }
    EXPECT_EQ(Cp1250ToWide(all), expected);
}

}  // namespace
}  // namespace vellamont
