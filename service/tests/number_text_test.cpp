// The integer conversion of the reply's day count and the proxy port.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "service/number_text.h"

namespace vellamont {
namespace {

struct IntegerCase {
    std::string text;
    bool ok;
    int32_t value;
};

TEST(ParseInteger32, AcceptsOnlyWholeDecimalOrPrefixedHexTexts) {
    const IntegerCase cases[] = {
        {"12", true, 12},
        {" 12", true, 12},
        {"   -12", true, -12},
        {"+7", true, 7},
        {"$1F", true, 31},
        {"x1f", true, 31},
        {"X10", true, 16},
        {"0x10", true, 16},
        {"0X10", true, 16},
        {"-$10", true, -16},
        {"007", true, 7},
        {"0", true, 0},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"$7FFFFFFF", true, 2147483647},
        {"-$80000000", true, INT32_MIN},
        {"12 ", false, 0},          // trailing space
        {"", false, 0},
        {"   ", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"$", false, 0},
        {"0x", false, 0},
        {"abc", false, 0},
        {"1a", false, 0},
        {"$1G", false, 0},
        {"2147483648", false, 0},   // overflow
        {"-2147483649", false, 0},
        {"$80000000", false, 0},
        {"99999999999999999999", false, 0},
        {"\t12", false, 0},         // only spaces are skipped
        {"1 2", false, 0},
        {"+-1", false, 0},
        {std::string("1\0", 2), false, 0},
    };
    for (const IntegerCase& c : cases) {
        int32_t value = 12345;
        EXPECT_EQ(ParseInteger32(c.text, value), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.ok ? c.value : 12345) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace vellamont
