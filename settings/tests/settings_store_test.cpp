// The settings store: defaults, the thirteen values and their types, the
// loading that stops at the first broken value, the ShowTexts marker, the
// start-with-Windows entry and the backup operator.
#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "build_config.h"
#include "settings/protected_value.h"
#include "platform/tests/scratch_key.h"

namespace vellamont {
namespace {

// The space in this path matters to the Run entry tests, where an unquoted command line could be
// split at it. The folder is also the default of BackupDir, so it has to be passed wherever
// defaults are built or compared.
const char kExeDir[] = "C:\\Program Files\\Vellamont";

// Every value differs from its default.
Settings Configured() {
    // LoadingStopsAtTheFirstBrokenValue tells loaded fields from defaulted ones by these values,
    // so a value equal to its default would make that test blind to the field. Accented letters
    // are single bytes of the Windows Central European code page, not UTF-8.
    Settings s;
    s.ProxyOn = true;
    s.UserName = "novak";
    s.Password = "tajn\xE9 heslo";  // "tajné heslo"
    s.ProxyHost = "proxy.example.cz";
    s.ProxyPort = "3128";
    s.ProxyUser = "prx";
    s.ProxyPassword = "prxheslo";
    s.PeriodIndex = 2;
    s.AutoStart = true;
    s.ShowTexts = true;
    s.ServiceUrl = "http://jinde.example.cz";
    s.BackupDir = "D:\\Z\xE1lohy";
    s.AutoBackup = true;
    return s;
}

// One setting: its registry value name, and whether two sets agree on it.
struct Field {
    const char* valueName;
    // Compares just this one member, which lets a test expect some fields from one set and the
    // rest from another.
    std::function<bool(const Settings&, const Settings&)> same;
};

// The members have different types (flags, a number, strings), so each comparison is wrapped in a
// lambda that gives all the table's entries the same type.
#define VELLAMONT_FIELD(valueName, member) \
    Field { valueName, [](const Settings& a, const Settings& b) { return a.member == b.member; } }

// In the order the loader reads them.
const std::vector<Field>& Fields() {
    // The order is part of the test data: the broken-value test walks this list and takes
    // everything from the broken entry on as not loaded. A new setting belongs at the place where
    // the loader reads it, and until it is listed here ExpectSameSettings does not compare it.
    static const std::vector<Field> fields = {
        VELLAMONT_FIELD("prx", ProxyOn),       VELLAMONT_FIELD("usr", UserName),
        VELLAMONT_FIELD("pas", Password),      VELLAMONT_FIELD("srx", ProxyHost),
        VELLAMONT_FIELD("pox", ProxyPort),     VELLAMONT_FIELD("jmx", ProxyUser),
        VELLAMONT_FIELD("pax", ProxyPassword), VELLAMONT_FIELD("per", PeriodIndex),
        VELLAMONT_FIELD("run", AutoStart),     VELLAMONT_FIELD("zob", ShowTexts),
        VELLAMONT_FIELD("url", ServiceUrl),    VELLAMONT_FIELD("bak", BackupDir),
        VELLAMONT_FIELD("baz", AutoBackup),
    };
    return fields;
}

using SettingsStoreTest = ScratchKeyTest;

Settings Load(const std::string& path) { return LoadSettingsFrom(RegistryRoot::CurrentUser, path, kExeDir); }

void ExpectSameSettings(const Settings& actual, const Settings& expected) {
    // EXPECT rather than ASSERT, so one run reports every differing field by its registry value
    // name.
    for (const Field& field : Fields()) EXPECT_TRUE(field.same(actual, expected)) << field.valueName;
}

TEST_F(SettingsStoreTest, MissingKeyGivesDefaultsAndIsNotCreated) {
    const Settings s = Load(Path());
    ExpectSameSettings(s, DefaultSettings(kExeDir));
    // The comparison above holds whatever DefaultSettings returns, so the lines below pin the
    // actual defaults.
    EXPECT_EQ(s.BackupDir, kExeDir);
    EXPECT_EQ(s.ServiceUrl, kDefaultServiceUrl);
    EXPECT_FALSE(s.ProxyOn || s.AutoStart || s.ShowTexts || s.AutoBackup);
    EXPECT_EQ(s.PeriodIndex, 0);
    // Looked at only after the load, this shows that reading settings left no empty key behind.
    EXPECT_EQ(Open(), nullptr);
}

TEST_F(SettingsStoreTest, SaveOfDefaultsCreatesAllThirteenValuesWithTheirTypes) {
    SaveSettingsTo(RegistryRoot::CurrentUser, Path(), DefaultSettings(kExeDir));
    auto key = Open();
    // An ASSERT because the key is dereferenced below; going on with a null one would crash the
    // test program.
    ASSERT_NE(key, nullptr);
    const struct {
        const char* name;
        uint32_t type;
    } expected[] = {
        {"prx", kRegDword}, {"usr", kRegSz},    {"pas", kRegBinary}, {"srx", kRegSz},  {"pox", kRegSz},
        {"jmx", kRegSz},    {"pax", kRegBinary}, {"per", kRegDword}, {"run", kRegDword}, {"zob", kRegBinary},
        {"url", kRegSz},    {"bak", kRegSz},    {"baz", kRegDword},
    };
    for (const auto& value : expected) {
        const RegistryValueInfo info = key->QueryValue(value.name);
        EXPECT_TRUE(info.exists) << value.name;
        EXPECT_EQ(info.type, value.type) << value.name;
    }
    // Empty passwords and the "0000" marker, each in salt + fillers.
    EXPECT_EQ(key->QueryValue("pas").size, 40u);
    // A protected value takes 40 bytes plus one for each character of its text, so an empty
    // password still takes 40.
    EXPECT_EQ(key->QueryValue("pax").size, 40u);
    // The four characters of "0000" make 40 + 4 = 44.
    EXPECT_EQ(key->QueryValue("zob").size, 44u);
    // The last argument is the user name the value was protected under, here the empty default.
    EXPECT_EQ(ReadProtected(*key, "zob", ""), "0000");
    EXPECT_EQ(key->ReadString("bak"), kExeDir);
    EXPECT_EQ(key->ReadInteger("prx"), 0);
}

TEST_F(SettingsStoreTest, SavedSettingsLoadBackUnchanged) {
    const Settings saved = Configured();
    SaveSettingsTo(RegistryRoot::CurrentUser, Path(), saved);
    ExpectSameSettings(Load(Path()), saved);
    auto key = Open();
    EXPECT_EQ(key->ReadInteger("prx"), 1);
    EXPECT_EQ(key->ReadString("usr"), "novak");
    // Reads the raw value with the saved user name, so a save and a load that were wrong in the
    // same way could not pass unnoticed.
    EXPECT_EQ(ReadProtected(*key, "pas", "novak"), saved.Password);
    // With ShowTexts on, the marker is the password backwards ("heslo" would give "olseh") instead
    // of "0000".
    EXPECT_EQ(ReadProtected(*key, "zob", "novak"), ReverseString(saved.Password));
}

// A value of the wrong kind at any place ends the loading there: everything
// before it is loaded, it and everything after keep their defaults.
TEST_F(SettingsStoreTest, LoadingStopsAtTheFirstBrokenValue) {
    // Most cases store a value of the wrong registry type. The 201-byte "pax" has the right type
    // and breaks the load by its content, and the four-byte "run" is as long as a DWORD but is
    // still refused for its type. "pax" has no string case because a plain string is accepted
    // there, unlike for "pas".
    const struct {
        const char* name;
        std::function<void(RegistryKey&)> breakIt;
    } cases[] = {
        {"prx", [](RegistryKey& k) { k.WriteString("prx", "1"); }},
        {"usr", [](RegistryKey& k) { k.WriteInteger("usr", 7); }},
        {"pas", [](RegistryKey& k) { k.WriteString("pas", "heslo"); }},
        {"pas", [](RegistryKey& k) { k.WriteInteger("pas", 1); }},
        {"srx", [](RegistryKey& k) { k.WriteBinary("srx", "host"); }},
        {"pax", [](RegistryKey& k) { k.WriteInteger("pax", 1); }},
        {"pax", [](RegistryKey& k) { k.WriteBinary("pax", std::string(201, 'x')); }},
        {"per", [](RegistryKey& k) { k.WriteString("per", "2"); }},
        {"run", [](RegistryKey& k) { k.WriteBinary("run", std::string(4, '\1')); }},
        {"zob", [](RegistryKey& k) { k.WriteString("zob", "0000"); }},
        {"url", [](RegistryKey& k) { k.WriteInteger("url", 80); }},
        {"baz", [](RegistryKey& k) { k.WriteString("baz", "1"); }},
    };
    const Settings saved = Configured();
    const Settings defaults = DefaultSettings(kExeDir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from no key keeps the cases apart without relying on the save to replace the
        // value broken by the case before.
        RegistryKey::DeleteTree(RegistryRoot::CurrentUser, Path());
        SaveSettingsTo(RegistryRoot::CurrentUser, Path(), saved);
        c.breakIt(*Create());
        const Settings loaded = Load(Path());
        // Turns true before the broken field itself is compared, so that field is expected to be a
        // default too. For "per", the seven fields from "prx" to "pax" must equal the saved ones
        // and the six from "per" to "baz" the defaults.
        bool reached = false;
        for (const Field& field : Fields()) {
            if (std::string(field.valueName) == c.name) reached = true;
            if (reached)
                EXPECT_TRUE(field.same(loaded, defaults)) << field.valueName << " should keep its default";
            else
                EXPECT_TRUE(field.same(loaded, saved)) << field.valueName << " should be loaded";
        }
    }
}

// An absent value differs from one of the wrong type: it leaves its own default in place and the
// loader moves on to the next.
TEST_F(SettingsStoreTest, MissingValuesKeepDefaultsWithoutStoppingTheLoad) {
    const Settings saved = Configured();
    SaveSettingsTo(RegistryRoot::CurrentUser, Path(), saved);
    auto key = Create();
    key->DeleteValue("srx");
    key->DeleteValue("per");
    const Settings loaded = Load(Path());
    EXPECT_EQ(loaded.ProxyHost, "");
    EXPECT_EQ(loaded.PeriodIndex, 0);
    // "baz" is read last, so finding it loaded shows that neither gap ended the load.
    EXPECT_EQ(loaded.AutoBackup, true);
    EXPECT_EQ(loaded.BackupDir, saved.BackupDir);
}

TEST_F(SettingsStoreTest, ShowTextsMarkerFollowsThePasswordLoadedBeforeIt) {
    // Saving writes the reversed password when ShowTexts is on and "0000" when it is off; loading
    // turns the flag on if the marker equals the reverse of the password just read. That works
    // only because "pas" is read before "zob". For "heslo", on stores "olseh" (40 + 5 = 45 bytes)
    // and off stores "0000" (44). "abba" also reads the same backwards, but saved off its marker
    // "0000" differs from it, so the flag stays off.
    const struct {
        const char* password;
        bool showTexts;
        bool loadsAs;
        size_t markerSize;
    } cases[] = {
        {"heslo", true, true, 45},
        {"heslo", false, false, 44},
        // The empty password's marker is the empty text.
        {"", true, true, 40},
        {"", false, false, 44},
        // "0000" reads the same backwards: saved off, it reads back on.
        {"0000", false, true, 44},
        {"0000", true, true, 44},
        {"abba", false, false, 44},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.password) + (c.showTexts ? " on" : " off"));
        Settings s = Configured();
        s.Password = c.password;
        s.ShowTexts = c.showTexts;
        SaveSettingsTo(RegistryRoot::CurrentUser, Path(), s);
        // The size shows which marker was written, even where both would load as the same flag.
        EXPECT_EQ(Open()->QueryValue("zob").size, c.markerSize);
        EXPECT_EQ(Load(Path()).ShowTexts, c.loadsAs);
    }
}

