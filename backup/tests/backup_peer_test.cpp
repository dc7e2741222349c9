// Whole backups against the PHP stand-in service over HTTP, and over HTTPS
// through nginx directly and through Squid's tunnel, automatic ones and the
// retries of a failed one among them. The archives are opened by unzip, 7-Zip
// and Python's zipfile in backup_peer_check.sh, which starts the peers and
// runs these tests.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backup/archive_check.h"
#include "backup/automatic_backup.h"
#include "backup/backup_run.h"
#include "backup/service_access_from_settings.h"
#include "backup/tests/backup_fixtures.h"
#include "common/message_fill.h"
#include "platform/files.h"
#include "resources/texts.h"
#include "service/exchange_guard.h"
#include "service/exchange_outcome.h"
#include "service/http_client.h"
#include "service/service_query.h"
#include "settings/settings.h"

namespace vellamont {
namespace {

namespace fs = std::filesystem;
using namespace backup_fixtures;
using test_support::ScratchFolder;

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
    const std::string bytes = test_support::ReadFileBytes(path);
    ASSERT_GE(bytes.size(), 142u);
    EXPECT_EQ(test_support::Le32(bytes, 0), 0x04034B50u);
    EXPECT_EQ(test_support::Le16(bytes, 6), 9u);  // enciphered, data descriptor
    EXPECT_EQ(test_support::Le16(bytes, 8), 8u);  // deflated: the dump compresses well
    EXPECT_EQ(bytes.substr(30, 10), kBackupEntryName);
    // The plain dump is the service's; backup_peer_check.sh compares it
    // byte for byte through three readers.
    EXPECT_GT(test_support::Le32(bytes, 22), 20000u);
}

TEST_F(BackupPeer, EmptyPasswordGivesAnUnencipheredEntry) {
    // The operator account without a password lives on the second stand-in
    // (testing/peers/php-no-password), which answers with the same dump.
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
    const std::string bytes = test_support::ReadFileBytes(folder + kPathDelimiter + names[0]);
    ASSERT_GE(bytes.size(), 118u);
    EXPECT_EQ(test_support::Le16(bytes, 6), 0u);
    const uint32_t packed = test_support::Le32(bytes, 18);
    // No data descriptor: the central directory follows the data at once.
    EXPECT_EQ(test_support::Le32(bytes, 40 + packed), 0x02014B50u);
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

// Each new archive is read back from the disk once the exchange is over. One
// that changed on its way there (a bad disk, a share) is renamed, never
// deleted, fails the run with the check's words and prunes nothing; the next
// run is whole and prunes as usual. An AES archive passes its read-back too.
TEST_F(BackupPeer, ADamagedReadBackIsRenamedFailsTheRunAndPrunesNothing) {
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    };
    const std::vector<Case> cases = {
        {"a byte flipped in the data", [](std::string& bytes) { bytes[bytes.size() / 2] ^= 0x40; }},
        {"the end cut off", [](std::string& bytes) { bytes.resize(bytes.size() - 30); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        const std::vector<std::string> old = OldArchiveNames(30);
        FillFolder(folder, old);
        PutSettings(OperatorAccount(ServiceUrl(), folder.Path()));
        SetReadBackHook([&c](const std::string& path) {
            std::string bytes = test_support::ReadFileBytes(path);
            c.damage(bytes);
            test_support::WriteFileBytes(path, bytes);
        });
        const BackupReport report = RunBackup(nullptr);
        SetReadBackHook(nullptr);
        EXPECT_EQ(report.status, BackupStatus::Failed);
        EXPECT_EQ(LastError().rfind(kTxtBackupReadBackFailed, 0), 0u) << LastError();
        EXPECT_EQ(report.damagedName, report.archiveName + kDamagedSuffix);
        EXPECT_TRUE(fs::exists(folder.File(report.damagedName)));
        EXPECT_FALSE(fs::exists(folder.File(report.archiveName)));
        for (const std::string& name : old) EXPECT_TRUE(fs::exists(folder.File(name))) << name << " was pruned";

        std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a name of its own
        SetBackupEncryption(BackupEncryption::Aes256);
        const BackupReport next = RunBackup(nullptr);
        SetBackupEncryption(BackupEncryption::ZipCrypto);
        EXPECT_EQ(next.status, BackupStatus::Done) << next.message;
        EXPECT_EQ(next.readBack, ArchiveDamage::None);
        EXPECT_TRUE(fs::exists(folder.File(report.damagedName))) << "the damaged archive is never deleted";
        EXPECT_FALSE(fs::exists(folder.File(old[0]))) << "a whole archive prunes the oldest";
        EXPECT_EQ(CheckArchiveFile(folder.File(next.archiveName), kOperatorPassword).damage, ArchiveDamage::None);
    }
}

// A clock put back after it ran ahead: 30 archives named in 2030, then two
// runs. Each new archive sorts before them; the archives of 2030 neither
// count nor go, so both new archives stay, and each run names them.
TEST_F(BackupPeer, TwoRunsAfterTheClockWentBackKeepBothNewArchives) {
    ScratchFolder folder;
    std::vector<std::string> future;
    for (int i = 1; i <= 30; ++i) future.push_back("3001" + std::string(i < 10 ? "0" : "") + std::to_string(i) +
                                                   "_120000.zip");
    FillFolder(folder, future);
    PutSettings(OperatorAccount(ServiceUrl(), folder.Path()));
    const BackupReport first = RunBackup(nullptr);
    ASSERT_EQ(first.status, BackupStatus::Done) << first.message;
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a name of its own
    const BackupReport second = RunBackup(nullptr);
    ASSERT_EQ(second.status, BackupStatus::Done) << second.message;
    EXPECT_EQ(first.futureArchives, future);
    EXPECT_EQ(second.futureArchives, future);
    EXPECT_TRUE(fs::exists(folder.File(first.archiveName)));
    EXPECT_TRUE(fs::exists(folder.File(second.archiveName)));
    EXPECT_EQ(Names(folder.Path()).size(), 32u);
}

// The office's folder: 29 archives named in 2030 and 31 of 2025. Each run
// keeps the 30 newest dated up to now, its own among them, and leaves the
// archives of 2030 alone: the folder no longer grows by one at every run.
TEST_F(BackupPeer, ArchivesOfTheFutureDoNotStopThePruning) {
    ScratchFolder folder;
    std::vector<std::string> of2030, of2025;
    for (int i = 1; i <= 29; ++i) of2030.push_back("3001" + std::string(i < 10 ? "0" : "") + std::to_string(i) +
                                                   "_120000.zip");
    for (int i = 0; i < 31; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "25%02d%02d_120000.zip", 1 + i / 28, 1 + i % 28);
        of2025.push_back(name);
    }
    FillFolder(folder, of2030);
    FillFolder(folder, of2025);
    PutSettings(OperatorAccount(ServiceUrl(), folder.Path()));
    std::vector<std::string> made;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        if (run > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a name of its own
        const BackupReport report = RunBackup(nullptr);
        ASSERT_EQ(report.status, BackupStatus::Done) << report.message;
        EXPECT_EQ(report.futureArchives, of2030);
        made.push_back(report.archiveName);
        std::vector<std::string> upToNow;
        size_t futureLeft = 0;
        for (const std::string& name : Names(folder.Path())) {
            if (name.compare(0, 2, "30") == 0)
                ++futureLeft;
            else
                upToNow.push_back(name);
        }
        EXPECT_EQ(futureLeft, 29u) << "an archive of 2030 was deleted";
        ASSERT_EQ(upToNow.size(), 30u);
        // The newest dated up to now: this run's and the one before it.
        EXPECT_EQ(upToNow.back(), made.back());
        for (const std::string& name : made) EXPECT_TRUE(fs::exists(folder.File(name))) << name;
        // The oldest of 2025 went, one per new archive beyond the 30.
        const size_t gone = 31 + made.size() - 30;
        for (size_t i = 0; i < of2025.size(); ++i) EXPECT_EQ(fs::exists(folder.File(of2025[i])), i >= gone) << of2025[i];
    }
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
        EXPECT_EQ(test_support::ReadFileBytes(folder.File(name)), "user's own " + name) << name;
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

// A server that compresses its output puts a content coding over the dump's
// gzip member (the request names no Accept-Encoding, which accepts any): the
// archive holds the dump inside. A service that labels the dump's own member
// as the coding gzip ("labelled": gzencode($sql) with that header) has it
// archived as the dump as well, not refused for the SQL text under the label.
// backup_peer_check.sh checks all three through three readers.
TEST_F(BackupPeer, DumpUnderAContentCodingIsArchivedAsTheDumpInside) {
    for (const std::string coding : {"gzip", "deflate", "labelled"}) {
        SCOPED_TRACE(coding);
        const std::string folder = KeptFolder("coded-" + coding);
        PutSettings(OperatorAccount(ServiceUrl() + "/" + coding, folder));
        StoreLastError("");
        const BackupReport report = RunBackup(nullptr);
        EXPECT_EQ(report.status, BackupStatus::Done) << report.message;
        const std::vector<std::string> names = Names(folder);
        ASSERT_EQ(names.size(), 1u);
        const std::string bytes = test_support::ReadFileBytes(folder + kPathDelimiter + names[0]);
        ASSERT_GE(bytes.size(), 142u);
        EXPECT_EQ(test_support::Le16(bytes, 8), 8u);
        EXPECT_GT(test_support::Le32(bytes, 22), 20000u) << "the entry is not the unpacked dump";
    }
}

// A coding the program cannot undo fails the run with its name, before any
// byte of the body is taken: the folder stays as it was.
TEST_F(BackupPeer, DumpInACodingWeCannotUndoLeavesNoArchiveAndSaysWhich) {
    ScratchFolder folder;
    FillFolder(folder, OldArchiveNames(35));
    const std::vector<std::string> before = Names(folder.Path());
    PutSettings(OperatorAccount(ServiceUrl() + "/br", folder.Path()));
    StoreLastError("");
    const BackupReport report = RunBackup(nullptr);
    EXPECT_EQ(report.status, BackupStatus::Failed);
    EXPECT_EQ(LastError(), FillMessage(kTxtCodingUnsupported, "br"));
    EXPECT_EQ(Names(folder.Path()), before);
}

// The run ends at the member's trailer and the two bytes after it: junk that
// a server trickles after the dump, then a reset, no longer holds the
// exchange nor costs the dump; a second member is still refused.
TEST_F(BackupPeer, RunEndsTwoBytesAfterTheTrailer) {
    ScratchFolder junk;
    PutSettings(OperatorAccount(ScriptedUrl("dumpjunk"), junk.Path()));
    StoreLastError("");
    const BackupReport report = RunBackup(nullptr);
    EXPECT_EQ(report.status, BackupStatus::Done) << report.message;
    const std::vector<std::string> names = Names(junk.Path());
    ASSERT_EQ(names.size(), 1u);
    const std::string bytes = test_support::ReadFileBytes(junk.File(names[0]));
    ASSERT_GE(bytes.size(), 30u);
    EXPECT_EQ(test_support::Le32(bytes, 22), 2u * 1024 * 1024);

    ScratchFolder twice;
    PutSettings(OperatorAccount(ScriptedUrl("dumptwice"), twice.Path()));
    EXPECT_EQ(RunBackup(nullptr).status, BackupStatus::Failed);
    EXPECT_EQ(LastError(), kTxtBackupMultipleMembers);
    EXPECT_TRUE(Names(twice.Path()).empty());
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
    EXPECT_EQ(QueryService(AccessFromSettings(*CurrentSettings())), kExchangeFailed);
    EXPECT_EQ(LastError(), "");
    backup.join();
    EXPECT_NE(LastError(), "");  // the backup's read time-out
    EXPECT_TRUE(Names(folder.Path()).empty());
    // "hang" again: the guard was free to take.
    EXPECT_EQ(QueryService(AccessFromSettings(*CurrentSettings())), kExchangeFailed);
}

TEST_F(BackupPeer, AutomaticBackupsWriteAnArchiveAtTheFirstPollAndEvery360th) {
    ScratchFolder folder;
    ScratchFolder written;
    PutSettings(OperatorAccount(ServiceUrl(), folder.Path()));
    std::vector<int> backups;
    for (int i = 0; i < 721; ++i) {
        AutomaticBackupStep(360, 60000);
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
        const std::string bytes = test_support::ReadFileBytes(folder + kPathDelimiter + names[0]);
        ASSERT_GE(bytes.size(), 142u);
        EXPECT_EQ(test_support::Le32(bytes, 0), 0x04034B50u);
        EXPECT_EQ(test_support::Le16(bytes, 6), 9u);  // enciphered, data descriptor
        EXPECT_EQ(test_support::Le16(bytes, 8), 8u);  // the member's deflate data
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
            EXPECT_EQ(AutomaticBackupStep(360, 60000).status, BackupStatus::Done);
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
    const BackupReport report = AutomaticBackupStep(360, 60000);
    std::cout << "256 MiB automatic backup over HTTPS through Squid: " << report.archiveSize << " bytes in "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << " s"
              << std::endl;
    EXPECT_EQ(report.status, BackupStatus::Done);
    EXPECT_EQ(LastError(), "");
    ExpectOneEncipheredArchive(folder);
}


// Against the PHP stand-in (run by backup_peer_check.sh with the other
// BackupPeer tests).
class BackupPeerRetry : public BackupRetryTest {
protected:
    void SetUp() override {
        if (Env("VELLAMONT_TEST_PHP_PORT").empty())
            GTEST_SKIP() << "real peers not running; ctest runs these through backup/tests/backup_peer_check.sh";
        BackupRetryTest::SetUp();
    }
};

TEST_F(BackupPeerRetry, AGoodRetryTwoMinutesLaterWritesTheArchiveAndRestartsTheSixHours) {
    ScratchFolder folder;
    PutSettings(OperatorAccount(ClosedUrl(), folder.Path()));
    ASSERT_EQ(AutomaticBackupPollStep(6, 3600000).report.status, BackupStatus::Failed);
    // The service is back.
    PutSettings(OperatorAccount("http://127.0.0.1:" + Env("VELLAMONT_TEST_PHP_PORT"), folder.Path()));
    const std::vector<ScheduleRun> runs = RunSchedule(3600000, 2 * 3600000, 3600000);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].at, 120000u);
    EXPECT_TRUE(runs[0].outcome.retry);
    EXPECT_EQ(runs[0].outcome.report.status, BackupStatus::Done);
    EXPECT_EQ(folder.Count(), 1u);
    // The six-hour countdown starts again at the good run.
    EXPECT_EQ(BackupCountdown(), 5 - 2);  // two hourly polls since
    EXPECT_NE(Log().find("Backup (retry 1 of 3) done: "), std::string::npos) << Log();
}

TEST_F(BackupPeerRetry, AScheduledRunHeldBackByABusyExchangeWritesItsArchiveOnceFree) {
    ScratchFolder folder;
    PutSettings(OperatorAccount("http://127.0.0.1:" + Env("VELLAMONT_TEST_PHP_PORT"), folder.Path()));
    {
        BusyHolder manualBackup;
        ASSERT_EQ(AutomaticBackupPollStep(6, 3600000).report.status, BackupStatus::NotTaken);
    }
    const std::vector<ScheduleRun> runs = RunSchedule(3600000, 2 * 3600000, 3600000);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].at, kBusyRecheckMs);
    EXPECT_EQ(runs[0].outcome.report.status, BackupStatus::Done);
    EXPECT_EQ(folder.Count(), 1u);
}

