// The backup run: archive names, pruning, the guard, the failure paths, the
// automatic schedule and, against the PHP stand-in service, whole runs over
// HTTP and HTTPS. The archives of the whole runs are opened by unzip, 7-Zip
// and Python's zipfile in backup_peer_check.sh, which starts the peers and
// runs these tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backup/backup_run.h"
#include "backup/tests/zip_test_support.h"
#include "platform/files.h"
#include "service/exchange_guard.h"
#include "service/http_client.h"
#include "service/service_query.h"
#include "service/settings_access.h"
#include "settings/settings.h"

namespace vellamont {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

constexpr char kOperator[] = "admin";
constexpr char kOperatorPassword[] = "heslo";

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string LastError() { return GetPollOutcome().LastError; }

// Nothing listens there: the driver script gives a port it let go of; without
// it, port 1 on the loopback address.
std::string ClosedUrl() {
    const std::string port = Env("VELLAMONT_TEST_CLOSED_PORT");
    return "http://127.0.0.1:" + (port.empty() ? std::string("1") : port);
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void Touch(const std::string& path) { testing::WriteFileBytes(path, "x"); }

// n dated archive names that sort before anything written this century:
// "190001_120000.zip", "190002_120000.zip", ...
std::vector<std::string> OldArchiveNames(int n) {
    std::vector<std::string> names;
    for (int i = 1; i <= n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "19%04d_120000.zip", i);
        names.push_back(name);
    }
    return names;
}

void FillFolder(const ScratchFolder& folder, const std::vector<std::string>& files) {
    for (const std::string& name : files) Touch(folder.File(name));
}

Settings OperatorAccount(const std::string& url, const std::string& backupDir) {
    Settings s;
    s.ServiceUrl = url;
    s.UserName = kOperator;
    s.Password = kOperatorPassword;
    s.BackupDir = backupDir;
    s.AutoBackup = true;
    return s;
}

bool IsArchiveName(const std::string& name) {
    static const std::regex pattern("[0-9]{6}_[0-9]{6}\\.zip");
    return std::regex_match(name, pattern);
}

// ---- Archive names ---------------------------------------------------------

TEST(BackupArchiveName, EveryFieldHasTwoDigits) {
    struct Case {
        LocalDateTime when;
        const char* name;
    } const cases[] = {
        {{2024, 3, 15, 14, 30, 5, 999}, "240315_143005.zip"},
        {{2000, 1, 1, 0, 0, 0, 0}, "000101_000000.zip"},
        {{2099, 12, 31, 23, 59, 59, 0}, "991231_235959.zip"},
        {{2107, 7, 4, 9, 8, 7, 0}, "070704_090807.zip"},
    };
    for (const Case& c : cases) EXPECT_EQ(BackupArchiveName(c.when), c.name);
}

TEST(BackupArchiveName, PathJoinsFolderAndNameWithTheSystemDelimiter) {
    const LocalDateTime when{2024, 3, 15, 14, 30, 5, 0};
    EXPECT_EQ(BackupArchivePath("dir", when), std::string("dir") + kPathDelimiter + "240315_143005.zip");
}

// ---- Pruning ----------------------------------------------------------------

// Pruning runs after the new archive is in place, so it keeps 30.
TEST(PruneBackups, KeepsTheThirtyNewestNamesInCaseInsensitiveOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> gone;
    };
    std::vector<Case> cases;
    {
        const std::vector<std::string> dated = OldArchiveNames(35);
        cases.push_back({"35 archives lose the 5 oldest", dated, {dated.begin(), dated.begin() + 5}});
    }
    cases.push_back({"30 are left alone", OldArchiveNames(30), {}});
    {
        const std::vector<std::string> dated = OldArchiveNames(31);
        cases.push_back({"31 lose the oldest one", dated, {dated[0]}});
    }
    {
        // Files of other names, also ones whose 8.3 short names end in .ZIP
        // on Windows, neither count nor go.
        std::vector<std::string> files = OldArchiveNames(31);
        for (const char* foreign : {"data.zip", "0notes.zipx", "0data.zip_old", "00000_000000.zip", "0000000_000000.zip",
                                    "a00000_000000.zip", "000000-000000.zip", "000000_000000.zip.bak"})
            files.insert(files.begin(), foreign);
        cases.push_back({"only the program's archive names count", files, {OldArchiveNames(31)[0]}});
    }
    {
        // Upper-case archive names are the program's too, in folded order.
        std::vector<std::string> files = OldArchiveNames(32);
        files[1] = "190002_120000.ZIP";
        files[2] = "190003_120000.Zip";
        cases.push_back({"letter case is ignored", files, {files[0], files[1]}});
    }
    {
        // Other extensions are not archives and do not count.
        std::vector<std::string> files = OldArchiveNames(30);
        for (const char* other : {"000000_000000.zip.part", "notes.txt", "000000_000000.7z"}) files.push_back(other);
        cases.push_back({"only *.zip counts", files, {}});
    }
    {
        // A clock set back: the archive just written sorts first, and stays.
        std::vector<std::string> files = OldArchiveNames(30);
        files.push_back("000101_000000.zip");
        cases.push_back({"the new archive is kept however it sorts", files, {files[0]}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        FillFolder(folder, c.files);
        PruneBackups(folder.Path(), c.files.back());
        std::vector<std::string> expected;
        for (const std::string& name : c.files)
            if (std::find(c.gone.begin(), c.gone.end(), name) == c.gone.end()) expected.push_back(name);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(folder.Path()), expected);
    }
}

TEST(PruneBackups, FolderNamedLikeAnArchiveIsNeitherCountedNorTouched) {
    ScratchFolder folder;
    const std::vector<std::string> dated = OldArchiveNames(31);
    fs::create_directory(folder.File("000000_000000.zip"));
    Touch(folder.File("000000_000000.zip") + kPathDelimiter + "inside.sql");
    for (const std::string& name : dated) Touch(folder.File(name));
    PruneBackups(folder.Path());
    EXPECT_TRUE(fs::exists(folder.File("000000_000000.zip") + kPathDelimiter + "inside.sql"));
    EXPECT_FALSE(fs::exists(folder.File(dated[0])));
    for (size_t i = 1; i < dated.size(); ++i) EXPECT_TRUE(fs::exists(folder.File(dated[i]))) << dated[i];
}

TEST(BackupNames, ArchiveAndTemporaryNamesAreRecognisedExactly) {
    const struct {
        const char* name;
        bool archive;
        bool temporary;
    } cases[] = {
        {"240315_143005.zip", true, false},
        {"240315_143005.ZIP", true, false},
        {"240315_143005.zip.part", false, true},
        {"240315_143005.zip.stored.part", false, true},
        {"240315_143005.ZIP.part", false, true},
        {"240315_143005.zip.mine.part", false, false},
        {"24031a_143005.zip", false, false},
        {"240315-143005.zip", false, false},
        {"240315_143005.zipx", false, false},
        {"NOTE~1.ZIP", false, false},
        {"data.zip", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsBackupArchiveName(c.name), c.archive);
        EXPECT_EQ(IsBackupTemporaryName(c.name), c.temporary);
    }
}

TEST(PruneBackups, MissingFolderIsNoFailure) {
    ScratchFolder folder;
    EXPECT_NO_THROW(PruneBackups(folder.File("absent")));
}

// ---- The guard and the failure paths without a service ------------------------

class BackupRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetExchangeTimeouts(5000, 8000);
        SetBackupOperator(kOperator, true);
        ResetBackupCountdown();
        StoreLastError("");
    }
    void TearDown() override {
        SetExchangeTimeouts(kDefaultConnectTimeoutMs, kDefaultReadTimeoutMs);
        PutSettings(Settings());
        ResetBackupCountdown();
        StoreLastError("");
    }
};

