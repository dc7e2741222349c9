// The start-with-Windows entry an installation gives each user once: the
// decision, and its writes on scratch keys standing in for a user's settings
// and Run keys.
#include "settings/auto_start_once.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/tests/scratch_key.h"

namespace vellamont {
namespace {

const char kExeDir[] = "C:\\Program Files\\Vellamont";
const char kQuotedProgram[] = "\"C:\\Program Files\\Vellamont\\Vellamont.exe\"";

TEST(PlanAutoStartOnce, GivesTheEntryOnlyToAUserNeverGivenIt) {
    using O = AutoStartOnceOutcome;
    const struct {
        bool given;
        AutoStartEntry entry;
        O outcome;
        bool writeEntry, turnSettingOn, recordGiven;
    } cases[] = {
        // A new user, and one who had the program without the entry.
        {false, AutoStartEntry::None, O::Added, true, true, true},
        // The entry is there already (set in the dialog, an older version's):
        // written again in quotes, and the setting follows it.
        {false, AutoStartEntry::Ours, O::Added, true, true, true},
        // Another copy of the program starts at logon: its entry stays.
        {false, AutoStartEntry::Other, O::LeftToOtherEntry, false, false, true},
        // Given before: the user's "off" stays off, an "on" is not rewritten.
        {true, AutoStartEntry::None, O::LeftAsUserSet, false, false, false},
        {true, AutoStartEntry::Ours, O::LeftAsUserSet, false, false, false},
        {true, AutoStartEntry::Other, O::LeftAsUserSet, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.given) + " " + std::to_string(static_cast<int>(c.entry)));
        const AutoStartOncePlan plan = PlanAutoStartOnce(c.given, c.entry);
        EXPECT_EQ(plan.Outcome, c.outcome);
        EXPECT_EQ(plan.WriteEntry, c.writeEntry);
        EXPECT_EQ(plan.TurnSettingOn, c.turnSettingOn);
        EXPECT_EQ(plan.RecordGiven, c.recordGiven);
    }
}

class AutoStartOnceTest : public ScratchKeyTest {
protected:
    std::string SettingsPath() const { return Path() + "\\Settings"; }
    std::string RunPath() const { return Path() + "\\Run"; }
    AutoStartOnceOutcome Run() {
        return AddAutoStartOnceIn(RegistryRoot::CurrentUser, SettingsPath(), RunPath(), kExeDir);
    }
    std::unique_ptr<RegistryKey> SettingsKey() {
        return RegistryKey::Create(RegistryRoot::CurrentUser, SettingsPath());
    }
    std::unique_ptr<RegistryKey> RunKey() { return RegistryKey::Create(RegistryRoot::CurrentUser, RunPath()); }
    std::string Entry() {
        auto key = RunKey();
        return key->ValueExists("Vellamont") ? key->ReadString("Vellamont") : std::string("(none)");
    }
    // As the settings dialog's OK stores an unchecked "Spustit při startu Windows".
    void TurnOffInTheDialog() {
        Settings s = LoadSettingsFrom(RegistryRoot::CurrentUser, SettingsPath(), kExeDir);
        s.AutoStart = false;
        SaveSettingsTo(RegistryRoot::CurrentUser, SettingsPath(), s);
        SetAutoStartIn(RegistryRoot::CurrentUser, RunPath(), false, kExeDir);
    }
};

// A user with no keys at all gets the entry, the setting and the marker; a
// second run changes nothing; after the user turned it off, a third run
// leaves it off.
TEST_F(AutoStartOnceTest, NewUserGetsTheEntryOnceAndKeepsTheirOff) {
    EXPECT_EQ(Run(), AutoStartOnceOutcome::Added);
    EXPECT_EQ(Entry(), kQuotedProgram);
    EXPECT_TRUE(AutoStartEntryPresentIn(RegistryRoot::CurrentUser, RunPath(), kExeDir));
    EXPECT_TRUE(LoadSettingsFrom(RegistryRoot::CurrentUser, SettingsPath(), kExeDir).AutoStart);
    EXPECT_EQ(SettingsKey()->QueryValue(kAutoStartGivenValueName).type, kRegDword);
    EXPECT_EQ(SettingsKey()->ReadInteger(kAutoStartGivenValueName), 1);
    // Only the setting and the marker: no other value is made for a new user.
    EXPECT_FALSE(SettingsKey()->ValueExists("usr"));

    EXPECT_EQ(Run(), AutoStartOnceOutcome::LeftAsUserSet);
    EXPECT_EQ(Entry(), kQuotedProgram);

    TurnOffInTheDialog();
    ASSERT_EQ(Entry(), "(none)");
    EXPECT_EQ(Run(), AutoStartOnceOutcome::LeftAsUserSet);
    EXPECT_EQ(Entry(), "(none)");
    EXPECT_FALSE(LoadSettingsFrom(RegistryRoot::CurrentUser, SettingsPath(), kExeDir).AutoStart);
}

// A user who had the program with its settings: only "run" and the marker
// are written, so a value the loading stops at ("per" as a string) is not
// replaced by the defaults of everything after it.
TEST_F(AutoStartOnceTest, ExistingSettingsAreNotRewritten) {
    auto key = SettingsKey();
    key->WriteString("usr", "novak");
    key->WriteString("per", "2");  // broken: the loading stops here
    key->WriteString("url", "http://jinde.example.cz");
    key->WriteInteger("run", 0);
    EXPECT_EQ(Run(), AutoStartOnceOutcome::Added);
    EXPECT_EQ(key->ReadInteger("run"), 1);
    EXPECT_EQ(key->ReadString("usr"), "novak");
    EXPECT_EQ(key->QueryValue("per").type, kRegSz);
    EXPECT_EQ(key->ReadString("url"), "http://jinde.example.cz");
    EXPECT_EQ(Entry(), kQuotedProgram);
}

// An older version's unquoted entry is the program's own: written again in quotes.
TEST_F(AutoStartOnceTest, UnquotedEntryOfOursIsQuoted) {
    RunKey()->WriteString("Vellamont", "C:\\Program Files\\Vellamont\\Vellamont.exe");
    EXPECT_EQ(Run(), AutoStartOnceOutcome::Added);
    EXPECT_EQ(Entry(), kQuotedProgram);
}

// Another copy's entry, or a value that is not a string, is left as it is;
// the marker is set, so a later run does not take it over either.
TEST_F(AutoStartOnceTest, AnotherProgramsEntryIsLeftAlone) {
    RunKey()->WriteString("Vellamont", "\"D:\\Nastroje\\Vellamont.exe\"");
    EXPECT_EQ(Run(), AutoStartOnceOutcome::LeftToOtherEntry);
    EXPECT_EQ(Entry(), "\"D:\\Nastroje\\Vellamont.exe\"");
    EXPECT_FALSE(SettingsKey()->ValueExists("run"));
    EXPECT_TRUE(SettingsKey()->ValueExists(kAutoStartGivenValueName));
    RunKey()->DeleteValue("Vellamont");
    EXPECT_EQ(Run(), AutoStartOnceOutcome::LeftAsUserSet);
    EXPECT_EQ(Entry(), "(none)");

    RegistryKey::DeleteTree(RegistryRoot::CurrentUser, Path());
    RunKey()->WriteInteger("Vellamont", 1);
    EXPECT_EQ(Run(), AutoStartOnceOutcome::LeftToOtherEntry);
    EXPECT_EQ(RunKey()->QueryValue("Vellamont").type, kRegDword);
}

// The marker counts whatever its type or data: the package writes it for the
// installing user, and nothing tells a "0" written by hand from a given entry.
TEST_F(AutoStartOnceTest, AnyMarkerMeansGiven) {
    for (const char* data : {"", "0"}) {
        SCOPED_TRACE(data);
        RegistryKey::DeleteTree(RegistryRoot::CurrentUser, Path());
        SettingsKey()->WriteString(kAutoStartGivenValueName, data);
        EXPECT_EQ(Run(), AutoStartOnceOutcome::LeftAsUserSet);
        EXPECT_EQ(Entry(), "(none)");
    }
    RegistryKey::DeleteTree(RegistryRoot::CurrentUser, Path());
    SettingsKey()->WriteInteger(kAutoStartGivenValueName, 0);
    EXPECT_EQ(Run(), AutoStartOnceOutcome::LeftAsUserSet);
    EXPECT_EQ(Entry(), "(none)");
}

}  // namespace
}  // namespace vellamont
