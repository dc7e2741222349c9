// The registry key interface: value types, failure messages, code page 1250
// texts, case-insensitive names, read-only keys and deletion, and the machine
// root's two views.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/tests/scratch_key.h"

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

// A scratch key under the machine root, in both views, removed before and
// after each test.
class RegistryViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::string(kScratchRootPath) + "\\" + info->test_suite_name() + "." + info->name();
        Clear();
    }
    void TearDown() override { Clear(); }
    void Clear() {
        for (const RegistryView view : {RegistryView::Own, RegistryView::Other})
            RegistryKey::DeleteTree(RegistryRoot::LocalMachine, path_, view);
    }
    // Whether the two views are one key here (32-bit Windows, or a 32-bit
    // wine prefix): then there is nothing to choose between.
    bool OneView() {
        RegistryKey::Create(RegistryRoot::LocalMachine, path_, RegistryView::Own);
        const bool same = RegistryKey::Open(RegistryRoot::LocalMachine, path_, RegistryView::Other) != nullptr;
        Clear();
        return same;
    }

    std::string path_;
};

// What one view's key holds for the value looked up.
enum class Held { NoKey, KeyWithoutValue, Text, Integer };

void Prepare(RegistryView view, const std::string& path, Held held, const std::string& text) {
    if (held == Held::NoKey) return;
    auto key = RegistryKey::Create(RegistryRoot::LocalMachine, path, view);
    key->WriteString("Jiny", "neni to on");
    if (held == Held::Text) key->WriteString("BackupOperator", text);
    if (held == Held::Integer) key->WriteInteger("BackupOperator", 7);
}

// The value is read from the view that holds it, the program's own first: a
// key there without the value does not hide the other view's value, and a
// value there (of whatever type) is the one read even when the other view
// holds one too.
TEST_F(RegistryViewTest, OpenHoldingTakesTheViewThatHoldsTheValue) {
    if (OneView()) GTEST_SKIP() << "the two registry views are one key on this system";
    enum class Found { Nothing, OwnText, OtherText, OwnInteger };
    const struct {
        const char* what;
        Held own;
        Held other;
        Found found;
    } cases[] = {
        {"in neither view", Held::NoKey, Held::NoKey, Found::Nothing},
        {"keys without the value in both", Held::KeyWithoutValue, Held::KeyWithoutValue, Found::Nothing},
        {"own view only", Held::Text, Held::NoKey, Found::OwnText},
        {"own view, other key without it", Held::Text, Held::KeyWithoutValue, Found::OwnText},
        {"other view only", Held::NoKey, Held::Text, Found::OtherText},
        {"own key without it, other view with it", Held::KeyWithoutValue, Held::Text, Found::OtherText},
        {"both views (both packages installed)", Held::Text, Held::Text, Found::OwnText},
        {"own view not a string, other view a string", Held::Integer, Held::Text, Found::OwnInteger},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        Prepare(RegistryView::Own, path_, c.own, "vlastni");
        Prepare(RegistryView::Other, path_, c.other, "druhy");
        const auto key = RegistryKey::OpenHolding(RegistryRoot::LocalMachine, path_, "backupoperator");
        switch (c.found) {
            case Found::Nothing:
                EXPECT_EQ(key, nullptr);
                break;
            case Found::OwnText:
            case Found::OtherText:
                ASSERT_NE(key, nullptr);
                EXPECT_EQ(key->ReadString("BackupOperator"), c.found == Found::OwnText ? "vlastni" : "druhy");
                break;
            case Found::OwnInteger:
                ASSERT_NE(key, nullptr);
                EXPECT_EQ(key->QueryValue("BackupOperator").type, kRegDword);
                break;
        }
    }
}

// Writing and deleting in one view leaves the other view's key alone.
TEST_F(RegistryViewTest, EachViewKeepsItsOwnKeys) {
    if (OneView()) GTEST_SKIP() << "the two registry views are one key on this system";
    RegistryKey::Create(RegistryRoot::LocalMachine, path_ + "\\a", RegistryView::Own)->WriteString("v", "own");
    RegistryKey::Create(RegistryRoot::LocalMachine, path_ + "\\a", RegistryView::Other)->WriteString("v", "other");
    EXPECT_EQ(RegistryKey::Open(RegistryRoot::LocalMachine, path_ + "\\a")->ReadString("v"), "own");
    EXPECT_EQ(RegistryKey::Open(RegistryRoot::LocalMachine, path_ + "\\a", RegistryView::Other)->ReadString("v"),
              "other");
    EXPECT_TRUE(RegistryKey::DeleteTree(RegistryRoot::LocalMachine, path_, RegistryView::Other));
    EXPECT_EQ(RegistryKey::Open(RegistryRoot::LocalMachine, path_, RegistryView::Other), nullptr);
    ASSERT_NE(RegistryKey::Open(RegistryRoot::LocalMachine, path_ + "\\a"), nullptr);
    EXPECT_EQ(RegistryKey::Open(RegistryRoot::LocalMachine, path_ + "\\a")->ReadString("v"), "own");
}

}  // namespace
}  // namespace vellamont
