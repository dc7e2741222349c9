// Backup runs meeting real faults: a full and a read-only file system, a
// download cut, reset or stalled in the middle of the reply, archives locked
// by another process, and folders and service addresses of odd text. The
// driver backup_faults.py mounts the file systems, holds the locks, serves
// the dumps on 127.0.0.1 and passes all of it in VELLAMONT_TEST_FAULT_*
// variables; without it these tests are skipped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

#include "backup/archive_check.h"
#include "backup/backup_run.h"
#include "backup/service_access_from_settings.h"
#include "common/allocation_probe.h"
#include "common/errors.h"
#include "platform/files.h"
#include "service/exchange_guard.h"
#include "service/http_client.h"
#include "service/service_query.h"
#include "settings/settings.h"
#include "testing/test_env.h"

namespace vellamont {
namespace {

using test_support::Env;

std::string LastError() { return GetPollOutcome().LastError; }

std::string Join(const std::string& folder, const std::string& name) { return folder + kPathDelimiter + name; }

std::string ReadAll(const std::string& path) {
    std::unique_ptr<FileStream> file = FileStream::Open(path, FileAccess::Read, FileShare::ReadWrite);
    std::string bytes(static_cast<size_t>(file->Size()), '\0');
    if (!bytes.empty()) file->ReadExact(&bytes[0], bytes.size());
    return bytes;
}

void WriteAll(const std::string& path, const std::string& bytes) {
    FileStream::Create(path, FileShare::None)->Write(bytes.data(), bytes.size());
}

// Every "*.zip" of a folder with its bytes: what a run must not lose.
std::map<std::string, std::string> Archives(const std::string& folder) {
    std::map<std::string, std::string> archives;
    for (const DirectoryEntry& entry : ListDirectory(folder, "*.zip"))
        if (!(entry.attributes & kAttrDirectory)) archives[entry.name] = ReadAll(Join(folder, entry.name));
    return archives;
}

// The temporary files of runs in a folder.
std::vector<std::string> Temporaries(const std::string& folder) {
    std::vector<std::string> names;
    for (const DirectoryEntry& entry : ListDirectory(folder, kBackupTemporaryPattern)) names.push_back(entry.name);
    return names;
}

std::vector<std::string> ScratchFiles() {
    std::vector<std::string> names;
    for (const DirectoryEntry& entry : ListDirectory(TempFolder(), "VMS*")) names.push_back(entry.name);
    return names;
}

// n older archives of distinct content, "190001_120000.zip" onwards.
void PlantOldArchives(const std::string& folder, int n) {
    for (int i = 1; i <= n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "19%04d_120000.zip", i);
        std::string bytes = "PK\x05\x06";
        bytes += std::string(18, '\0');
        bytes += std::string(static_cast<size_t>(500 + i), static_cast<char>('a' + i % 26));
        WriteAll(Join(folder, name), bytes);
    }
}

// Fills the file system holding folder until a write is refused.
void FillUp(const std::string& folder) {
    std::unique_ptr<FileStream> filler = FileStream::Create(Join(folder, "filler.bin"), FileShare::None);
    const std::string block(4096, 'f');
    for (int i = 0; i < 64 * 256; ++i) {  // at most 64 MiB: the mounts are far smaller
        try {
            filler->Write(block.data(), block.size());
        } catch (const StreamError&) {
            return;
        }
    }
    FAIL() << "the file system under " << folder << " never filled up";
}

void MakeFolders(const std::string& path);

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

class BackupFault : public ::testing::Test {
protected:
    void SetUp() override {
        if (Env("VELLAMONT_TEST_FAULT_URL").empty())
            GTEST_SKIP() << "no fault driver; ctest runs these through backup/tests/backup_faults.py";
        SetExchangeTimeouts(5000, 8000);
        StoreLastError("");
        ReleaseBusy();
    }
    void TearDown() override {
        SetExchangeTimeouts(kDefaultConnectTimeoutMs, kDefaultReadTimeoutMs);
        PutSettings(Settings());
        StoreLastError("");
    }

    // A folder the driver prepared, or a skip with the driver's reason.
    static std::string FolderOrSkip(const char* variable) {
        const std::string folder = Env(variable);
        if (folder.empty()) {
            const std::string reason = Env("VELLAMONT_TEST_FAULT_SKIP_REASON");
            return reason.empty() ? std::string("-") : "-" + reason;
        }
        return folder;
    }

    static void Account(const std::string& scenario, const std::string& folder) {
        Settings s;
        s.ServiceUrl = Env("VELLAMONT_TEST_FAULT_URL") + "/" + scenario;
        s.UserName = "admin";
        s.Password = "heslo";
        s.BackupDir = folder;
        PutSettings(s);
    }