TEST_F(BackupRunTest, HeldGuardStopsBothTheBackupAndThePoll) {
    ScratchFolder folder;
    FillFolder(folder, OldArchiveNames(35));
    const std::vector<std::string> before = Names(folder.Path());
    PutSettings(OperatorAccount(ClosedUrl(), folder.Path()));
    StoreLastError("earlier failure");

    ASSERT_TRUE(TakeBusy());  // stands for an exchange in progress
    RunBackup();
    // Any request would have failed against the closed port and replaced
    // the stored message.
    EXPECT_EQ(LastError(), "earlier failure");
    EXPECT_EQ(Names(folder.Path()), before);
    EXPECT_EQ(QueryService(AccessFromSettings(GetSettings())), kExchangeFailed);
    EXPECT_EQ(LastError(), "earlier failure");
    ReleaseBusy();

    // The guard was all that held the backup back; and it is free afterwards.
    RunBackup();
    EXPECT_EQ(LastError(), "Socket Error # 10061\r\nConnection refused.");
    ASSERT_TRUE(TakeBusy());
    ReleaseBusy();
}

TEST_F(BackupRunTest, UnreachableServiceLeavesTheFolderUntouched) {
    ScratchFolder folder;
    FillFolder(folder, OldArchiveNames(35));
    const std::vector<std::string> before = Names(folder.Path());
    PutSettings(OperatorAccount(ClosedUrl(), folder.Path()));
    RunBackup();
    EXPECT_EQ(LastError(), "Socket Error # 10061\r\nConnection refused.");
    EXPECT_EQ(Names(folder.Path()), before);
}