TEST_F(SettingsStoreTest, ChangedUserNameTurnsThePasswordToGarbageAndLoadingGoesOn) {
    const Settings saved = Configured();
    SaveSettingsTo(RegistryRoot::CurrentUser, Path(), saved);
    // Both passwords are protected under the user name, so changing only the name makes them
    // decode to other text. That is not an error to the loader: the values still have the right
    // type, and the ones after them are loaded as usual.
    Create()->WriteString("usr", "svoboda");
    const Settings loaded = Load(Path());
    EXPECT_EQ(loaded.UserName, "svoboda");
    EXPECT_NE(loaded.Password, saved.Password);
    EXPECT_NE(loaded.ProxyPassword, saved.ProxyPassword);
    EXPECT_EQ(loaded.ServiceUrl, saved.ServiceUrl);
    EXPECT_EQ(loaded.AutoBackup, true);
}

TEST_F(SettingsStoreTest, PlainStringProxyPasswordLoadsAndIsSavedProtected) {
    SaveSettingsTo(RegistryRoot::CurrentUser, Path(), Configured());
    // A proxy password stored as plain text is taken as it is, whatever the user name. The same
    // kind of value in "pas" would end the load.
    Create()->WriteString("pax", "star\xE9 heslo");
    Settings loaded = Load(Path());
    EXPECT_EQ(loaded.ProxyPassword, "star\xE9 heslo");
    EXPECT_EQ(loaded.AutoBackup, true);
    // A load followed by a save is what converts the plain text: the value is replaced by a binary
    // one, and the password itself does not change.
    SaveSettingsTo(RegistryRoot::CurrentUser, Path(), loaded);
    EXPECT_EQ(Open()->QueryValue("pax").type, kRegBinary);
    EXPECT_EQ(Load(Path()).ProxyPassword, "star\xE9 heslo");
}

