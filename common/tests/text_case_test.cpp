// Case folding: which bytes each folding changes, and the comparisons built on it.
#include "common/text_case.h"

#include <gtest/gtest.h>

#include <string>

namespace vellamont {
namespace {

constexpr CaseFolding kAscii = CaseFolding::Ascii;
constexpr CaseFolding kCp1250 = CaseFolding::CodePage1250;

TEST(FoldCase, ChangesOnlyTheCapitalsOfItsFolding) {
    struct Case {
        const char* what;
        unsigned char byte;
        unsigned char ascii;
        unsigned char cp1250;
    };
    const Case cases[] = {
        {"A", 'A', 'a', 'a'},
        {"Z", 'Z', 'z', 'z'},
        {"the byte before A", '@', '@', '@'},
        {"the byte after Z", '[', '[', '['},
        {"a small letter", 'q', 'q', 'q'},
        {"a digit", '7', '7', '7'},
        {"Á", 0xC1, 0xC1, 0xE1},
        {"Č", 0xC8, 0xC8, 0xE8},
        {"Ţ, the last capital of the C0 row", 0xDE, 0xDE, 0xFE},
        {"×, the sign among the capitals", 0xD7, 0xD7, 0xD7},
        {"ß, small though in the capitals' row", 0xDF, 0xDF, 0xDF},
        {"Š", 0x8A, 0x8A, 0x9A},
        {"Ś", 0x8C, 0x8C, 0x9C},
        {"Ť", 0x8D, 0x8D, 0x9D},
        {"Ž", 0x8E, 0x8E, 0x9E},
        {"Ź", 0x8F, 0x8F, 0x9F},
        {"the byte between Š and Ś", 0x8B, 0x8B, 0x8B},
        {"Ł", 0xA3, 0xA3, 0xB3},
        {"Ą", 0xA5, 0xA5, 0xB9},
        {"Ş", 0xAA, 0xAA, 0xBA},
        {"Ż", 0xAF, 0xAF, 0xBF},
        {"Ľ", 0xBC, 0xBC, 0xBE},
        {"á, already small", 0xE1, 0xE1, 0xE1},
        {"š, already small", 0x9A, 0x9A, 0x9A},
    };
    for (const Case& c : cases) {
        const char byte = static_cast<char>(c.byte);
        EXPECT_EQ(static_cast<unsigned char>(FoldCase(byte, kAscii)), c.ascii) << c.what;
        EXPECT_EQ(static_cast<unsigned char>(FoldCase(byte, kCp1250)), c.cp1250) << c.what;
    }
    EXPECT_EQ(FoldCase(std::string("Content-Length: \xC1")), "content-length: \xC1");
    EXPECT_EQ(FoldCase(std::string("C:\\Z\xC1LOHY"), kCp1250), "c:\\z\xE1lohy");
}

TEST(IgnoringCase, ComparesWholeTextsPrefixesAndSuffixes) {
    struct Case {
        const char* what;
        std::string a;
        std::string b;
        CaseFolding folding;
        bool same;
        bool startsWith;  // a starts with b
        bool endsWith;    // a ends with b
    };
    const Case cases[] = {
        {"equal texts", "abc", "abc", kAscii, true, true, true},
        {"ASCII capitals", "HTTP://X", "http://x", kAscii, true, true, true},
        {"both empty", "", "", kAscii, true, true, true},
        {"an empty part", "abc", "", kAscii, false, true, true},
        {"a longer part", "ab", "abc", kAscii, false, false, false},
        {"a prefix", "Backup.ZIP", "backup", kAscii, false, true, false},
        {"a suffix", "Backup.ZIP", ".zip", kAscii, false, false, true},
        {"a different letter", "abd", "abc", kAscii, false, false, false},
        {"an accented capital under ASCII folding", "\xC1" "B", "\xE1" "b", kAscii, false, false, false},
        {"an accented capital under code-page folding", "\xC1" "B", "\xE1" "b", kCp1250, true, true, true},
        {"Š and š under code-page folding", "\x8A", "\x9A", kCp1250, true, true, true},
        {"the sign × is not a capital", "\xD7", "\xF7", kCp1250, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameIgnoringCase(c.a, c.b, c.folding), c.same) << c.what;
        EXPECT_EQ(SameIgnoringCase(c.b, c.a, c.folding), c.same) << c.what;
        EXPECT_EQ(StartsWithIgnoringCase(c.a, c.b, c.folding), c.startsWith) << c.what;
        EXPECT_EQ(EndsWithIgnoringCase(c.a, c.b, c.folding), c.endsWith) << c.what;
    }
}

TEST(CompareIgnoringCase, OrdersTheFoldedBytesUnsigned) {
    struct Case {
        const char* what;
        std::string a;
        std::string b;
        int expected;
    };
    const Case cases[] = {
        {"equal but for case", "VM_2024.zip", "vm_2024.ZIP", 0},
        {"a capital orders as its small letter, after '_'", "A", "_", 1},
        {"a small letter after '_'", "_", "a", -1},
        {"a prefix comes first", "vm", "vm_", -1},
        {"a longer text comes after its prefix", "vm_", "VM", 1},
        {"bytes above 127 order after ASCII", "\xE1", "z", 1},
        {"both empty", "", "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareIgnoringCase(c.a, c.b), c.expected) << c.what;
        EXPECT_EQ(CompareIgnoringCase(c.b, c.a), -c.expected) << c.what;
    }
}

}  // namespace
}  // namespace vellamont