// ---- The automatic schedule ---------------------------------------------------

// Runs `steps` automatic-backup steps and gives the indices of those that
// ran a backup, told by the failure each attempt leaves against the closed
// port.
std::vector<int> StepsThatBackedUp(int steps, int32_t pollsPerBackup) {
    std::vector<int> ran;
    for (int i = 0; i < steps; ++i) {
        StoreLastError("");
        AutomaticBackupStep(pollsPerBackup);
        if (!LastError().empty()) ran.push_back(i);
    }
    return ran;
}

TEST_F(BackupRunTest, AutomaticBackupComesAtTheFirstPollAndThenEveryPollsPerBackup) {
    struct Case {
        int32_t pollsPerBackup;
        std::vector<int> backups;
    } const cases[] = {
        {360, {0, 360, 720}},   // 1-minute period: six hours of polls
        {36, {0, 36, 72}},      // 10 minutes
        {6, {0, 6, 12}},        // 1 hour
        {21600, {0}},           // the 1000 ms interval of an unknown period index
        {1, {0, 1, 2, 3}},
    };
    ScratchFolder folder;
    PutSettings(OperatorAccount(ClosedUrl(), folder.Path()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pollsPerBackup);
        ResetBackupCountdown();
        const int steps = c.backups.back() + 1;
        EXPECT_EQ(StepsThatBackedUp(steps, c.pollsPerBackup), c.backups);
        EXPECT_EQ(BackupCountdown(), c.pollsPerBackup - 1);
    }
}

TEST_F(BackupRunTest, AutomaticBackupOnlyForTheOperatorWithTheSwitchOn) {
    struct Case {
        const char* what;
        const char* user;
        bool autoBackup;
        bool operatorConfigured;
        bool backsUp;
    } const cases[] = {
        {"operator, switch on", "admin", true, true, true},
        {"switch off", "admin", false, true, false},
        {"other account", "tester", true, true, false},
        {"name compared with letter case", "Admin", true, true, false},
        {"name with a trailing space", "admin ", true, true, false},
        {"no operator configured, empty name", "", true, false, false},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings s = OperatorAccount(ClosedUrl(), folder.Path());
        s.UserName = c.user;
        s.AutoBackup = c.autoBackup;
        PutSettings(s);
        SetBackupOperator(c.operatorConfigured ? kOperator : "", c.operatorConfigured);
        ResetBackupCountdown();
        EXPECT_EQ(StepsThatBackedUp(3, 360), c.backsUp ? std::vector<int>{0} : std::vector<int>{});
        // A step that does not apply leaves the countdown alone.
        EXPECT_EQ(BackupCountdown(), c.backsUp ? 357 : 0);
    }
    SetBackupOperator(kOperator, true);
}

