// The registry key interface: value types, failure messages, code page 1250
// texts, case-insensitive names, read-only keys and deletion.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "settings/tests/scratch_key.h"

namespace vellamont {
namespace {

using RegistryKeyTest = ScratchKeyTest;

TEST_F(RegistryKeyTest, OpenDoesNotCreateAMissingKey) {
    EXPECT_EQ(Open(), nullptr);
    EXPECT_EQ(Open(), nullptr);
    Create();
    EXPECT_NE(Open(), nullptr);
}

TEST_F(RegistryKeyTest, CreateMakesMissingParentsAndLeadingDelimiterIsAccepted) {
    const std::string child = Path() + "\\a\\b";
    RegistryKey::Create(RegistryRoot::CurrentUser, "\\" + child)->WriteInteger("x", 1);
    EXPECT_NE(RegistryKey::Open(RegistryRoot::CurrentUser, Path() + "\\a"), nullptr);
    EXPECT_EQ(RegistryKey::Open(RegistryRoot::CurrentUser, child)->ReadInteger("x"), 1);
}

TEST_F(RegistryKeyTest, DeleteTreeRemovesSubkeysButNotSiblingsSharingAPrefix) {
    RegistryKey::Create(RegistryRoot::CurrentUser, Path() + "\\one\\two")->WriteInteger("x", 1);
    RegistryKey::Create(RegistryRoot::CurrentUser, Path() + "\\one two")->WriteInteger("x", 2);
    EXPECT_TRUE(RegistryKey::DeleteTree(RegistryRoot::CurrentUser, Path() + "\\one"));
    EXPECT_EQ(RegistryKey::Open(RegistryRoot::CurrentUser, Path() + "\\one\\two"), nullptr);
    EXPECT_EQ(RegistryKey::Open(RegistryRoot::CurrentUser, Path() + "\\one"), nullptr);
    ASSERT_NE(RegistryKey::Open(RegistryRoot::CurrentUser, Path() + "\\one two"), nullptr);
    EXPECT_FALSE(RegistryKey::DeleteTree(RegistryRoot::CurrentUser, Path() + "\\one"));
}

TEST_F(RegistryKeyTest, StringsKeepTheirWindows1250Bytes) {
    // "Žluťoučký kůň úpěl" and every byte 0xA0..0xFF of the code page.
    std::string every;
    for (int c = 0xA0; c <= 0xFF; ++c) every.push_back(static_cast<char>(c));
    const std::string texts[] = {"", "plain", "\x8Elu\x9Do\xE8k\xFD k\xF9\xF2 \xFAp\xECl", every};
    auto key = Create();
    for (const std::string& text : texts) {
        key->WriteString("s", text);
        EXPECT_EQ(key->ReadString("s"), text);
        EXPECT_EQ(key->QueryValue("s").type, kRegSz);
    }
}

TEST_F(RegistryKeyTest, IntegersRoundTripWithSign) {
    auto key = Create();
    for (int32_t value : {0, 1, -2, 9999, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
        key->WriteInteger("i", value);
        EXPECT_EQ(key->ReadInteger("i"), value);
        const RegistryValueInfo info = key->QueryValue("i");
        EXPECT_EQ(info.type, kRegDword);
        EXPECT_EQ(info.size, 4u);
    }
}

TEST_F(RegistryKeyTest, RawValuesOfAnyTypeAreStoredAsGiven) {
    auto key = Create();
    const std::string bytes("\x00\x01\xFFzz\x00", 6);
    // String types are left out: the system may add terminators to them.
    for (uint32_t type : {kRegNone, kRegBinary, 11u}) {
        SCOPED_TRACE(type);
        key->WriteRaw("r", type, bytes);
        const RegistryValueInfo info = key->QueryValue("r");
        EXPECT_TRUE(info.exists);
        EXPECT_EQ(info.type, type);
        EXPECT_EQ(info.size, bytes.size());
        EXPECT_EQ(key->ReadRaw("r"), bytes);
    }
    key->WriteBinary("empty", "");
    EXPECT_EQ(key->QueryValue("empty").size, 0u);
    EXPECT_EQ(key->ReadRaw("empty"), "");
}

TEST_F(RegistryKeyTest, TypedReadsRefuseOtherTypes) {
    auto key = Create();
    key->WriteInteger("dword", 5);
    key->WriteString("sz", "5");
    key->WriteBinary("binary", "abcd");
    key->WriteRaw("shortDword", kRegDword, "ab");
    key->WriteExpandString("expand", "%x%");
    EXPECT_EQ(RegistryErrorOf([&] { key->ReadString("dword"); }), "Invalid data type for 'dword'");
    EXPECT_EQ(RegistryErrorOf([&] { key->ReadString("binary"); }), "Invalid data type for 'binary'");
    EXPECT_EQ(RegistryErrorOf([&] { key->ReadInteger("sz"); }), "Invalid data type for 'sz'");
    EXPECT_EQ(RegistryErrorOf([&] { key->ReadInteger("binary"); }), "Invalid data type for 'binary'");
    EXPECT_EQ(RegistryErrorOf([&] { key->ReadInteger("shortDword"); }), "Invalid data type for 'shortDword'");
    // REG_EXPAND_SZ counts as a string and is not expanded.
    EXPECT_EQ(key->QueryValue("expand").type, kRegExpandSz);
    EXPECT_EQ(key->ReadString("expand"), "%x%");
}

TEST_F(RegistryKeyTest, MissingValuesFailToGiveData) {
    auto key = Create();
    EXPECT_FALSE(key->QueryValue("none").exists);
    EXPECT_FALSE(key->ValueExists("none"));
    EXPECT_EQ(RegistryErrorOf([&] { key->ReadString("none"); }), "Failed to get data for 'none'");
    EXPECT_EQ(RegistryErrorOf([&] { key->ReadInteger("none"); }), "Failed to get data for 'none'");
    EXPECT_EQ(RegistryErrorOf([&] { key->ReadRaw("none"); }), "Failed to get data for 'none'");
}

TEST_F(RegistryKeyTest, KeyOpenedForReadingRefusesWrites) {
    Create()->WriteInteger("v", 1);
    auto key = Open();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(RegistryErrorOf([&] { key->WriteString("v", "x"); }), "Failed to set data for 'v'");
    EXPECT_EQ(RegistryErrorOf([&] { key->WriteInteger("v", 2); }), "Failed to set data for 'v'");
    EXPECT_EQ(RegistryErrorOf([&] { key->WriteBinary("w", "x"); }), "Failed to set data for 'w'");
    EXPECT_FALSE(key->DeleteValue("v"));
    EXPECT_EQ(key->ReadInteger("v"), 1);
}

TEST_F(RegistryKeyTest, WriteReplacesAValueOfAnotherType) {
    auto key = Create();
    key->WriteString("v", "text");
    key->WriteInteger("v", 7);
    EXPECT_EQ(key->QueryValue("v").type, kRegDword);
    key->WriteBinary("v", "xy");
    EXPECT_EQ(key->QueryValue("v").type, kRegBinary);
    EXPECT_EQ(key->ReadRaw("v"), "xy");
}

TEST_F(RegistryKeyTest, ValueNamesIgnoreCase) {
    auto key = Create();
    key->WriteInteger("Per", 2);
    EXPECT_EQ(key->ReadInteger("PER"), 2);
    key->WriteInteger("per", 3);
    EXPECT_EQ(key->ReadInteger("Per"), 3);
    EXPECT_TRUE(key->DeleteValue("pEr"));
    EXPECT_FALSE(key->ValueExists("Per"));
}

TEST_F(RegistryKeyTest, DeleteValueReportsWhetherItRemovedSomething) {
    auto key = Create();
    EXPECT_FALSE(key->DeleteValue("v"));
    key->WriteString("v", "x");
    EXPECT_TRUE(key->DeleteValue("v"));
    EXPECT_FALSE(key->ValueExists("v"));
    EXPECT_FALSE(key->DeleteValue("v"));
}

}  // namespace
}  // namespace vellamont