TEST_F(SettingsStoreTest, FlagsAreOnForAnyNonZeroAndPeriodIsTakenAsStored) {
    // Only four values are written; the others are missing and so do not stop the load.
    auto key = Create();
    key->WriteInteger("prx", 5);
    key->WriteInteger("run", -1);
    key->WriteInteger("baz", 0);
    // No range check is made on loading, so code that uses PeriodIndex as an index cannot count on
    // it being within its list.
    key->WriteInteger("per", 7);
    const Settings loaded = Load(Path());
    EXPECT_TRUE(loaded.ProxyOn);
    EXPECT_TRUE(loaded.AutoStart);
    EXPECT_FALSE(loaded.AutoBackup);
    EXPECT_EQ(loaded.PeriodIndex, 7);
}

// The capacities are 40 bytes for the user name, the password and the service address, and 250 for
// the backup folder.
TEST_F(SettingsStoreTest, LongTextsAreCutToCapacity) {
    const std::string long60(60, 'u');
    const std::string long300(300, 'b');
    auto key = Create();
    key->WriteString("usr", long60);
    key->WriteString("url", long60);
    key->WriteString("bak", long300);
    // Protected under the first 40 characters of the name, because the loader cuts the name before
    // it uses it to read the password. Under the full 60 characters the password would not read
    // back.
    WriteProtected(*key, "pas", std::string(60, 'p'), long60.substr(0, 40));
    Settings loaded = Load(Path());
    EXPECT_EQ(loaded.UserName, long60.substr(0, 40));
    EXPECT_EQ(loaded.Password, std::string(40, 'p'));
    EXPECT_EQ(loaded.ServiceUrl, long60.substr(0, 40));
    EXPECT_EQ(loaded.BackupDir, long300.substr(0, 250));

    // Saving cuts as well: the stored user name is its first 40 characters.
    Settings typed = Configured();
    // The save has to cut the name before protecting the passwords with it. Otherwise the stored
    // 40-character name would no longer match the one the passwords were protected under, and the
    // password check below would fail.
    typed.UserName = long60;
    SaveSettingsTo(RegistryRoot::CurrentUser, Path(), typed);
    EXPECT_EQ(Open()->ReadString("usr"), long60.substr(0, 40));
    EXPECT_EQ(Load(Path()).Password, typed.Password);
}