TEST_F(BackupRunTest, OverlappingWorkersNeitherLoseNorDoubleCountSteps) {
    ScratchFolder folder;
    Settings s = OperatorAccount(ClosedUrl(), folder.Path());
    PutSettings(s);
    // One backup first, so the countdown stands at 999 999.
    StepsThatBackedUp(1, 1000000);
    ASSERT_EQ(BackupCountdown(), 999999);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([] {
            for (int i = 0; i < 10000; ++i) AutomaticBackupStep(1000000);
        });
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(BackupCountdown(), 999999 - 40000);
}

// ---- Whole runs against the PHP stand-in service --------------------------------

class BackupPeer : public BackupRunTest {
protected:
    void SetUp() override {
        if (Env("VELLAMONT_TEST_PHP_PORT").empty())
            GTEST_SKIP() << "real peers not running; ctest runs these through backup/tests/backup_peer_check.sh";
        BackupRunTest::SetUp();
    }

    static std::string ServiceUrl() { return "http://127.0.0.1:" + Env("VELLAMONT_TEST_PHP_PORT"); }
    static std::string ScriptedUrl(const std::string& scenario) {
        return "http://127.0.0.1:" + Env("VELLAMONT_TEST_SCRIPTED_PORT") + "/" + scenario;
    }

    // Where the archives checked by the driver script go: a folder the
    // script names, or else a scratch folder of the test's own.
    std::string KeptFolder(const std::string& name) {
        const std::string base = Env("VELLAMONT_TEST_BACKUP_DIR");
        if (base.empty()) return scratch_.File(name);
        const std::string folder = base + kPathDelimiter + name;
        fs::remove_all(folder);
        fs::create_directories(folder);
        return folder;
    }

    ScratchFolder scratch_;
};

// The archive a run just wrote, with its name checked against the clock.
std::string OnlyNewArchive(const std::string& folder, const std::string& earliest, const std::string& latest) {
    std::vector<std::string> fresh;
    for (const std::string& name : Names(folder))
        if (IsArchiveName(name) && name >= earliest && name <= latest) fresh.push_back(name);
    EXPECT_EQ(fresh.size(), 1u) << "archives written between " << earliest << " and " << latest;
    return fresh.empty() ? std::string() : folder + kPathDelimiter + fresh[0];
}

TEST_F(BackupPeer, ArchiveNamedAfterTheTimeHoldsTheEntryEncipheredWithTheAccountPassword) {
    const std::string folder = KeptFolder("withpassword");
    fs::create_directories(folder);
    PutSettings(OperatorAccount(ServiceUrl(), folder));
    const std::string earliest = BackupArchiveName(LocalNow());
    RunBackup();
    const std::string latest = BackupArchiveName(LocalNow());
    EXPECT_EQ(LastError(), "");
    const std::string path = OnlyNewArchive(folder, earliest, latest);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(Names(folder).size(), 1u);
    const std::string bytes = testing::ReadFileBytes(path);
    ASSERT_GE(bytes.size(), 142u);
    EXPECT_EQ(testing::Le32(bytes, 0), 0x04034B50u);
    EXPECT_EQ(testing::Le16(bytes, 6), 9u);  // enciphered, data descriptor
    EXPECT_EQ(testing::Le16(bytes, 8), 8u);  // deflated: the dump compresses well
    EXPECT_EQ(bytes.substr(30, 10), kBackupEntryName);
    // The plain dump is the service's; backup_peer_check.sh compares it
    // byte for byte through three readers.
    EXPECT_GT(testing::Le32(bytes, 22), 20000u);
}

