// Filling "%s" marks: which mark takes which value, and what is left alone.
#include "common/message_fill.h"

#include <gtest/gtest.h>

#include <string>

namespace vellamont {
namespace {

TEST(FillMessage, OneValueTakesTheFirstMark) {
    struct Case {
        const char* what;
        std::string pattern;
        std::string value;
        std::string expected;
    };
    const Case cases[] = {
        {"a mark inside quotes", "Invalid data type for '%s'", "pas", "Invalid data type for 'pas'"},
        {"a mark at the end", "VMS: Cannot open swap file %s", "C:\\t", "VMS: Cannot open swap file C:\\t"},
        {"a mark at the start", "%s!", "x", "x!"},
        {"no mark", "Stream read error", "x", "Stream read error"},
        {"an empty value", "a '%s' b", "", "a '' b"},
        {"a second mark stays", "%s and %s", "one", "one and %s"},
        {"a value holding a mark is not filled again", "'%s'", "%s", "'%s'"},
        {"a lone percent sign is no mark", "100% of '%s'", "x", "100% of 'x'"},
    };
    for (const Case& c : cases) EXPECT_EQ(FillMessage(c.pattern, c.value), c.expected) << c.what;
}

TEST(FillMessage, TwoValuesTakeTheMarksInOrder) {
    struct Case {
        const char* what;
        std::string pattern;
        std::string first;
        std::string second;
        std::string expected;
    };
    const Case cases[] = {
        {"both marks", "server %s failed (%s).", "h.example", "no TLS", "server h.example failed (no TLS)."},
        {"one mark takes the first value", "server %s was cut.", "h.example", "unused", "server h.example was cut."},
        {"no mark", "plain", "a", "b", "plain"},
        {"a first value holding a mark leaves the second for the pattern's mark",
         "%s (%s)", "odd%shost", "why", "odd%shost (why)"},
        {"a second value holding a mark stays", "%s (%s)", "h", "%s", "h (%s)"},
        {"a third mark stays", "%s %s %s", "a", "b", "a b %s"},
        {"adjacent marks", "%s%s", "a", "b", "ab"},
    };
    for (const Case& c : cases) EXPECT_EQ(FillMessage(c.pattern, c.first, c.second), c.expected) << c.what;
}

}  // namespace
}  // namespace vellamont
