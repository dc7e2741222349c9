// Environment variables in an administrator's text, expanded as Windows does.
#include "platform/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vellamont {
namespace {

// VELLAMONT_SOURCE_DIR is set for every test program (natively and under wine).
TEST(Environment, SetVariablesAreExpandedTheRestStaysAsWritten) {
    const char* set = std::getenv("VELLAMONT_SOURCE_DIR");
    if (set == nullptr) GTEST_SKIP() << "VELLAMONT_SOURCE_DIR is not set";
    const std::string value = set;
    struct Case {
        std::string text, expanded;
    };
    const Case cases[] = {
        {"", ""},
        {"C:\\Z\xE1lohy", "C:\\Z\xE1lohy"},
        {"%VELLAMONT_SOURCE_DIR%", value},
        {"%VELLAMONT_SOURCE_DIR%\\Z\xE1lohy", value + "\\Z\xE1lohy"},
        {"x%VELLAMONT_SOURCE_DIR%y%VELLAMONT_SOURCE_DIR%", "x" + value + "y" + value},
        {"%VELLAMONT_NOT_SET_ANYWHERE%\\a", "%VELLAMONT_NOT_SET_ANYWHERE%\\a"},
        {"100%", "100%"},
        {"%%VELLAMONT_SOURCE_DIR%", "%%VELLAMONT_SOURCE_DIR%"},
        {"%VELLAMONT_NOT_SET_ANYWHERE%%VELLAMONT_SOURCE_DIR%", "%VELLAMONT_NOT_SET_ANYWHERE%" + value},
        {"a%b", "a%b"},
    };
    for (const Case& c : cases) EXPECT_EQ(ExpandEnvironmentText(c.text), c.expanded) << c.text;
}

}  // namespace
}  // namespace vellamont