    // The guard is free and the next backup writes a whole archive.
    static void NextRunWorks(const std::string& folder) {
        ASSERT_TRUE(TakeBusy()) << "the guard was left held";
        ReleaseBusy();
        const size_t before = Archives(folder).size();
        // A new second: the failed run's file keeps its own name.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        Account("dump", folder);
        StoreLastError("");
        RunBackup();
        EXPECT_EQ(LastError(), "");
        // The new archive, then pruned to 30.
        EXPECT_EQ(Archives(folder).size(), std::min<size_t>(before + 1, kKeptBackups));
        EXPECT_TRUE(Temporaries(folder).empty());
    }
};

#define SKIP_WITHOUT(folder)                                        \
    if ((folder)[0] == '-') GTEST_SKIP() << "not prepared" << (folder).substr(1)

TEST_F(BackupFault, FullFileSystemFailsTheWriteAndKeepsEveryOlderArchive) {
    const std::string folder = FolderOrSkip("VELLAMONT_TEST_FAULT_FULL_DIR");
    SKIP_WITHOUT(folder);
    PlantOldArchives(folder, kKeptBackups);
    FillUp(folder);
    const auto before = Archives(folder);
    const auto scratch = ScratchFiles();
    Account("dump", folder);
    RunBackup();
    const std::string error = LastError();
    // wine 8 may refuse to extend the new file already, with the system's text.
    if (Env("VELLAMONT_TEST_UNDER_WINE").empty() || error.find("Disk full") == std::string::npos) {
        EXPECT_EQ(error, "Stream write error");
    }
    EXPECT_TRUE(Temporaries(folder).empty()) << "the failed run left its temporary file";
    const auto after = Archives(folder);
    for (const auto& old : before)
        EXPECT_TRUE(after.count(old.first) && after.at(old.first) == old.second) << old.first << " lost or changed";
    // No empty or partial archive is left to pass for a backup and take
    // one of the kept places.
    for (const auto& file : after)
        EXPECT_TRUE(before.count(file.first)) << "the failed run left " << file.first << ", " << file.second.size()
                                              << " bytes";
    EXPECT_EQ(ScratchFiles(), scratch) << "scratch files left behind";
    // Room again: the next run writes its archive.
    EXPECT_TRUE(RemoveFile(Join(folder, "filler.bin")));
    NextRunWorks(folder);
}

TEST_F(BackupFault, ReadOnlyFileSystemCannotCreateTheArchiveAndLosesNothing) {
    const std::string folder = FolderOrSkip("VELLAMONT_TEST_FAULT_RO_DIR");
    SKIP_WITHOUT(folder);
    const auto before = Archives(folder);
    // The driver planted more than 30, so the run also tries to prune.
    ASSERT_GE(before.size(), static_cast<size_t>(kKeptBackups));
    Account("dump", folder);
    RunBackup();
    const std::string error = LastError();
    EXPECT_TRUE(StartsWith(error, "Cannot create file \"" + folder + kPathDelimiter)) << error;
    EXPECT_NE(error.find(".zip.part\". "), std::string::npos) << error;
    EXPECT_TRUE(Archives(folder) == before) << "the folder changed";
    ASSERT_TRUE(TakeBusy());
    ReleaseBusy();
}

// The backup streams into its own folder: a full temporary folder does not
// stop it, and nothing is written there.
TEST_F(BackupFault, FullTemporaryFolderDoesNotStopTheBackup) {
    std::string folder = FolderOrSkip("VELLAMONT_TEST_FAULT_WIDE_DIR");
    SKIP_WITHOUT(folder);
    if (Env("VELLAMONT_TEST_FAULT_TEMP_FULL").empty()) GTEST_SKIP() << "the temporary folder is not on a full mount";
    MakeFolders(Join(folder, "scratch"));
    folder = Join(folder, "scratch");
    PlantOldArchives(folder, 3);
    const auto scratch = ScratchFiles();
    Account("bigdump", folder);
    RunBackup();
    EXPECT_EQ(LastError(), "");
    EXPECT_EQ(Archives(folder).size(), 4u);
    EXPECT_EQ(ScratchFiles(), scratch) << "scratch files appeared";
}

// Dumps past 4 GiB become whole ZIP64 archives; the driver then has unzip,
// 7-Zip and zipfile check their content against the dumps.
TEST_F(BackupFault, HugeDumpsBecomeWholeArchives) {
    const std::string folder = Env("VELLAMONT_TEST_FAULT_HUGE_DIR");
    if (folder.empty()) GTEST_SKIP() << "no huge dumps prepared";
    SetExchangeTimeouts(5000, 60000);
    for (const char* scenario : {"huge4g1", "huge45"}) {
        SCOPED_TRACE(scenario);
        const size_t before = Archives(folder).size();
        Account(scenario, folder);
        StoreLastError("");
        RunBackup();
        EXPECT_EQ(LastError(), "");
        EXPECT_EQ(Archives(folder).size(), before + 1);
        EXPECT_TRUE(Temporaries(folder).empty());
        // Each archive gets a second of its own.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    // The 4.5 GiB dump once more, enciphered with AES-256: ZIP64 works the same.
    SetBackupEncryption(BackupEncryption::Aes256);
    const size_t before = Archives(folder).size();
    Account("huge45", folder);
    StoreLastError("");
    RunBackup();
    SetBackupEncryption(BackupEncryption::ZipCrypto);
    EXPECT_EQ(LastError(), "");
    EXPECT_EQ(Archives(folder).size(), before + 1);
    EXPECT_TRUE(Temporaries(folder).empty());
}

// The check of a 4.5 GiB archive runs beside the exchange, as the archives
// window runs it: a poll and a backup go on while it reads, and a cancel
// stops it where it is.
TEST_F(BackupFault, HugeArchiveCheckLetsPollsAndBackupsRunAndStopsWhenCancelled) {
    const std::string folder = Env("VELLAMONT_TEST_FAULT_HUGE_DIR");
    if (folder.empty()) GTEST_SKIP() << "no huge dumps prepared";
    std::string huge;
    uint64_t hugeSize = 0;
    for (const DirectoryEntry& entry : ListDirectory(folder, "*.zip"))
        if (entry.size > hugeSize) huge = Join(folder, entry.name), hugeSize = entry.size;
    ASSERT_FALSE(huge.empty()) << "the huge archives were not made";

    std::atomic<bool> cancel{false}, ended{false};
    std::atomic<uint64_t> read{0};
    ArchiveCheckResult result;
    std::thread checker([&] {
        result = CheckArchiveFile(huge, "heslo", [&](uint64_t done, uint64_t) {
            read = done;
            return !cancel.load();
        });
        ended = true;
    });
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (read.load() == 0 && !ended.load() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    // A poll (the driver's echo answers day count 3) and a small backup into
    // a folder beside the huge archives.
    Settings poll;
    poll.ServiceUrl = Env("VELLAMONT_TEST_FAULT_URL") + "/echo";
    poll.UserName = "tester";
    poll.Password = "heslo";
    PutSettings(poll);
    EXPECT_EQ(QueryService(AccessFromSettings(*CurrentSettings())), 3);
    const std::string beside = Join(folder, "beside");
    ASSERT_TRUE(MakeDirectory(beside));
    Account("dump", beside);
    RunBackup();
    EXPECT_EQ(LastError(), "");
    EXPECT_EQ(Archives(beside).size(), 1u);
    const bool stillChecking = !ended.load();

    cancel = true;
    checker.join();
    EXPECT_TRUE(stillChecking) << "the check ended before the poll and the backup did: nothing ran beside it";
    EXPECT_EQ(result.damage, ArchiveDamage::Cancelled);
    EXPECT_LT(read.load(), hugeSize) << "the cancelled check read the archive to its end";
    for (const auto& entry : Archives(beside)) RemoveFile(Join(beside, entry.first));
}

// A run the driver kills while it writes: first a good archive, then the
// slow one that never finishes.
TEST_F(BackupFault, KilledRunWrites) {
    const std::string folder = Env("VELLAMONT_TEST_FAULT_KILL_DIR");
    if (folder.empty()) GTEST_SKIP() << "run by the driver's kill step";
    Account("dump", folder);
    RunBackup();
    ASSERT_EQ(LastError(), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    Account("slowdump", folder);
    std::printf("writing\n");
    std::fflush(stdout);
    RunBackup();
}

// The run after the kill removes the leftover and writes a good archive.
TEST_F(BackupFault, RunAfterAKillRemovesTheLeftover) {
    const std::string folder = Env("VELLAMONT_TEST_FAULT_KILL_DIR");
    if (folder.empty()) GTEST_SKIP() << "run by the driver's kill step";
    EXPECT_FALSE(Temporaries(folder).empty()) << "the killed run left no temporary file to clean up";
    const size_t before = Archives(folder).size();
    Account("dump", folder);
    RunBackup();
    EXPECT_EQ(LastError(), "");
    EXPECT_TRUE(Temporaries(folder).empty());
    EXPECT_EQ(Archives(folder).size(), before + 1);
}

// Out of memory anywhere the backup takes its buffers: the run says so and
// leaves nothing.
TEST_F(BackupFault, MemoryFailuresAreReportedAndLeaveNothing) {
    std::string folder = FolderOrSkip("VELLAMONT_TEST_FAULT_WIDE_DIR");
    SKIP_WITHOUT(folder);
    folder = Join(folder, "memory");
    MakeFolders(folder);
    PlantOldArchives(folder, kKeptBackups);
    const auto before = Archives(folder);
    static std::string failing;
    SetAllocationHook([](const char* site) {
        if (failing != site) return;
        throw std::bad_alloc();
    });
    const struct {
        const char* site;
        const char* message;
    } cases[] = {
        {"archive buffer", "Nedostatek pam\xECti pro z\xE1lohu"},
        {"gzip buffer", "Nedostatek pam\xECti pro z\xE1lohu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site);
        failing = c.site;
        Account("bigdump", folder);
        StoreLastError("");
        const BackupReport report = RunBackup(nullptr);
        EXPECT_EQ(report.status, BackupStatus::Failed);
        EXPECT_TRUE(StartsWith(LastError(), c.message)) << LastError();
        EXPECT_TRUE(Archives(folder) == before) << "the folder changed";
        EXPECT_TRUE(Temporaries(folder).empty());
        ASSERT_TRUE(TakeBusy());
        ReleaseBusy();
    }
    failing.clear();
    SetAllocationHook(nullptr);
    NextRunWorks(folder);
}

struct DownloadCase {
    const char* scenario;
    const char* what;
    std::vector<std::string> messages;  // any of these
};

TEST_F(BackupFault, DownloadEndingMidReplyLeavesTheFolderAndFreesTheGuard) {
    std::string folder = FolderOrSkip("VELLAMONT_TEST_FAULT_WIDE_DIR");
    SKIP_WITHOUT(folder);
    const DownloadCase cases[] = {
        // A close before the announced length fails the exchange itself.
        {"cutdump", "closed before the announced length", {"Connection Closed Gracefully."}},
        // wine 8 turns a reset into an orderly end, a close before the
        // announced length; a native or Windows socket reports the reset.
        {"resetdump", "reset after part of the body", {"Socket Error # 10054\r\nConnection reset by peer."}},
        {"hangdump", "stalls after part of the body", {"Read timed out."}},
        {"headonly", "closes right after the head", {"Connection Closed Gracefully."}},
    };
    SetExchangeTimeouts(5000, 1500);
    folder = Join(folder, "download");
    MakeFolders(folder);
    PlantOldArchives(folder, 35);
    const auto before = Archives(folder);
    for (const DownloadCase& c : cases) {
        SCOPED_TRACE(c.what);
        Account(c.scenario, folder);
        StoreLastError("");
        RunBackup();
        const std::string error = LastError();
        EXPECT_NE(error, "");
        bool known = c.messages.empty();
        for (const std::string& m : c.messages) known = known || error == m;
        if (!known && !Env("VELLAMONT_TEST_UNDER_WINE").empty() && std::string(c.scenario) == "resetdump")
            known = true;
        EXPECT_TRUE(known) << c.scenario << ": " << error;
        std::printf("   %s: %s\n", c.scenario, error.c_str());
        // Nothing was pruned or written.
        EXPECT_TRUE(Archives(folder) == before) << "the folder changed";
        ASSERT_TRUE(TakeBusy());
        ReleaseBusy();
    }
    SetExchangeTimeouts(5000, 8000);
    NextRunWorks(folder);
    // The good run added one and pruned to 30.
    EXPECT_EQ(Archives(folder).size(), static_cast<size_t>(kKeptBackups));
}

// The driver locked one archive for every second of the run's time: the
// run finds its name taken and leaves that archive, and every other one, as
// it is (an archive of the same name is never opened or overwritten).
TEST_F(BackupFault, LockedArchiveOfTheSameNameIsLeftAndNoArchiveIsTouched) {
    const std::string folder = FolderOrSkip("VELLAMONT_TEST_FAULT_LOCKED_DIR");
    SKIP_WITHOUT(folder);
    std::vector<std::string> names;
    for (const DirectoryEntry& entry : ListDirectory(folder, "*.zip")) names.push_back(entry.name);
    ASSERT_FALSE(names.empty());
    Account("dump", folder);
    const BackupReport report = RunBackup(nullptr);
    EXPECT_EQ(report.status, BackupStatus::AlreadyThere);
    EXPECT_EQ(LastError(), "");
    std::vector<std::string> after;
    for (const DirectoryEntry& entry : ListDirectory(folder, "*.zip")) after.push_back(entry.name);
    EXPECT_EQ(after, names);  // the driver compares the bytes once the locks are gone
    ASSERT_TRUE(TakeBusy());
    ReleaseBusy();
}

// Windows-1250 bytes of the Czech letters used below, with their UTF-16
// values, so that the folders can be made under both builds.
const std::map<unsigned char, wchar_t> kCzechLetters = {
    {0xE1, L'\u00E1'}, {0xE8, L'\u010D'}, {0xED, L'\u00ED'}, {0xF8, L'\u0159'},
    {0x9E, L'\u017E'}, {0x9A, L'\u0161'}, {0xEC, L'\u011B'}, {0xF9, L'\u016F'},
};

std::wstring Wide(const std::string& text) {
    std::wstring wide;
    for (unsigned char c : text) wide += c < 0x80 ? static_cast<wchar_t>(c) : kCzechLetters.at(c);
    return wide;
}

void MakeFolders(const std::string& path) {
    if (kPathDelimiter == '\\')
        std::filesystem::create_directories(std::filesystem::path(Wide(path)));
    else
        std::filesystem::create_directories(std::filesystem::path(path));
}

// A folder under base of exactly `length` characters, made of components
// with spaces and Czech letters.
std::string OddFolder(const std::string& base, size_t length) {
    const std::string piece = "Z\xE1loha datab\xE1ze \xE8\xED\x9Ala \xF8\xEC\x9E\xF9";  // Záloha databáze čísla řěžů
    std::string folder = base;
    while (folder.size() < length) {
        const size_t room = length - folder.size() - 1;
        if (room == 0) {
            folder += 'x';
            break;
        }
        folder += kPathDelimiter + piece.substr(0, std::min(room, piece.size()));
    }
    // No component may end in a space (Windows drops it).
    for (size_t i = 0; i + 1 < folder.size(); ++i)
        if (folder[i] == ' ' && folder[i + 1] == kPathDelimiter) folder[i] = '_';
    if (folder.back() == ' ') folder.back() = '_';
    return folder;
}

TEST_F(BackupFault, OddFolderNamesHoldTheArchive) {
    const std::string base = FolderOrSkip("VELLAMONT_TEST_FAULT_WIDE_DIR");
    SKIP_WITHOUT(base);
    const std::vector<std::string> folders = {
        Join(base, "se mezerami"),
        Join(base, "\xE8\x65sk\xE1 p\xEDsmena \xF8\x9E\xF9"),  // česká písmena řžů
        OddFolder(Join(base, "dlouha"), 250),
    };
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        ASSERT_LE(folder.size(), 250u);
        MakeFolders(folder);
        ASSERT_TRUE(DirectoryExists(folder));
        Account("dump", folder);
        // The stored setting keeps every character of a 250-character folder.
        EXPECT_EQ(CurrentSettings()->BackupDir, folder);
        StoreLastError("");
        RunBackup();
        EXPECT_EQ(LastError(), "");
        const auto archives = Archives(folder);
        ASSERT_EQ(archives.size(), 1u);
        const std::string& bytes = archives.begin()->second;
        EXPECT_EQ(bytes.substr(0, 4), "PK\x03\x04");
        EXPECT_EQ(bytes.substr(30, 10), kBackupEntryName);
    }
}

TEST_F(BackupFault, ServiceAddressOfOddTextIsReachedWithItsPathEncoded) {
    const std::string url = Env("VELLAMONT_TEST_FAULT_URL");
    // The driver's server answers day count 3 with the request target, as
    // received, in the first reminder text.
    std::string address = url + "/echo/\xE8\xED\x9Ala a";  // čísla a
    if (address.size() > 40) GTEST_SKIP() << "port too long for the 40-character address";
    while (address.size() < 40) address += 'x';
    Settings s;
    s.ServiceUrl = address;
    s.UserName = "tester";
    s.Password = "heslo";
    s.ShowTexts = true;
    PutSettings(s);
    EXPECT_EQ(CurrentSettings()->ServiceUrl, address);
    EXPECT_EQ(QueryService(AccessFromSettings(*CurrentSettings())), 3);
    const std::string path = address.substr(address.find('/', 7));
    std::string encoded;
    for (unsigned char c : path + "/servis.php") {
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", c);
        encoded += (c == ' ' || c >= 0x80) ? std::string(escaped) : std::string(1, static_cast<char>(c));
    }
    EXPECT_EQ(GetPollOutcome().NearText, "\xB7 " + encoded);
}

}  // namespace
}  // namespace vellamont