TEST_F(BackupPeer, EmptyPasswordGivesAnUnencipheredEntry) {
    // The operator account without a password lives on the second stand-in
    // (backup/tests/php), which answers with the same dump.
    const std::string port = Env("VELLAMONT_TEST_BACKUP_PHP_PORT");
    if (port.empty()) GTEST_SKIP() << "the stand-in for an operator without a password is not running";
    const std::string folder = KeptFolder("nopassword");
    fs::create_directories(folder);
    Settings s = OperatorAccount("http://127.0.0.1:" + port, folder);
    s.Password = "";
    PutSettings(s);
    RunBackup();
    EXPECT_EQ(LastError(), "");
    const std::vector<std::string> names = Names(folder);
    ASSERT_EQ(names.size(), 1u);
    const std::string bytes = testing::ReadFileBytes(folder + kPathDelimiter + names[0]);
    ASSERT_GE(bytes.size(), 118u);
    EXPECT_EQ(testing::Le16(bytes, 6), 0u);
    const uint32_t packed = testing::Le32(bytes, 18);
    // No data descriptor: the central directory follows the data at once.
    EXPECT_EQ(testing::Le32(bytes, 40 + packed), 0x02014B50u);
}

TEST_F(BackupPeer, ThirtyFiveArchivesLeaveThirtyWithTheSixOldestGone) {
    ScratchFolder folder;
    const std::vector<std::string> old = OldArchiveNames(35);
    FillFolder(folder, old);
    PutSettings(OperatorAccount(ServiceUrl(), folder.Path()));
    RunBackup();
    EXPECT_EQ(LastError(), "");
    const std::vector<std::string> names = Names(folder.Path());
    EXPECT_EQ(names.size(), 30u);
    for (int i = 0; i < 35; ++i) EXPECT_EQ(fs::exists(folder.File(old[i])), i >= 6) << old[i];
    EXPECT_TRUE(IsArchiveName(names.back()) && names.back() > old.back()) << names.back();
}

// Files that are not the program's archives neither count towards the 30 nor
// go, also those whose 8.3 short names end in ".ZIP" on Windows
// ("0notes.zipx" is "0NOTES~1.ZIP") and sort before every dated name.
TEST_F(BackupPeer, ForeignFilesAndFoldersNeitherCountNorGo) {
    ScratchFolder folder;
    const std::vector<std::string> old = OldArchiveNames(30);
    FillFolder(folder, old);
    const std::vector<std::string> foreign = {"0notes.zipx", "0data.zip_old", "data.zip", "0000000_000000.zip",
                                              "000000_000000.zip.bak", "0report.zip.txt"};
    for (const std::string& name : foreign) {
        std::ofstream(folder.File(name), std::ios::binary) << "user's own " << name;
    }
    fs::create_directory(folder.File("000000_000000.zip"));
    PutSettings(OperatorAccount(ServiceUrl(), folder.Path()));
    RunBackup();
    EXPECT_EQ(LastError(), "");
    // 31 archives: the oldest goes, the new one comes; nothing else changes.
    EXPECT_FALSE(fs::exists(folder.File(old[0])));
    for (size_t i = 1; i < old.size(); ++i) EXPECT_TRUE(fs::exists(folder.File(old[i]))) << old[i];
    for (const std::string& name : foreign)
        EXPECT_EQ(testing::ReadFileBytes(folder.File(name)), "user's own " + name) << name;
    EXPECT_TRUE(fs::is_directory(folder.File("000000_000000.zip")));
    size_t archives = 0;
    for (const std::string& name : Names(folder.Path())) archives += IsBackupArchiveName(name) ? 1 : 0;
    EXPECT_EQ(archives, 31u) << "30 files and the folder of an archive's name";
}