TEST_F(SettingsStoreTest, SaveOverwritesBrokenValuesSoTheNextLoadIsWhole) {
    auto key = Create();
    // Left as a string, this value would end the next load at "per"; the save must replace the
    // type as well as the content.
    key->WriteString("per", "2");
    key->WriteInteger("zob", 1);
    const Settings saved = Configured();
    SaveSettingsTo(RegistryRoot::CurrentUser, Path(), saved);
    ExpectSameSettings(Load(Path()), saved);
}

TEST(ReverseStringTest, ReversesBytes) {
    EXPECT_EQ(ReverseString(""), "");
    EXPECT_EQ(ReverseString("a"), "a");
    EXPECT_EQ(ReverseString("ab"), "ba");
    EXPECT_EQ(ReverseString("heslo"), "olseh");
    // The literals are split because a hex escape takes in every hex digit after it: unsplit, the
    // letters a and b would become part of \x9A. Reversing byte by byte keeps accented letters
    // whole, since each is one byte.
    EXPECT_EQ(ReverseString("\x9A" "ab\xE9"), "\xE9" "ba\x9A");
}

TEST_F(SettingsStoreTest, AutoStartAddsAndRemovesTheRunEntry) {
    // A subkey of the scratch key stands in for the real Run key, so nothing the test writes is
    // started at logon.
    const std::string runPath = Path() + "\\Run";
    SetAutoStartIn(RegistryRoot::CurrentUser, runPath, true, kExeDir);
    auto key = RegistryKey::Open(RegistryRoot::CurrentUser, runPath);
    // Also shows that switching the entry on creates the key when there is none.
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->QueryValue("Vellamont").type, kRegSz);
    // Quoted: unquoted, "C:\Program Files\..." would start "C:\Program" if there were one.
    EXPECT_EQ(key->ReadString("Vellamont"), "\"" + std::string(kExeDir) + "\\Vellamont.exe\"");
    EXPECT_TRUE(AutoStartEntryPresentIn(RegistryRoot::CurrentUser, runPath, kExeDir));
    SetAutoStartIn(RegistryRoot::CurrentUser, runPath, false, kExeDir);
    EXPECT_FALSE(key->ValueExists("Vellamont"));
    // Removing an entry that is not there is no failure.
    SetAutoStartIn(RegistryRoot::CurrentUser, runPath, false, kExeDir);
    EXPECT_FALSE(key->ValueExists("Vellamont"));
}

