// The backup folder in effect without a choice of the user's: the
// installation's BackupFolder (variables expanded), the program's folder when
// it can be written, the profile's folder otherwise; a stored "bak" always
// wins, and the default is never stored as one.
#include "settings/default_backup_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "platform/files.h"
#include "settings/settings_store.h"
#include "platform/tests/scratch_key.h"

namespace vellamont {
namespace {

constexpr char kMachinePath[] = "Software\\VellamontTests\\DefaultBackupFolder";

class TempFolder {
public:
    TempFolder() {
        std::random_device seed;
        path_ = std::filesystem::temp_directory_path() / ("vm-default-" + std::to_string(seed()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string Path() const { return path_.string(); }
    std::string Sub(const std::string& name) const { return Path() + kPathDelimiter + name; }

private:
    std::filesystem::path path_;
};

class DefaultBackupFolderTest : public ScratchKeyTest {
protected:
    void SetUp() override {
        ScratchKeyTest::SetUp();
        ClearMachine();
    }
    void TearDown() override {
        ClearMachine();
        SetDefaultBackupDir(std::string());  // the program's folder again, for the other tests
        ScratchKeyTest::TearDown();
    }
    static void ClearMachine() {
        RegistryKey::DeleteTree(RegistryRoot::LocalMachine, kMachinePath);
        RegistryKey::DeleteTree(RegistryRoot::LocalMachine, kMachinePath, RegistryView::Other);
    }
    static void SetMachineFolder(const std::string& value, RegistryView view = RegistryView::Own) {
        RegistryKey::Create(RegistryRoot::LocalMachine, kMachinePath, view)->WriteString(kBackupFolderValueName, value);
    }
    // What the program's start does: the default, then the user's settings.
    Settings Start(const std::string& exeDir, const std::string& profile) {
        LoadDefaultBackupFolderFrom(RegistryRoot::LocalMachine, kMachinePath, exeDir, profile);
        return LoadSettingsFrom(RegistryRoot::CurrentUser, Path(), DefaultBackupDir());
    }
};

TEST(DefaultBackupFolderRule, InstallationFolderThenWritableProgramFolderThenProfile) {
    struct Case {
        const char* what;
        std::string install;
        bool exeWritable;
        std::string profile;
        std::string folder;
        bool made;
        bool asked;  // whether the program's folder was tried
    };
    const Case cases[] = {
        {"the installation's folder", "D:\\Z\xE1lohy", false, "P", "D:\\Z\xE1lohy", true, false},
        {"the installation's folder over a writable program folder", "D:\\Z", true, "P", "D:\\Z", true, false},
        {"the program's folder that can be written", "", true, "P", "E", false, true},
        {"the profile when the program's folder cannot be written", "", false, "P", "P", true, true},
        {"the program's folder when there is no profile either", "", false, "", "E", false, true},
    };
    for (const Case& c : cases) {
        bool asked = false;
        const DefaultBackupFolder choice = ChooseDefaultBackupFolder(
            c.install, "E",
            [&](const std::string& folder) {
                asked = true;
                EXPECT_EQ(folder, "E") << c.what;
                return c.exeWritable;
            },
            c.profile);
        EXPECT_EQ(choice.folder, c.folder) << c.what;
        EXPECT_EQ(choice.madeAtFirstBackup, c.made) << c.what;
        EXPECT_EQ(asked, c.asked) << c.what;
    }
}

// The whole start against real folders and the registry: a stored "bak",
// the installation's value with a variable, a program folder that can be
// written and one that cannot (one that is not there: natively the tests run
// as any user, and a missing folder refuses files to everybody).
TEST_F(DefaultBackupFolderTest, StartTakesTheStoredFolderOrTheDefaultInEffect) {
    TempFolder temp;
    const std::string writable = temp.Path();
    const std::string unwritable = temp.Sub("Program Files");
    const std::string profile = temp.Sub("Local") + kPathDelimiter + "Z\xE1lohy";
    const char* variable = std::getenv("VELLAMONT_SOURCE_DIR");
    ASSERT_NE(variable, nullptr);
    struct Case {
        const char* what;
        const char* bak;        // nullptr: no value
        const char* machine;    // nullptr: no BackupFolder
        std::string exeDir;
        std::string expected;
    };
    const Case cases[] = {
        {"bak set", "D:\\Moje", "%VELLAMONT_SOURCE_DIR%\\Z", unwritable, "D:\\Moje"},
        {"BackupFolder with a variable", nullptr, "%VELLAMONT_SOURCE_DIR%\\Z\xE1lohy", unwritable,
         std::string(variable) + "\\Z\xE1lohy"},
        {"BackupFolder with a trailing delimiter", nullptr, "D:\\Z\\", writable, "D:\\Z"},
        {"an empty BackupFolder is none", nullptr, "", writable, writable},
        {"the program's folder can be written", nullptr, nullptr, writable, writable},
        {"the program's folder cannot be written", nullptr, nullptr, unwritable, profile},
    };
    for (const Case& c : cases) {
        ClearMachine();
        RegistryKey::DeleteTree(RegistryRoot::CurrentUser, Path());
        if (c.machine) SetMachineFolder(c.machine);
        if (c.bak) Create()->WriteString("bak", c.bak);
        EXPECT_EQ(Start(c.exeDir, profile).BackupDir, c.expected) << c.what;
        EXPECT_TRUE(ListDirectory(writable, "*").empty()) << c.what << ": the start left a file in the program's folder";
        EXPECT_FALSE(DirectoryExists(profile)) << c.what << ": the profile's folder waits for the first backup";
    }
}

TEST_F(DefaultBackupFolderTest, BackupFolderIsReadFromTheOtherViewToo) {
    SetMachineFolder("D:\\Jinde", RegistryView::Other);
    EXPECT_EQ(Start("E", "P").BackupDir, "D:\\Jinde");
    SetMachineFolder("D:\\Vlastni");
    EXPECT_EQ(Start("E", "P").BackupDir, "D:\\Vlastni") << "the program's own view first";
    RegistryKey::Create(RegistryRoot::LocalMachine, kMachinePath)->WriteInteger(kBackupFolderValueName, 1);
    TempFolder temp;
    EXPECT_EQ(Start(temp.Path(), "P").BackupDir, temp.Path()) << "a value that is not a string is none";
}

// Saving keeps "no choice": the default in effect is not stored as "bak" (a
// stored one is removed), any other folder is.
TEST_F(DefaultBackupFolderTest, TheDefaultIsNeverStoredAsTheUsersChoice) {
    Settings s = DefaultSettings("C:\\Users\\novak\\AppData\\Local\\Vellamont\\Z\xE1lohy");
    Create()->WriteString("bak", "C:\\Program Files\\Vellamont");
    SaveSettingsTo(RegistryRoot::CurrentUser, Path(), s, "c:\\users\\NOVAK\\AppData\\Local\\Vellamont\\z\xC1lohy");
    EXPECT_FALSE(Open()->ValueExists("bak")) << "the default (in any letter case) removes the stored folder";
    EXPECT_TRUE(Open()->ValueExists("baz")) << "the values after it are written";
    s.BackupDir = "D:\\Moje";
    SaveSettingsTo(RegistryRoot::CurrentUser, Path(), s, "C:\\Users\\novak\\AppData\\Local\\Vellamont\\Z\xE1lohy");
    EXPECT_EQ(Open()->ReadString("bak"), "D:\\Moje");
    SaveSettingsTo(RegistryRoot::CurrentUser, Path(), DefaultSettings("E"));
    EXPECT_EQ(Open()->ReadString("bak"), "E") << "without a default given every value is written";
}

// An older version stored the program's folder as "bak" at every end. In a
// folder that cannot be written that is no choice; in one that can, it is.
TEST_F(DefaultBackupFolderTest, TheOldStoredProgramFolderCountsOnlyWhereItCanBeWritten) {
    TempFolder temp;
    const std::string unwritable = temp.Sub("Program Files");
    LoadDefaultBackupFolderFrom(RegistryRoot::LocalMachine, kMachinePath, unwritable, "P");
    EXPECT_TRUE(StoredBackupDirIsOldDefault(unwritable));
    EXPECT_FALSE(StoredBackupDirIsOldDefault("D:\\Moje"));
    LoadDefaultBackupFolderFrom(RegistryRoot::LocalMachine, kMachinePath, temp.Path(), "P");
    EXPECT_FALSE(StoredBackupDirIsOldDefault(temp.Path()));
    SetMachineFolder("D:\\Z");
    LoadDefaultBackupFolderFrom(RegistryRoot::LocalMachine, kMachinePath, temp.Path(), "P");
    EXPECT_FALSE(StoredBackupDirIsOldDefault(temp.Path())) << "a writable program folder stays a choice";
    LoadDefaultBackupFolderFrom(RegistryRoot::LocalMachine, kMachinePath, unwritable, "P");
    EXPECT_TRUE(StoredBackupDirIsOldDefault(unwritable));
}

// The first backup makes the folder the program chose, with its parents; a
// folder of the user's that is missing stays missing (its backup fails).
TEST_F(DefaultBackupFolderTest, OnlyTheChosenDefaultIsMadeAtTheFirstBackup) {
    TempFolder temp;
    const std::string profile = temp.Sub("Local") + kPathDelimiter + "Vellamont" + kPathDelimiter + "Z\xE1lohy";
    LoadDefaultBackupFolderFrom(RegistryRoot::LocalMachine, kMachinePath, temp.Sub("Program Files"), profile);
    const std::string typed = temp.Sub("Napsana");
    PrepareDefaultBackupFolder(typed);
    EXPECT_FALSE(DirectoryExists(typed));
    PrepareDefaultBackupFolder(profile);
    EXPECT_TRUE(DirectoryExists(profile));
    PrepareDefaultBackupFolder(profile);  // there already: nothing happens
    EXPECT_TRUE(DirectoryExists(profile));

    const std::string install = temp.Sub("Firma") + kPathDelimiter + "Z";
    SetMachineFolder(install);
    LoadDefaultBackupFolderFrom(RegistryRoot::LocalMachine, kMachinePath, temp.Path(), profile);
    PrepareDefaultBackupFolder(install);
    EXPECT_TRUE(DirectoryExists(install));

    ClearMachine();
    LoadDefaultBackupFolderFrom(RegistryRoot::LocalMachine, kMachinePath, temp.Path(), temp.Sub("Jiny"));
    PrepareDefaultBackupFolder(temp.Sub("Jiny"));
    EXPECT_FALSE(DirectoryExists(temp.Sub("Jiny"))) << "the program's folder was chosen: nothing to make";
}

}  // namespace
}  // namespace vellamont