TEST_F(BackupPeer, FailedDownloadLeavesTheFolderUntouchedWithItsMessage) {
    struct Case {
        const char* what;
        std::string url;
        std::string user;
        std::string message;
    };
    const Case cases[] = {
        {"reply is not gzip", ScriptedUrl("echo"), kOperator, "data error"},
        {"service fails", ScriptedUrl("servererror"), kOperator, "HTTP/1.0 500 Internal Server Error"},
        {"service refuses the account", ServiceUrl(), "tester", "HTTP/1.0 403 Forbidden"},
        {"service unreachable", ClosedUrl(), kOperator, "Socket Error # 10061\r\nConnection refused."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        FillFolder(folder, OldArchiveNames(35));
        const std::vector<std::string> before = Names(folder.Path());
        Settings s = OperatorAccount(c.url, folder.Path());
        s.UserName = c.user;
        PutSettings(s);
        StoreLastError("");
        RunBackup();
        EXPECT_EQ(LastError(), c.message);
        EXPECT_EQ(Names(folder.Path()), before);
    }
}

TEST_F(BackupPeer, EmptyOrRelativeFolderNeedsAFullPathAndKeepsItsArchives) {
    // A relative folder under the current one, holding 35 archives that a
    // run unable to write must not prune.
    const std::string relative = "vm-relative-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    fs::create_directory(relative);
    for (const std::string& name : OldArchiveNames(35)) Touch(relative + kPathDelimiter + name);
    for (const std::string& folder : {std::string(), relative}) {
        SCOPED_TRACE("BackupDir \"" + folder + "\"");
        PutSettings(OperatorAccount(ServiceUrl(), folder));
        StoreLastError("");
        RunBackup();
        EXPECT_EQ(LastError(), "Full Path Required");
    }
    EXPECT_EQ(Names(relative).size(), 35u);
    fs::remove_all(relative);
}

TEST_F(BackupPeer, PollDuringARunningBackupGetsMinusTwo) {
    ScratchFolder folder;
    // The scripted server sends a head and then nothing: the backup holds
    // the guard until its read gives up.
    SetExchangeTimeouts(5000, 2500);
    PutSettings(OperatorAccount(ScriptedUrl("hang"), folder.Path()));
    std::thread backup([] { RunBackup(); });
    // Wait until the backup holds the guard, looking without taking it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ExchangeRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!ExchangeRunning()) {
        backup.join();
        FAIL() << "the backup never took the exchange guard";
    }
    StoreLastError("");
    EXPECT_EQ(QueryService(AccessFromSettings(GetSettings())), kExchangeFailed);
    EXPECT_EQ(LastError(), "");
    backup.join();
    EXPECT_NE(LastError(), "");  // the backup's read time-out
    EXPECT_TRUE(Names(folder.Path()).empty());
    // "hang" again: the guard was free to take.
    EXPECT_EQ(QueryService(AccessFromSettings(GetSettings())), kExchangeFailed);
}

TEST_F(BackupPeer, AutomaticBackupsWriteAnArchiveAtTheFirstPollAndEvery360th) {
    ScratchFolder folder;
    ScratchFolder written;
    PutSettings(OperatorAccount(ServiceUrl(), folder.Path()));
    std::vector<int> backups;
    for (int i = 0; i < 721; ++i) {
        AutomaticBackupStep(360);
        // Moved aside, so a backup in the same second as the last one still
        // writes an archive of its own.
        for (const std::string& name : Names(folder.Path())) {
            backups.push_back(i);
            fs::rename(folder.File(name), written.File(std::to_string(i) + "-" + name));
        }
    }
    EXPECT_EQ(backups, (std::vector<int>{0, 360, 720}));
    EXPECT_EQ(LastError(), "");
}


// ---- Whole runs over HTTPS: nginx with TLS in front of the stand-in, Squid --