// An entry counts as the program's own when, without outer spaces and one matching pair of quotes,
// it equals the program folder plus "\Vellamont.exe", ignoring case. Anything left over, such as
// an argument or a single quote, makes it someone else's.
TEST_F(SettingsStoreTest, AutoStartEntryIsReadQuotedOrUnquoted) {
    const std::string runPath = Path() + "\\Run";
    struct Case {
        const char* entry;
        bool ours;
    };
    const Case cases[] = {
        {"\"C:\\Program Files\\Vellamont\\Vellamont.exe\"", true},   // as written now
        {"C:\\Program Files\\Vellamont\\Vellamont.exe", true},         // as older versions wrote it
        {"\"C:\\Program Files\\Vellamont\\Vellamont.exe\" ", true},  // trailing space
        {" C:\\Program Files\\Vellamont\\Vellamont.exe  ", true},
        {"\"c:\\PROGRAM FILES\\vellamont\\VELLAMONT.EXE\"", true},   // paths ignore case
        {"\"D:\\Vellamont\\Vellamont.exe\"", false},                   // another copy of the program
        {"C:\\Program Files\\Vellamont\\Jiny.exe", false},
        {"C:\\Program Files\\Vellamont", false},
        {"\"C:\\Program Files\\Vellamont\\Vellamont.exe\" Exit", false},  // arguments: not a plain start
        {"\"C:\\Program Files\\Vellamont\\Vellamont.exe", false},        // unbalanced quote
        {"\"\"", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // Each case overwrites the entry of the one before, under the same value name.
        RegistryKey::Create(RegistryRoot::CurrentUser, runPath)->WriteString("Vellamont", c.entry);
        EXPECT_EQ(AutoStartEntryPresentIn(RegistryRoot::CurrentUser, runPath, kExeDir), c.ours);
    }

    // Czech letters of a folder name compare without regard to case too.
    const std::string czechDir = "C:\\" "\x8A" "KOLN" "\xCD" " " "\xDA" "\xC8" "ETN" "\xCD";  // "ŠKOLNÍ ÚČETNÍ"
    // Lower case of the folder above, byte for byte: \x8A becomes \x9A, \xCD becomes \xED, \xDA
    // becomes \xFA and \xC8 becomes \xE8. A comparison that folds only A to Z would fail on these
    // four. The literals are split so that the "e" of "etn" is not read as a hex digit of \xE8.
    const std::string czechEntry = "c:\\" "\x9A" "koln" "\xED" " " "\xFA" "\xE8" "etn" "\xED" "\\vellamont.exe";
    RegistryKey::Create(RegistryRoot::CurrentUser, runPath)->WriteString("Vellamont", czechEntry);
    EXPECT_TRUE(AutoStartEntryPresentIn(RegistryRoot::CurrentUser, runPath, czechDir));

    // No entry, an entry of another type, no Run key at all.
    RegistryKey::Create(RegistryRoot::CurrentUser, runPath)->DeleteValue("Vellamont");
    // All three situations answer false instead of failing, so a caller need not check first that
    // the key or the value exists.
    EXPECT_FALSE(AutoStartEntryPresentIn(RegistryRoot::CurrentUser, runPath, kExeDir));
    RegistryKey::Create(RegistryRoot::CurrentUser, runPath)->WriteInteger("Vellamont", 1);
    EXPECT_FALSE(AutoStartEntryPresentIn(RegistryRoot::CurrentUser, runPath, kExeDir));
    EXPECT_FALSE(AutoStartEntryPresentIn(RegistryRoot::CurrentUser, Path() + "\\Missing", kExeDir));
}

// The Run entry found at start: the installer's or an older version's entry
// sets AutoStart and is written again in quotes; nothing else is touched.
TEST_F(SettingsStoreTest, AutoStartEntryFoundAtStartIsAdoptedAndQuoted) {
    const std::string runPath = Path() + "\\Run";
    const std::string quoted = "\"" + std::string(kExeDir) + "\\Vellamont.exe\"";
    struct Case {
        // Null is kept apart from an empty text because an entry can exist and be empty.
        const char* entry;  // nullptr: none
        bool autoStart;
        std::string after;  // the entry afterwards, "" for none
    };
    // The first case is adopted and rewritten, the second is adopted and ends up the same. The
    // third points to another folder, so the flag stays off and the entry must come through
    // unchanged.
    const Case cases[] = {
        {"C:\\Program Files\\Vellamont\\Vellamont.exe", true, quoted},
        {"\"C:\\Program Files\\Vellamont\\Vellamont.exe\"", true, quoted},
        {"\"D:\\Jinde\\Vellamont.exe\"", false, "\"D:\\Jinde\\Vellamont.exe\""},
        {nullptr, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry ? c.entry : "(none)");
        auto key = RegistryKey::Create(RegistryRoot::CurrentUser, runPath);
        if (c.entry)
            key->WriteString("Vellamont", c.entry);
        else
            key->DeleteValue("Vellamont");
        // Starts from AutoStart off, so a true flag afterwards can only come from the entry that
        // was found.
        Settings settings = DefaultSettings(kExeDir);
        ASSERT_FALSE(settings.AutoStart);
        AdoptAutoStartEntryIn(RegistryRoot::CurrentUser, runPath, kExeDir, settings);
        EXPECT_EQ(settings.AutoStart, c.autoStart);
        // A missing value is turned into "" here, which matches the expected text of the last case
        // without reading a value that is not there.
        EXPECT_EQ(key->ValueExists("Vellamont") ? key->ReadString("Vellamont") : std::string(), c.after);
    }
}

TEST(CutTextTest, CutsToCapacityOnly) {
    struct Case {
        const char* text;
        size_t capacity;
        const char* cut;
    };
    // The capacity counts bytes and leaves no room for a terminator: "abc" fits into 3 whole,
    // "abcd" loses its last letter. In the last case three accented letters of one byte each are
    // cut to two.
    const Case cases[] = {
        {"", 40, ""},
        {"abc", 3, "abc"},
        {"abcd", 3, "abc"},
        {"abc", 0, ""},
        {"\xE8\xE9\x9A", 2, "\xE8\xE9"},
    };
    for (const Case& c : cases) EXPECT_EQ(CutText(c.text, c.capacity), c.cut) << c.text;
}

// The public forms work on the current user's real keys (the wine prefix's
// registry under wine): they are checked once, and the keys restored.
class RealKeysTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT or a skip as well, so a test that ends early does not leave its
    // keys for the next one.
    void TearDown() override {
        RegistryKey::DeleteTree(RegistryRoot::CurrentUser, kSettingsKeyPath);
        RegistryKey::DeleteTree(RegistryRoot::LocalMachine, kSettingsKeyPath);
        RegistryKey::DeleteTree(RegistryRoot::LocalMachine, kSettingsKeyPath, RegistryView::Other);
        // Removes only the program's own value: the Run key is shared with other programs, and
        // deleting the tree would take their entries too.
        if (auto run = RegistryKey::Create(RegistryRoot::CurrentUser, kRunKeyPath)) run->DeleteValue(kRunValueName);
        // The current settings and the backup operator are held by the process, not by the
        // fixture, so deleting the keys would not reset them.
        PutSettings(DefaultSettings(""));
        SetBackupOperator("", false);
    }
};