TEST_F(BackupPeerRetry, AScheduledRunThatComesDueWhileARetryRunsFollowsItOnTheTimer) {
    ScratchFolder folder;
    SetExchangeTimeouts(5000, 2500);
    // One poll per backup: every poll finds the countdown at 0.
    PutSettings(OperatorAccount(ClosedUrl(), folder.Path()));
    ASSERT_EQ(AutomaticBackupPollStep(1, 1000).report.status, BackupStatus::Failed);
    // The retry meets a server that sends a head and then nothing.
    PutSettings(OperatorAccount("http://127.0.0.1:" + Env("VELLAMONT_TEST_SCRIPTED_PORT") + "/hang", folder.Path()));
    TestClock().store(120000);
    AutomaticBackupOutcome retry;
    std::thread running([&retry] { retry = BackupTryStep(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ExchangeRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool retryRan = ExchangeRunning();
    // The poll that finds the scheduled run due while the retry holds the
    // schedule leaves it to the timer.
    const AutomaticBackupOutcome poll = AutomaticBackupPollStep(1, 1000);
    running.join();
    ASSERT_TRUE(retryRan) << "the retry never took the exchange guard";
    EXPECT_EQ(poll.report.status, BackupStatus::NotDue);
    EXPECT_TRUE(retry.retry);
    EXPECT_EQ(retry.report.status, BackupStatus::Failed);
    EXPECT_EQ(NextBackupTryAtMs(), std::optional<uint64_t>(0)) << "due at once, not a poll period later";
    const AutomaticBackupOutcome scheduled = BackupTryStep();
    EXPECT_EQ(scheduled.report.status, BackupStatus::Failed);
    EXPECT_FALSE(scheduled.retry);
}

// A good manual backup stands for the scheduled run: a run the busy exchange
// held back, or the retries of a failed one, are settled and the six hours
// start again from it, so the whole dump is not downloaded twice in a row.
TEST_F(BackupPeerRetry, AGoodManualBackupSettlesTheOwedRunAndTheRetries) {
    const std::string service = "http://127.0.0.1:" + Env("VELLAMONT_TEST_PHP_PORT");
    struct Case {
        const char* what;
        bool failedFirst;  // a failed scheduled run with its retries, not a held-back one
    } const cases[] = {{"a scheduled run held back by a busy exchange", false},
                       {"the retries of a failed scheduled run", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        ResetBackupCountdown();
        TestClock().store(0);
        if (c.failedFirst) {
            PutSettings(OperatorAccount(ClosedUrl(), folder.Path()));
            ASSERT_EQ(AutomaticBackupPollStep(6, 3600000).report.status, BackupStatus::Failed);
            PutSettings(OperatorAccount(service, folder.Path()));
        } else {
            PutSettings(OperatorAccount(service, folder.Path()));
            BusyHolder otherExchange;
            ASSERT_EQ(AutomaticBackupPollStep(6, 3600000).report.status, BackupStatus::NotTaken);
        }
        ASSERT_TRUE(NextBackupTryAtMs().has_value());
        TestClock().store(500);
        EXPECT_EQ(RunManualBackup(nullptr).status, BackupStatus::Done);
        EXPECT_EQ(NextBackupTryAtMs(), std::nullopt);
        EXPECT_EQ(BackupCountdown(), 5);
        // Two hourly polls later nothing more has run.
        EXPECT_TRUE(RunSchedule(3600000, 2 * 3600000, 3600000).empty());
        EXPECT_EQ(BackupCountdown(), 3);
        EXPECT_EQ(folder.Count(), 1u);
    }
}

// While a manual backup runs, a scheduled run that comes due waits for its
// end rather than asking for the dump beside it; after a failed manual run
// it runs on the timer.
TEST_F(BackupPeerRetry, AScheduledRunThatComesDueDuringAManualBackupWaitsForItsEnd) {
    ScratchFolder folder;
    SetExchangeTimeouts(5000, 2500);
    // A server that sends a head and then nothing: the manual run fails
    // once its read gives up.
    PutSettings(OperatorAccount("http://127.0.0.1:" + Env("VELLAMONT_TEST_SCRIPTED_PORT") + "/hang", folder.Path()));
    BackupReport manual;
    std::thread running([&manual] { manual = RunManualBackup(nullptr); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ExchangeRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool manualRan = ExchangeRunning();
    const AutomaticBackupOutcome poll = AutomaticBackupPollStep(6, 3600000);
    const AutomaticBackupOutcome timer = BackupTryStep();
    running.join();
    ASSERT_TRUE(manualRan) << "the manual backup never took the exchange guard";
    EXPECT_EQ(poll.report.status, BackupStatus::NotDue);
    EXPECT_EQ(timer.report.status, BackupStatus::NotDue);
    EXPECT_EQ(manual.status, BackupStatus::Failed);
    EXPECT_EQ(BackupCountdown(), 0);

    PutSettings(OperatorAccount(ClosedUrl(), folder.Path()));
    const std::optional<uint64_t> at = NextBackupTryAtMs();
    ASSERT_TRUE(at.has_value());
    TestClock().store(*at);
    const AutomaticBackupOutcome scheduled = BackupTryStep();
    EXPECT_EQ(scheduled.report.status, BackupStatus::Failed);
    EXPECT_FALSE(scheduled.retry);
    EXPECT_EQ(BackupCountdown(), 5);
}

TEST_F(BackupPeerRetry, ARefusedAccountIsNotRetried) {
    ScratchFolder folder;
    Settings s = OperatorAccount("http://127.0.0.1:" + Env("VELLAMONT_TEST_PHP_PORT"), folder.Path());
    s.UserName = "tester";  // a real account of the service, not its operator
    SetBackupOperator("tester", true);
    PutSettings(s);
    const AutomaticBackupOutcome first = AutomaticBackupPollStep(360, 60000);
    ASSERT_EQ(first.report.status, BackupStatus::Failed);
    EXPECT_NE(first.report.message.find(" 403 "), std::string::npos) << first.report.message;
    EXPECT_TRUE(RunSchedule(60000, 3600000, 60000).empty());
    SetBackupOperator(kOperator, true);
}

}  // namespace
}  // namespace vellamont