// The dumps come from nginx, which maps /mib/N/db_zaloha.php to the stand-in's
// db_zaloha.php/size/N (a dump of N MiB, each MiB numbered), so the address
// fits the settings' 40 characters. backup_peer_check.sh opens the archives
// left in the kept folders with the three readers and compares them with the
// stand-in's dump.
class BackupPeerTls : public BackupPeer {
protected:
    void SetUp() override {
        BackupPeer::SetUp();
        if (IsSkipped()) return;
        if (Env("VELLAMONT_TEST_HTTPS_PORT").empty()) GTEST_SKIP() << "HTTPS peers not running";
        if (!Env("VELLAMONT_TEST_UNDER_WINE").empty() && Env("VELLAMONT_TEST_WINE_TRUSTS_ROOT").empty())
            GTEST_SKIP() << "wine trusts the test root only in the mount namespace run_with_peers.sh makes as root";
    }

    static Settings DumpOverHttps(int mebibytes, const std::string& folder, bool throughSquid) {
        Settings s = OperatorAccount(
            "https://localhost:" + Env("VELLAMONT_TEST_HTTPS_PORT") + "/mib/" + std::to_string(mebibytes), folder);
        if (throughSquid) {
            s.ProxyOn = true;
            s.ProxyHost = "127.0.0.1";
            s.ProxyPort = Env("VELLAMONT_TEST_SQUID_PORT");
            s.ProxyUser = Env("VELLAMONT_TEST_PROXY_USER");
            s.ProxyPassword = Env("VELLAMONT_TEST_PROXY_PASSWORD");
        }
        return s;
    }

    // The one archive the run left, checked as far as its local header goes.
    static void ExpectOneEncipheredArchive(const std::string& folder) {
        const std::vector<std::string> names = Names(folder);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(IsArchiveName(names[0])) << names[0];
        const std::string bytes = testing::ReadFileBytes(folder + kPathDelimiter + names[0]);
        ASSERT_GE(bytes.size(), 142u);
        EXPECT_EQ(testing::Le32(bytes, 0), 0x04034B50u);
        EXPECT_EQ(testing::Le16(bytes, 6), 9u);  // enciphered, data descriptor
        EXPECT_EQ(testing::Le16(bytes, 8), 8u);  // the member's deflate data
    }
};

TEST_F(BackupPeerTls, TwoMebibyteDumpArrivesWholeDirectAndThroughSquidsTunnel) {
    struct Case {
        const char* kept;
        bool throughSquid;
        bool automatic;
    };
    const Case cases[] = {
        {"https-2", false, true},
        {"https-squid-2", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        const std::string folder = KeptFolder(c.kept);
        PutSettings(DumpOverHttps(2, folder, c.throughSquid));
        StoreLastError("");
        if (c.automatic) {
            ResetBackupCountdown();
            EXPECT_EQ(AutomaticBackupStep(360).status, BackupStatus::Done);
        } else {
            EXPECT_EQ(RunBackup(nullptr).status, BackupStatus::Done);
        }
        EXPECT_EQ(LastError(), "");
        ExpectOneEncipheredArchive(folder);
    }
}

// One 256 MiB run per test program: an automatic backup through Squid's
// tunnel to nginx. The 32-bit programs stay with the small dumps.
TEST_F(BackupPeerTls, AutomaticBackupOf256MebibytesThroughSquidArrivesWhole) {
    if (sizeof(void*) < 8) GTEST_SKIP() << "the 64-bit build carries the 256 MiB run";
    SetExchangeTimeouts(5000, 60000);
    const std::string folder = KeptFolder("https-squid-256");
    PutSettings(DumpOverHttps(256, folder, true));
    ResetBackupCountdown();
    const auto start = std::chrono::steady_clock::now();
    const BackupReport report = AutomaticBackupStep(360);
    std::cout << "256 MiB automatic backup over HTTPS through Squid: " << report.archiveSize << " bytes in "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << " s"
              << std::endl;
    EXPECT_EQ(report.status, BackupStatus::Done);
    EXPECT_EQ(LastError(), "");
    ExpectOneEncipheredArchive(folder);
}

}  // namespace
}  // namespace vellamont