TEST_F(RealKeysTest, SaveAndLoadUseTheCurrentUsersVellamontKey) {
    RegistryKey::DeleteTree(RegistryRoot::CurrentUser, kSettingsKeyPath);
    // LoadSettings takes no folder, so the default BackupDir comes from the one set here; it has
    // to be set before the load.
    SetExeDir(kExeDir);
    EXPECT_EQ(ExeDir(), kExeDir);
    LoadSettings();
    ExpectSameSettings(*CurrentSettings(), DefaultSettings(kExeDir));

    PutSettings(Configured());
    SaveSettings();
    // The path is spelled out instead of using kSettingsKeyPath, so a change of that constant
    // fails here rather than silently moving users' settings.
    auto key = RegistryKey::Open(RegistryRoot::CurrentUser, "\\Software\\Vellamont");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->ReadString("usr"), "novak");
    EXPECT_EQ(key->QueryValue("pas").type, kRegBinary);

    // Clears the current settings first, so the comparison below can pass only with values read
    // back from the registry.
    PutSettings(DefaultSettings(""));
    LoadSettings();
    ExpectSameSettings(*CurrentSettings(), Configured());
}

// The balloons' days sit beside the settings as a string of their own,
// which saving the settings leaves alone; anything but a string reads empty.
TEST_F(RealKeysTest, NoticeDaysAreAStringBesideTheSettings) {
    SaveNoticeDays("2026-12-17 -");
    auto key = RegistryKey::Create(RegistryRoot::CurrentUser, kSettingsKeyPath);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->QueryValue("ozn").type, kRegSz);
    EXPECT_EQ(key->ReadString("ozn"), "2026-12-17 -");
    PutSettings(Configured());
    // The whole set is written over the same key, which must neither remove nor change the days
    // saved above.
    SaveSettings();
    EXPECT_EQ(LoadNoticeDays(), "2026-12-17 -");
    key->WriteInteger("ozn", 7);
    // Unlike the loader's values, a wrong type here has no effect beyond the value itself and
    // reads the same as a missing one.
    EXPECT_EQ(LoadNoticeDays(), "");
    key->DeleteValue("ozn");
    EXPECT_EQ(LoadNoticeDays(), "");
}

