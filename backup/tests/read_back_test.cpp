// The read-back after a run: the writer's digest of the bytes it wrote, the
// byte-for-byte comparison of the file read back, the rename of a damaged
// archive with its tries, and a damaged archive that kept its name, which
// never counts (the pruning, the last good backup, the stored list).
#include "backup/read_back.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "backup/backup_run.h"
#include "backup/backup_state.h"
#include "backup/tests/backup_fixtures.h"
#include "backup/tests/stream_fixtures.h"
#include "backup/uncounted_archives.h"
#include "backup/zip_records.h"
#include "resources/texts.h"
#include "settings/settings_store.h"

namespace vellamont {
namespace {

// A clock later than every archive name of these tests, so that none of them
// is dated in the future.
constexpr LocalDateTime kLaterThanEveryName{2099, 1, 1, 0, 0, 0, 0};

using namespace stream_fixtures;
using backup_fixtures::FillFolder;
using backup_fixtures::Names;
using backup_fixtures::OldArchiveNames;
using test_support::ReadFileBytes;
using test_support::ScratchFolder;
using test_support::SqlDump;
using test_support::WriteFileBytes;
namespace fs = std::filesystem;

// Streams the dump's gzip member through the pipeline into `path` as a run
// does (the completed file renamed into place) and returns the writer's
// digest.
WrittenDigest WriteArchive(const std::string& path, const std::string& data, const std::string& password,
                           ZipEncryption encryption = ZipEncryption::ZipCrypto) {
    ZipStreamWriter archive(path + ".part", path + ".stored.part", Spec(path, password, encryption),
                            CountingRandom());
    {
        BackupPipeline pipeline(archive, nullptr);
        const std::string member = test_support::Gzip(data);
        for (size_t at = 0; at < member.size(); at += 5000)
            pipeline.Write(member.data() + at, std::min<size_t>(5000, member.size() - at));
        pipeline.Finish();
    }
    fs::rename(archive.CompletedPath(), path);
    archive.Release();
    return archive.Digest();
}

ArchiveDamage CompareBytes(const WrittenDigest& digest, const std::string& bytes, size_t piece = 4096) {
    WrittenDigestComparer comparer(digest);
    for (size_t at = 0; at < bytes.size(); at += piece)
        comparer.Take(reinterpret_cast<const uint8_t*>(bytes.data()) + at, std::min(piece, bytes.size() - at));
    std::string detail;
    return comparer.Verdict(detail);
}

// A digest that disagreed with the file would call every new archive damaged:
// each layout the writer makes (its stored rewrite, the removable marker,
// AES, ZIP64, the empty entry) is covered, and the pieces add up to the file.
TEST(WrittenDigest, MatchesTheFileForEveryLayoutTheWriterMakes) {
    struct Case {
        const char* what;
        std::string data;
        ZipEncryption encryption;
        bool removable;
        uint64_t zip64From;
    };
    const std::vector<Case> cases = {
        {"empty", "", ZipEncryption::ZipCrypto, false, 0},
        {"ten digits, stored", "0123456789", ZipEncryption::ZipCrypto, false, 0},
        {"SQL, deflated", SqlDump(300000), ZipEncryption::ZipCrypto, false, 0},
        {"random, rewritten stored", RandomBytes(200000, 7), ZipEncryption::ZipCrypto, false, 0},
        {"SQL on a removable drive", SqlDump(100000), ZipEncryption::ZipCrypto, true, 0},
        {"SQL, AES", SqlDump(300000), ZipEncryption::Aes256, false, 0},
        {"random, AES, rewritten stored", RandomBytes(100000, 9), ZipEncryption::Aes256, false, 0},
        {"SQL past a low ZIP64 threshold", SqlDump(300000), ZipEncryption::ZipCrypto, false, 1000},
    };
    for (const Case& c : cases) {
        for (const char* password : {"", "heslo"}) {
            SCOPED_TRACE(std::string(c.what) + (*password ? " with a password" : " without one"));
            ScratchFolder folder;
            if (c.removable) DeclareRemovablePrefix(folder.Path());
            const uint64_t threshold = Zip64Threshold();
            if (c.zip64From) SetZip64ThresholdForTests(c.zip64From);
            const std::string path = folder.File("240315_143759.zip");
            const WrittenDigest digest = WriteArchive(path, c.data, password, c.encryption);
            SetZip64ThresholdForTests(threshold);
            ClearRemovablePrefixes();
            const std::string bytes = ReadFileBytes(path);
            EXPECT_EQ(digest.Size(), bytes.size());
            EXPECT_EQ(CompareBytes(digest, bytes), ArchiveDamage::None);
            EXPECT_EQ(CompareBytes(digest, bytes, 1), ArchiveDamage::None) << "byte by byte";
            EXPECT_EQ(ReadBackWritten(path, digest).damage, ArchiveDamage::None);
        }
    }
}

// Every change between the writer and the disk shows: in the headers, the
// data or the records after it, a file cut short or grown.
TEST(ReadBack, FindsEveryChangeMadeOnTheWay) {
    ScratchFolder folder;
    const std::string path = folder.File("240315_143759.zip");
    const WrittenDigest digest = WriteArchive(path, SqlDump(400000), "heslo");
    const std::string good = ReadFileBytes(path);
    ASSERT_EQ(digest.pieces.size(), 3u);
    const size_t dataStart = static_cast<size_t>(digest.pieces[0].length);
    struct Case {
        const char* what;
        std::function<void(std::string&)> change;
        ArchiveDamage expected;
    };
    const std::vector<Case> cases = {
        {"nothing", [](std::string&) {}, ArchiveDamage::None},
        {"a bit of the local header", [](std::string& b) { b[14] ^= 0x01; }, ArchiveDamage::Changed},
        {"the first data byte", [=](std::string& b) { b[dataStart] ^= 0x80; }, ArchiveDamage::Changed},
        {"a byte in the middle", [](std::string& b) { b[b.size() / 2] ^= 0x40; }, ArchiveDamage::Changed},
        {"a sector of zeros", [](std::string& b) { std::fill(b.begin() + 8192, b.begin() + 12288, '\0'); },
         ArchiveDamage::Changed},
        {"the last byte", [](std::string& b) { b.back() ^= 0x01; }, ArchiveDamage::Changed},
        {"the end cut off", [](std::string& b) { b.resize(b.size() - 30); }, ArchiveDamage::Cut},
        {"one byte short", [](std::string& b) { b.pop_back(); }, ArchiveDamage::Cut},
        {"a byte added", [](std::string& b) { b.push_back('x'); }, ArchiveDamage::Changed},
        {"empty", [](std::string& b) { b.clear(); }, ArchiveDamage::Cut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        c.change(bytes);
        WriteFileBytes(path, bytes);
        const ReadBackResult result = ReadBackWritten(path, digest);
        EXPECT_EQ(result.damage, c.expected) << result.detail;
        EXPECT_EQ(result.bytesRead, bytes.size());
        EXPECT_EQ(result.damage == ArchiveDamage::None, result.detail.empty()) << result.detail;
    }
}

TEST(ReadBack, AMissingFileIsUnreadableAndACancelStopsIt) {
    ScratchFolder folder;
    const std::string path = folder.File("240315_143759.zip");
    const WrittenDigest digest = WriteArchive(path, RandomBytes(3 << 20, 11), "heslo");  // stored: 3 MiB
    EXPECT_EQ(ReadBackWritten(folder.File("missing.zip"), digest).damage, ArchiveDamage::Unreadable);
    int calls = 0;
    const ReadBackResult stopped = ReadBackWritten(path, digest, [&calls](uint64_t, uint64_t) { return ++calls < 2; });
    EXPECT_EQ(stopped.damage, ArchiveDamage::Cancelled);
    EXPECT_LT(stopped.bytesRead, digest.Size());
    EXPECT_EQ(ReadBackWritten(path, digest, [](uint64_t, uint64_t) { return false; }).damage,
              ArchiveDamage::Cancelled);
}

// ---- The rename of a damaged archive, tried again ------------------------------

// A real refusal on every system: a non-empty folder stands where the
// damaged name goes, so the rename cannot replace it.
void BlockDamagedName(const std::string& path) {
    fs::create_directory(path + ".damaged");
    WriteFileBytes(path + ".damaged/inside", "x");
}

TEST(RenameDamaged, TriesAgainWhileRefusedAndStopsWhenTheFileGoes) {
    struct Case {
        const char* what;
        int clearAfterSleeps;   // the obstacle goes during that sleep (0: never)
        int removeAfterSleeps;  // the archive goes during that sleep (0: never)
        bool renamed;
        int sleeps;
    };
    const std::vector<Case> cases = {
        {"free at once", -1, 0, true, 0},
        {"free after two tries", 2, 0, true, 2},
        {"held for good", 0, 0, false, 3},
        {"deleted meanwhile", 0, 1, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        const std::string path = folder.File("240315_143759.zip");
        WriteFileBytes(path, "damaged");
        if (c.clearAfterSleeps >= 0) BlockDamagedName(path);
        int sleeps = 0;
        std::vector<unsigned> slept;
        std::string reason;
        const std::string renamed = RenameDamaged(path, {10, 20, 30}, [&](unsigned ms) {
            slept.push_back(ms);
            ++sleeps;
            if (sleeps == c.clearAfterSleeps) fs::remove_all(path + ".damaged");
            if (sleeps == c.removeAfterSleeps) fs::remove(path);
        }, reason);
        EXPECT_EQ(!renamed.empty(), c.renamed) << reason;
        EXPECT_EQ(sleeps, c.sleeps);
        if (c.renamed) {
            EXPECT_EQ(renamed, path + ".damaged");
            EXPECT_TRUE(fs::is_regular_file(renamed));
            EXPECT_FALSE(fs::exists(path));
        } else {
            EXPECT_FALSE(reason.empty());
        }
        if (sleeps == 3) {
            EXPECT_EQ(slept, (std::vector<unsigned>{10, 20, 30}));
        }
    }
}

// ---- Archives that do not count ------------------------------------------------

TEST(DamagedList, StoredFormKeepsEachPathOnceAndTheNewest) {
    struct Case {
        std::vector<std::string> paths;
        std::string stored;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{"C:\\Z\\240101_120000.zip"}, "C:\\Z\\240101_120000.zip"},
        {{"/z/a.zip", "/z/b.zip"}, "/z/a.zip\n/z/b.zip"},
        {{"C:\\Z\\a.zip", "c:\\z\\A.ZIP", ""}, "C:\\Z\\a.zip"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatDamagedList(c.paths), c.stored);
        EXPECT_EQ(FormatDamagedList(ParseDamagedList(c.stored)), c.stored);
    }
    EXPECT_EQ(ParseDamagedList("a\r\n\nb\n"), (std::vector<std::string>{"a", "b"}));
    std::vector<std::string> many;
    for (size_t i = 0; i < kMostRememberedDamaged + 5; ++i) many.push_back("/z/" + std::to_string(i));
    const std::vector<std::string> kept = ParseDamagedList(FormatDamagedList(many));
    ASSERT_EQ(kept.size(), kMostRememberedDamaged);
    EXPECT_EQ(kept.front(), "/z/5");
    EXPECT_EQ(kept.back(), many.back());
}

class UncountedTest : public backup_fixtures::BackupRunTest {
protected:
    void SetUp() override {
        BackupRunTest::SetUp();
        SaveOwnValue(kDamagedArchivesValueName, "");
        ReloadRememberedDamaged();
        SetDamagedRenameDelays({1, 1, 1});
    }
    void TearDown() override {
        SetReadBackHook(nullptr);
        SaveOwnValue(kDamagedArchivesValueName, "");
        ReloadRememberedDamaged();
        SetDamagedRenameDelays({250, 500, 1000, 1500, 2000});
        BackupRunTest::TearDown();
    }
};

// A damaged archive whose rename another program refuses keeps its name: the
// run fails with the operator told, the name is remembered (also after a new
// start), it is never the last good backup, never counted or deleted by the
// pruning; the next run renames it once it can and forgets it.
TEST_F(UncountedTest, ADamagedArchiveThatKeepsItsNameNeverCounts) {
    ScratchFolder folder;
    // 28 old names (not real dates) and one real backup before the new one.
    std::vector<std::string> old = OldArchiveNames(28);
    old.push_back("240101_120000.zip");
    FillFolder(folder, old);
    const std::string name = "981231_235959.zip";  // newer than every old one
    const std::string path = folder.File(name);
    Settings settings = backup_fixtures::OperatorAccount(backup_fixtures::ClosedUrl(), folder.Path());
    BackupReport written;
    written.status = BackupStatus::Done;
    written.archiveName = name;
    written.written = WriteArchive(path, SqlDump(100000), settings.Password);
    written.archiveSize = written.written.Size();
    MarkAwaitingReadBack(path);  // as WriteBackup leaves it
    BlockDamagedName(path);
    SetReadBackHook([](const std::string& p) {
        std::string bytes = ReadFileBytes(p);
        bytes[bytes.size() / 2] ^= 0x40;
        WriteFileBytes(p, bytes);
    });
    const BackupReport report = FinishBackup(written, settings, nullptr);
    SetReadBackHook(nullptr);

    EXPECT_EQ(report.status, BackupStatus::Failed);
    EXPECT_EQ(report.readBack, ArchiveDamage::Changed);
    EXPECT_TRUE(report.damagedName.empty());
    EXPECT_EQ(report.damagedKept, path);
    EXPECT_EQ(report.message.rfind(kTxtBackupReadBackFailed, 0), 0u) << report.message;
    EXPECT_NE(report.message.find(name), std::string::npos) << report.message;
    EXPECT_TRUE(fs::exists(path)) << "never deleted";
    EXPECT_NE(LoadOwnValue(kDamagedArchivesValueName).find(path), std::string::npos);

    // A new start reads the stored name back.
    ReloadRememberedDamaged();
    EXPECT_EQ(RememberedDamagedArchives(), std::vector<std::string>{path});

    // The last good backup is the newest of the others.
    const LocalDateTime now{2099, 12, 31, 23, 59, 59, 0};
    const BackupRecord record = ReconcileBackupRecord(BackupRecord(), LookAtBackupFolder(folder.Path()), now);
    EXPECT_TRUE(record.good);
    EXPECT_EQ(record.name, "240101_120000.zip");

    // 29 old ones, the damaged one and a new one: 30 counted, nothing pruned,
    // and with six more the six oldest go, never the damaged one.
    FillFolder(folder, {"981231_235958.zip"});
    EXPECT_TRUE(PruneBackups(folder.Path(), kLaterThanEveryName, "981231_235958.zip").empty());
    EXPECT_TRUE(fs::exists(folder.File(old[0]))) << "the damaged archive was counted";
    const std::vector<std::string> more = {"000101_000001.zip", "000101_000002.zip", "000101_000003.zip"};
    FillFolder(folder, more);
    PruneBackups(folder.Path(), kLaterThanEveryName, "981231_235958.zip");
    for (const std::string& gone : more) EXPECT_FALSE(fs::exists(folder.File(gone))) << gone;
    EXPECT_TRUE(fs::exists(folder.File(old[0])));
    EXPECT_TRUE(fs::exists(path));

    // The next run: still held, still remembered; then free, renamed and forgotten.
    DamagedRetryOutcome retry = RetryRememberedDamaged();
    EXPECT_EQ(retry.stillHeld, std::vector<std::string>{path});
    fs::remove_all(path + ".damaged");
    retry = RetryRememberedDamaged();
    ASSERT_EQ(retry.renamed.size(), 1u);
    EXPECT_EQ(retry.renamed[0].second, path + ".damaged");
    EXPECT_TRUE(RememberedDamagedArchives().empty());
    EXPECT_EQ(LoadOwnValue(kDamagedArchivesValueName), "");
    EXPECT_TRUE(fs::is_regular_file(path + ".damaged"));
}

TEST_F(UncountedTest, ARememberedArchiveDeletedByHandIsForgotten) {
    ScratchFolder folder;
    const std::string path = folder.File("240101_120000.zip");
    WriteFileBytes(path, "x");
    RememberDamagedArchive(path);
    EXPECT_TRUE(IsUncountedArchive(folder.Path(), "240101_120000.zip"));
    fs::remove(path);
    const DamagedRetryOutcome retry = RetryRememberedDamaged();
    EXPECT_EQ(retry.gone, std::vector<std::string>{path});
    EXPECT_FALSE(IsUncountedArchive(folder.Path(), "240101_120000.zip"));
}

// A damaged archive whose rename succeeds is renamed as before and nothing
// is remembered.
TEST_F(UncountedTest, ADamagedArchiveThatCanBeRenamedIsNotRemembered) {
    ScratchFolder folder;
    const std::string name = "240101_120000.zip";
    const std::string path = folder.File(name);
    Settings settings = backup_fixtures::OperatorAccount(backup_fixtures::ClosedUrl(), folder.Path());
    BackupReport written;
    written.status = BackupStatus::Done;
    written.archiveName = name;
    written.written = WriteArchive(path, SqlDump(50000), settings.Password);
    SetReadBackHook([](const std::string& p) { WriteFileBytes(p, ReadFileBytes(p) + "junk"); });
    const BackupReport report = FinishBackup(written, settings, nullptr);
    EXPECT_EQ(report.status, BackupStatus::Failed);
    EXPECT_EQ(report.damagedName, name + ".damaged");
    EXPECT_TRUE(report.damagedKept.empty());
    EXPECT_TRUE(RememberedDamagedArchives().empty());
    EXPECT_FALSE(fs::exists(path));
}

// While one run's new archive waits for its read-back, another run's pruning
// counts it as not yet good: it is neither counted nor deleted, even as the
// oldest name; once its read-back ends it counts again.
TEST_F(UncountedTest, AnArchiveAwaitingItsReadBackIsNeitherCountedNorPruned) {
    ScratchFolder folder;
    const std::string waiting = "000101_000000.zip";  // sorts first: the pruning's first pick
    const std::vector<std::string> old = OldArchiveNames(30);
    FillFolder(folder, old);
    FillFolder(folder, {waiting});
    MarkAwaitingReadBack(folder.File(waiting));
    FillFolder(folder, {"981231_235959.zip"});
    PruneBackups(folder.Path(), kLaterThanEveryName, "981231_235959.zip");
    EXPECT_TRUE(fs::exists(folder.File(waiting)));
    EXPECT_FALSE(fs::exists(folder.File(old[0])));
    EXPECT_TRUE(fs::exists(folder.File(old[1])));
    EXPECT_FALSE(LookAtBackupFolder(folder.Path()).entries.empty());
    for (const DirectoryEntry& entry : LookAtBackupFolder(folder.Path()).entries) EXPECT_NE(entry.name, waiting);
    EndAwaitingReadBack(folder.File(waiting));
    FillFolder(folder, {"981231_235960.zip"});
    PruneBackups(folder.Path(), kLaterThanEveryName, "981231_235960.zip");
    EXPECT_FALSE(fs::exists(folder.File(waiting))) << "once read back it counts, and is the oldest";
    EXPECT_EQ(Names(folder.Path()).size(), 30u);
}

}  // namespace
}  // namespace vellamont
