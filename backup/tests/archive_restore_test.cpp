// The restore of a backup's dump: archives of ours and of Info-ZIP and 7-Zip
// give the dump byte for byte; a wrong password, a cut or damaged archive, a
// cancel and a failed write leave nothing in the target folder; an existing
// file is replaced only when asked.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "backup/archive_restore.h"
#include "backup/archive_restore_text.h"
#include "backup/tests/crafted_archives.h"
#include "backup/tests/stream_fixtures.h"
#include "backup/tests/zip_test_support.h"
#include "common/errors.h"
#include "platform/files.h"
#include "resources/texts.h"

namespace vellamont {
namespace {

using namespace stream_fixtures;
using test_support::ReadFileBytes;
using test_support::ScratchFolder;
using test_support::SqlDump;
using test_support::WriteFileBytes;

constexpr char kPassword[] = "heslo";

std::string Flipped(std::string zip, size_t at) {
    zip[at] = static_cast<char>(zip[at] ^ 0x20);
    return zip;
}

// An archive in a folder of its own, restored into another folder that
// holds nothing else, so whatever the restore leaves there shows.
struct RestoreScene {
    ScratchFolder archives;
    ScratchFolder target;
    std::string archivePath;
    std::string dumpPath;

    explicit RestoreScene(const std::string& zip) {
        archivePath = archives.File("261218_060000.zip");
        WriteFileBytes(archivePath, zip);
        dumpPath = RestoredDumpPath(target.Path(), "261218_060000.zip");
    }
    ArchiveRestoreResult Restore(const std::string& password, RestoreTarget how = RestoreTarget::KeepExisting,
                                 const ArchiveCheckProgress& progress = nullptr) const {
        return RestoreArchiveFile(archivePath, password, dumpPath, how, progress);
    }
};

TEST(ArchiveRestore, GivesTheDumpByteForByteFromEveryWriterItAccepts) {
    const std::string sql = SqlDump(300000);
    struct Case {
        const char* what;
        std::string zip;  // empty: the tool that makes it is missing
        std::string password;
        std::string dump;
    };
    const std::string random = RandomBytes(70000, 5);
    const std::vector<Case> cases = {
        {"ours, ZipCrypto", ArchiveOf(sql, kPassword, {65536}), kPassword, sql},
        {"ours, AES-256", ArchiveOf(sql, kPassword, {65536}, ZipEncryption::Aes256), kPassword, sql},
        {"ours, no password", ArchiveOf(sql, "", {65536}), "", sql},
        {"ours, stored random bytes", ArchiveOf(random, kPassword, {65536}), kPassword, random},
        {"ours, AES-256, stored", ArchiveOf(random, kPassword, {65536}, ZipEncryption::Aes256), kPassword, random},
        {"ours, empty dump", ArchiveOf("", kPassword, {65536}), kPassword, ""},
        {"Info-ZIP zip -P", crafted::ToolArchive("zip -q -P heslo a.zip zaloha.sql", "zip", sql), kPassword, sql},
        {"7-Zip ZipCrypto", crafted::ToolArchive("7zz a -tzip -pheslo -mem=ZipCrypto a.zip zaloha.sql", "7zz", sql),
         kPassword, sql},
        {"7-Zip AES-256", crafted::ToolArchive("7zz a -tzip -pheslo -mem=AES256 a.zip zaloha.sql", "7zz", sql),
         kPassword, sql},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.zip.empty()) {
            std::printf("%s: the tool is missing, not tried\n", c.what);
            continue;
        }
        RestoreScene scene(c.zip);
        const ArchiveRestoreResult r = scene.Restore(c.password);
        EXPECT_EQ(r.outcome, RestoreOutcome::Restored) << r.detail;
        EXPECT_EQ(r.bytes, c.dump.size());
        EXPECT_TRUE(ReadFileBytes(scene.dumpPath) == c.dump) << "the dump differs";
        EXPECT_EQ(scene.target.Count(), 1u) << "something beside the dump";
        EXPECT_EQ(ReadFileBytes(scene.archivePath), c.zip) << "the archive changed";
    }
}

TEST(ArchiveRestore, WrongPasswordCutOrDamagedArchiveLeavesNothing) {
    const std::string sql = SqlDump(300000);
    const std::string pkware = ArchiveOf(sql, kPassword, {65536});
    const std::string aes = ArchiveOf(sql, kPassword, {65536}, ZipEncryption::Aes256);
    const std::string stored = ArchiveOf(RandomBytes(200000, 3), kPassword, {65536});
    struct Case {
        const char* what;
        std::string zip;
        std::string password;
        ArchiveDamage expected;
    };
    const std::vector<Case> cases = {
        {"ZipCrypto, wrong password", pkware, "jine heslo", ArchiveDamage::WrongPassword},
        {"AES-256, wrong password", aes, "jine heslo", ArchiveDamage::WrongPassword},
        {"no password given", pkware, "", ArchiveDamage::WrongPassword},
        {"cut in the data", pkware.substr(0, pkware.size() / 2), kPassword, ArchiveDamage::Cut},
        {"cut by one byte", aes.substr(0, aes.size() - 1), kPassword, ArchiveDamage::Cut},
        {"a byte of stored data changed", Flipped(stored, 100000), kPassword, ArchiveDamage::BadCrc},
        {"a byte of AES data changed", Flipped(aes, aes.size() / 2), kPassword, ArchiveDamage::BadAuthCode},
        {"a byte of the deflate data changed near its end", Flipped(pkware, pkware.size() - 200), kPassword,
         ArchiveDamage::BadData},
        {"not a ZIP file", std::string(5000, 'x'), kPassword, ArchiveDamage::Cut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RestoreScene scene(c.zip);
        const ArchiveRestoreResult r = scene.Restore(c.password);
        EXPECT_EQ(r.outcome, RestoreOutcome::Damaged) << r.detail;
        // A changed byte of deflate data breaks the stream or only its CRC.
        if (c.expected == ArchiveDamage::BadData)
            EXPECT_TRUE(r.damage == ArchiveDamage::BadData || r.damage == ArchiveDamage::BadCrc) << r.detail;
        else
            EXPECT_EQ(r.damage, c.expected) << r.detail;
        EXPECT_EQ(scene.target.Count(), 0u) << "the restore left a file";
    }
}

TEST(ArchiveRestore, MissingArchiveIsUnreadableAndLeavesNothing) {
    ScratchFolder target;
    const ArchiveRestoreResult r = RestoreArchiveFile(target.File("nic.zip"), kPassword,
                                                      target.File("nic.sql"), RestoreTarget::KeepExisting);
    EXPECT_EQ(r.outcome, RestoreOutcome::Damaged);
    EXPECT_EQ(r.damage, ArchiveDamage::Unreadable);
    EXPECT_EQ(target.Count(), 0u);
}

TEST(ArchiveRestore, CancelAtAnyPointLeavesNothing) {
    const std::string sql = SqlDump(2 << 20);
    for (const ZipEncryption encryption : {ZipEncryption::ZipCrypto, ZipEncryption::Aes256}) {
        const std::string zip = ArchiveOf(sql, kPassword, {65536}, encryption);
        int calls = 0;
        {
            MemoryStream archive(zip);
            MemoryStream out;
            RestoreArchive(archive, kPassword, out, [&](uint64_t, uint64_t) { return ++calls > 0; });
        }
        ASSERT_GT(calls, 4);
        // At the first call, in the middle of the data, and at the last call,
        // when every byte is written and only the verdict is left.
        for (const int cancelAt : {1, calls / 2, calls}) {
            SCOPED_TRACE(std::to_string(cancelAt) + " of " + std::to_string(calls));
            RestoreScene scene(zip);
            int call = 0;
            const ArchiveRestoreResult r = scene.Restore(kPassword, RestoreTarget::KeepExisting,
                                                         [&](uint64_t, uint64_t) { return ++call < cancelAt; });
            EXPECT_EQ(r.outcome, RestoreOutcome::Cancelled) << r.detail;
            EXPECT_EQ(scene.target.Count(), 0u) << "the cancelled restore left a file";
        }
    }
}

TEST(ArchiveRestore, ExistingTargetIsReplacedOnlyWhenAsked) {
    const std::string sql = SqlDump(100000);
    RestoreScene scene(ArchiveOf(sql, kPassword, {65536}, ZipEncryption::Aes256));
    WriteFileBytes(scene.dumpPath, "operator's own file");

    ArchiveRestoreResult r = scene.Restore(kPassword);
    EXPECT_EQ(r.outcome, RestoreOutcome::TargetExists);
    EXPECT_EQ(ReadFileBytes(scene.dumpPath), "operator's own file");
    EXPECT_EQ(scene.target.Count(), 1u);

    r = scene.Restore(kPassword, RestoreTarget::Replace);
    EXPECT_EQ(r.outcome, RestoreOutcome::Restored) << r.detail;
    EXPECT_TRUE(ReadFileBytes(scene.dumpPath) == sql);
    EXPECT_EQ(scene.target.Count(), 1u);
}

TEST(ArchiveRestore, ReplacingWithADamagedArchiveKeepsTheExistingFile) {
    const std::string zip = ArchiveOf(SqlDump(100000), kPassword, {65536});
    RestoreScene scene(zip.substr(0, zip.size() - 30));
    WriteFileBytes(scene.dumpPath, "the dump of yesterday");
    const ArchiveRestoreResult r = scene.Restore(kPassword, RestoreTarget::Replace);
    EXPECT_EQ(r.outcome, RestoreOutcome::Damaged);
    EXPECT_EQ(ReadFileBytes(scene.dumpPath), "the dump of yesterday");
    EXPECT_EQ(scene.target.Count(), 1u);
}

TEST(ArchiveRestore, FilesNamedLikeItsTemporaryFileAreLeftAlone) {
    const std::string sql = SqlDump(100000);
    RestoreScene scene(ArchiveOf(sql, kPassword, {65536}));
    WriteFileBytes(scene.dumpPath + ".part", "kept");
    WriteFileBytes(scene.dumpPath + ".1.part", "kept too");
    const ArchiveRestoreResult r = scene.Restore(kPassword);
    EXPECT_EQ(r.outcome, RestoreOutcome::Restored) << r.detail;
    EXPECT_TRUE(ReadFileBytes(scene.dumpPath) == sql);
    EXPECT_EQ(ReadFileBytes(scene.dumpPath + ".part"), "kept");
    EXPECT_EQ(ReadFileBytes(scene.dumpPath + ".1.part"), "kept too");
    EXPECT_EQ(scene.target.Count(), 3u);
}

TEST(ArchiveRestore, TargetFolderThatIsNotThereCannotBeWritten) {
    RestoreScene scene(ArchiveOf(SqlDump(1000), kPassword, {65536}));
    const std::string missing = scene.target.File("neni") + kPathDelimiter + "261218_060000.sql";
    const ArchiveRestoreResult r =
        RestoreArchiveFile(scene.archivePath, kPassword, missing, RestoreTarget::KeepExisting);
    EXPECT_EQ(r.outcome, RestoreOutcome::CannotCreate);
    EXPECT_EQ(scene.target.Count(), 0u);
}

// A stream that takes `room` bytes and then fails as a full disk does.
class FullDisk final : public Stream {
public:
    explicit FullDisk(uint64_t room) : room_(room) {}
    size_t Read(void*, size_t) override { return 0; }
    void Write(const void*, size_t count) override {
        if (count > room_) throw StreamError("Stream write error");
        room_ -= count;
        written_ += count;
    }
    uint64_t Size() const override { return written_; }
    uint64_t Position() const override { return written_; }
    void Seek(uint64_t) override {}
    void SetSize(uint64_t) override {}

private:
    uint64_t room_;
    uint64_t written_ = 0;
};

TEST(ArchiveRestore, FailedWriteIsAWriteFailureNotADamagedArchive) {
    const std::string sql = SqlDump(300000);
    for (const uint64_t room : {uint64_t{0}, uint64_t{100000}}) {
        MemoryStream archive(ArchiveOf(sql, kPassword, {65536}, ZipEncryption::Aes256));
        FullDisk out(room);
        const ArchiveRestoreResult r = RestoreArchive(archive, kPassword, out);
        EXPECT_EQ(r.outcome, RestoreOutcome::WriteFailed) << room;
        EXPECT_EQ(r.detail, "Stream write error");
    }
}

TEST(ArchiveRestore, OnlyTheBackupEntryReachesTheOutput) {
    const std::string sql = SqlDump(50000);
    MemoryStream archive(crafted::Archive({crafted::Deflated("poznamky.txt", "jine"), crafted::Deflated("zaloha.sql", sql)}));
    MemoryStream out;
    const ArchiveRestoreResult r = RestoreArchive(archive, "", out);
    EXPECT_EQ(r.outcome, RestoreOutcome::Restored) << r.detail;
    EXPECT_TRUE(out.Bytes() == sql);
}

TEST(ArchiveRestore, DumpIsNamedAfterTheArchive) {
    const std::string d(1, kPathDelimiter);
    const struct {
        std::string folder, archive, expected;
    } cases[] = {
        {"C:" + d + "Dokumenty", "261218_060000.zip", "C:" + d + "Dokumenty" + d + "261218_060000.sql"},
        {"C:" + d, "261218_060000.ZIP", "C:" + d + "261218_060000.sql"},
        {"/srv", "261218_060000.zip", "/srv" + d + "261218_060000.sql"},
    };
    for (const auto& c : cases) EXPECT_EQ(RestoredDumpPath(c.folder, c.archive), c.expected);
}

TEST(ArchiveRestore, EachOutcomeHasItsWords) {
    const std::string failed = kTxtArchivesRestoreFailed;
    const std::string path = "C:\\Dokumenty\\261218_060000.sql";
    const struct {
        RestoreOutcome outcome;
        ArchiveDamage damage;
        std::string expected;
    } cases[] = {
        {RestoreOutcome::Restored, ArchiveDamage::None, kTxtArchivesRestored + path},
        {RestoreOutcome::Cancelled, ArchiveDamage::None, kTxtArchivesRestoreStopped},
        {RestoreOutcome::Damaged, ArchiveDamage::WrongPassword, failed + kTxtCheckWrongPassword},
        {RestoreOutcome::Damaged, ArchiveDamage::Cut, failed + kTxtCheckDamaged + kTxtCheckCut},
        {RestoreOutcome::Damaged, ArchiveDamage::BadAuthCode, failed + kTxtCheckDamaged + kTxtCheckBadAuthCode},
        {RestoreOutcome::TargetExists, ArchiveDamage::None, failed + kTxtRestoreTargetExists},
        {RestoreOutcome::CannotCreate, ArchiveDamage::None, failed + kTxtRestoreCannotCreate},
        {RestoreOutcome::WriteFailed, ArchiveDamage::None, failed + kTxtRestoreWriteFailed},
    };
    for (const auto& c : cases) {
        ArchiveRestoreResult r;
        r.outcome = c.outcome;
        r.damage = c.damage;
        EXPECT_EQ(RestoreOutcomeText(r, path), c.expected);
    }
}

TEST(ArchiveRestore, LongPathsAreShortenedInTheMiddle) {
    const struct {
        std::string path;
        size_t most;
        std::string expected;
    } cases[] = {
        {"C:\\Dokumenty\\261218_060000.sql", 55, "C:\\Dokumenty\\261218_060000.sql"},
        {"C:\\users\\root\\Temp\\vm-zip-40879284003146382642\\261218_010000.sql", 55,
         "C:\\" + std::string(kTxtPathEllipsis) + "\\Temp\\vm-zip-40879284003146382642\\261218_010000.sql"},
        {"C:\\a\\b\\c\\d\\e\\f\\g\\h\\i\\261218_010000.sql", 24, "C:\\" + std::string(kTxtPathEllipsis) + "\\i\\261218_010000.sql"},
        // A name longer than the room is shown whole.
        {"C:\\Dokumenty\\velmi_dlouhy_nazev_souboru.sql", 10, "C:\\" + std::string(kTxtPathEllipsis) + "\\velmi_dlouhy_nazev_souboru.sql"},
        {"/home/operator/zalohy/261218_060000.sql", 30, "/ho" + std::string(kTxtPathEllipsis) + "/zalohy/261218_060000.sql"},
    };
    for (const auto& c : cases) EXPECT_EQ(ShortenedPath(c.path, c.most), c.expected) << c.path;
}

}  // namespace
}  // namespace vellamont