TEST_F(RealKeysTest, SetAutoStartWritesTheCurrentUsersRunKey) {
    SetExeDir(kExeDir);
    // Takes only the flag; the path in the entry is built from the folder given to SetExeDir.
    SetAutoStart(true);
    auto run = RegistryKey::Open(RegistryRoot::CurrentUser, kRunKeyPath);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->ReadString("Vellamont"), "\"" + std::string(kExeDir) + "\\Vellamont.exe\"");
    EXPECT_TRUE(AutoStartEntryPresentIn(RegistryRoot::CurrentUser, kRunKeyPath, kExeDir));
    SetAutoStart(false);
    EXPECT_FALSE(AutoStartEntryPresentIn(RegistryRoot::CurrentUser, kRunKeyPath, kExeDir));
    EXPECT_FALSE(run->ValueExists("Vellamont"));
}

TEST_F(RealKeysTest, BackupOperatorComesFromTheMachineKey) {
    RegistryKey::DeleteTree(RegistryRoot::LocalMachine, kSettingsKeyPath);
    LoadBackupOperator();
    // With no operator configured the stored name is empty, and an empty user name must still not
    // match it.
    EXPECT_FALSE(IsBackupOperator(""));
    EXPECT_FALSE(IsBackupOperator("spravce"));

    RegistryKey::Create(RegistryRoot::LocalMachine, kSettingsKeyPath)->WriteString("BackupOperator", "spravce");
    LoadBackupOperator();
    EXPECT_TRUE(IsBackupOperator("spravce"));
    // The name is compared exactly, unlike the Run entry's path: neither case nor a trailing space
    // is forgiven.
    EXPECT_FALSE(IsBackupOperator("Spravce"));
    EXPECT_FALSE(IsBackupOperator("spravce "));
    EXPECT_FALSE(IsBackupOperator(""));

    // The automatic backup runs only with the box ticked for the operator.
    for (const auto& [user, box, on] : std::vector<std::tuple<std::string, bool, bool>>{
             {"spravce", true, true}, {"spravce", false, false}, {"novak", true, false}, {"", true, false}}) {
        // The operator is still "spravce" from the load above. Both conditions are needed: the
        // operator without the box and another user with the box both give off.
        Settings settings;
        settings.UserName = user;
        settings.AutoBackup = box;
        EXPECT_EQ(AutomaticBackupOn(settings), on) << user << " " << box;
    }

    // A value of another type counts as not configured.
    RegistryKey::Create(RegistryRoot::LocalMachine, kSettingsKeyPath)->WriteInteger("BackupOperator", 1);
    // The name loaded earlier must be dropped, not kept, when the value can no longer be read as
    // text.
    LoadBackupOperator();
    EXPECT_FALSE(IsBackupOperator("spravce"));
    EXPECT_FALSE(IsBackupOperator(""));
}

// The other package's view (the 64-bit one for the 32-bit program, and the
// reverse) is read when the program's own key lacks the value, and only then.
TEST_F(RealKeysTest, BackupOperatorOfTheOtherViewWhenTheOwnKeyLacksIt) {
    // The program's own key exists but holds only an unrelated value, so the test shows that the
    // lookup falls back on a missing value and not just on a missing key.
    RegistryKey::Create(RegistryRoot::LocalMachine, kSettingsKeyPath)->WriteString("Jiny", "x");
    // The key was created just now in the program's own view. If the other view shows it too, both
    // are the same key and there is no second place to read from.
    if (RegistryKey::Open(RegistryRoot::LocalMachine, kSettingsKeyPath, RegistryView::Other))
        GTEST_SKIP() << "the two registry views are one key on this system";
    RegistryKey::Create(RegistryRoot::LocalMachine, kSettingsKeyPath, RegistryView::Other)
        ->WriteString("BackupOperator", "druhy");
    LoadBackupOperator();
    EXPECT_TRUE(IsBackupOperator("druhy"));

    // The other view still holds "druhy", so this shows which of two present values wins.
    RegistryKey::Create(RegistryRoot::LocalMachine, kSettingsKeyPath)->WriteString("BackupOperator", "vlastni");
    LoadBackupOperator();
    EXPECT_TRUE(IsBackupOperator("vlastni"));
    EXPECT_FALSE(IsBackupOperator("druhy"));
}

// Case is ignored but nothing is trimmed, so " AES256" is Unknown. The empty text means the
// default and is not an error, while any other unlisted text must not pass for a known method.
TEST(BackupEncryptionValue, KnownTextsInAnyCaseAndNothingElse) {
    struct Case {
        const char* value;
        BackupEncryption expected;
    };
    const Case cases[] = {
        {"", BackupEncryption::ZipCrypto},       {"ZipCrypto", BackupEncryption::ZipCrypto},
        {"zipcrypto", BackupEncryption::ZipCrypto}, {"AES256", BackupEncryption::Aes256},
        {"aes256", BackupEncryption::Aes256},    {"AES", BackupEncryption::Unknown},
        {"AES128", BackupEncryption::Unknown},   {" AES256", BackupEncryption::Unknown},
        {"none", BackupEncryption::Unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseBackupEncryption(c.value), c.expected) << c.value;
}

// Read like the operator: the program's own view first, then the other one;
// a missing value is the traditional encryption, one of another type Unknown.
TEST_F(RealKeysTest, BackupEncryptionComesFromTheMachineKey) {
    RegistryKey::DeleteTree(RegistryRoot::LocalMachine, kSettingsKeyPath);
    // Both views are cleared, since a value left in the other one would be found as the fallback
    // and hide the default.
    RegistryKey::DeleteTree(RegistryRoot::LocalMachine, kSettingsKeyPath, RegistryView::Other);
    LoadBackupEncryption();
    EXPECT_EQ(CurrentBackupEncryption(), BackupEncryption::ZipCrypto);

    RegistryKey::Create(RegistryRoot::LocalMachine, kSettingsKeyPath)->WriteString("BackupEncryption", "AES256");
    LoadBackupEncryption();
    EXPECT_EQ(CurrentBackupEncryption(), BackupEncryption::Aes256);

    RegistryKey::Create(RegistryRoot::LocalMachine, kSettingsKeyPath)->WriteInteger("BackupEncryption", 1);
    LoadBackupEncryption();
    // A value that is present but of the wrong type is not treated as missing: taking it for
    // ZipCrypto would hide a mistaken configuration.
    EXPECT_EQ(CurrentBackupEncryption(), BackupEncryption::Unknown);

    RegistryKey::DeleteTree(RegistryRoot::LocalMachine, kSettingsKeyPath);
    if (!RegistryKey::Open(RegistryRoot::LocalMachine, kSettingsKeyPath, RegistryView::Other)) {
        // With the program's own key deleted, the value can come only from here. Where both views
        // are one key it is simply found as the program's own, and the expected result is the
        // same.
        RegistryKey::Create(RegistryRoot::LocalMachine, kSettingsKeyPath, RegistryView::Other)
            ->WriteString("BackupEncryption", "aes256");
        LoadBackupEncryption();
        EXPECT_EQ(CurrentBackupEncryption(), BackupEncryption::Aes256);
        RegistryKey::DeleteTree(RegistryRoot::LocalMachine, kSettingsKeyPath, RegistryView::Other);
    }
    // TearDown does not reset the encryption, so this test puts back the default for those that
    // run after it.
    SetBackupEncryption(BackupEncryption::ZipCrypto);
}

}  // namespace
}  // namespace vellamont
