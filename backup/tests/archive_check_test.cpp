// The archive check over archives the backup writes: good ones of every
// layout pass, and each kind of damage is told as what it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "backup/archive_check.h"
#include "backup/archive_check_text.h"
#include "backup/tests/crafted_archives.h"
#include "backup/tests/stream_fixtures.h"
#include "backup/tests/zip_test_support.h"
#include "resources/texts.h"

namespace vellamont {
namespace {

using namespace stream_fixtures;
using test_support::Le16;
using test_support::Le32;
using test_support::ScratchFolder;
using test_support::SqlDump;

std::string Archive(const std::string& data, const std::string& password, bool removable = false) {
    return ArchiveOf(data, password, {65536}, ZipEncryption::ZipCrypto, removable);
}

// Where the central directory starts, from the 32-bit end record.
size_t DirectoryOffset(const std::string& zip) { return Le32(zip, zip.size() - 22 + 16); }

TEST(ArchiveCheck, PassesEveryLayoutTheBackupWrites) {
    struct Case {
        const char* what;
        std::string data;
        std::string password;
        bool removable;
        uint64_t zip64Threshold;
    };
    const std::vector<Case> cases = {
        {"empty", "", "heslo", false, 0xFFFFFFFFu},
        {"one byte", "x", "heslo", false, 0xFFFFFFFFu},
        {"stored random bytes", RandomBytes(70000, 5), "heslo", false, 0xFFFFFFFFu},
        {"deflated SQL", SqlDump(300000), "heslo", false, 0xFFFFFFFFu},
        {"without a password", SqlDump(50000), "", false, 0xFFFFFFFFu},
        {"on a removable drive", SqlDump(50000), "heslo", true, 0xFFFFFFFFu},
        {"ZIP64", SqlDump(50000), "heslo", false, 1000},
        {"ZIP64 stored", RandomBytes(5000, 9), "heslo", false, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetZip64ThresholdForTests(c.zip64Threshold);
        const std::string zip = Archive(c.data, c.password, c.removable);
        SetZip64ThresholdForTests(0xFFFFFFFFu);
        const ArchiveCheckResult r = CheckBytes(zip, c.password);
        EXPECT_EQ(r.damage, ArchiveDamage::None) << r.detail;
        EXPECT_EQ(r.entries, 1u);
        EXPECT_EQ(r.plainBytes, c.data.size());
    }
}

TEST(ArchiveCheck, TellsEachDamageForWhatItIs) {
    const std::string sql = SqlDump(200000);
    const std::string good = Archive(sql, "heslo");
    const std::string stored = Archive(RandomBytes(20000, 4), "heslo");
    const size_t directory = DirectoryOffset(good);
    auto changed = [](std::string zip, size_t at, char value) {
        zip[at] = value;
        return zip;
    };
    auto flipped = [](std::string zip, size_t at) {
        zip[at] = static_cast<char>(zip[at] ^ 0x20);
        return zip;
    };
    struct Case {
        const char* what;
        std::string zip;
        std::string password;
        std::vector<ArchiveDamage> expected;  // any of these
    };
    const std::vector<Case> cases = {
        {"wrong password", good, "Heslo", {ArchiveDamage::WrongPassword}},
        {"no password for an enciphered entry", good, "", {ArchiveDamage::WrongPassword}},
        {"cut by one byte", good.substr(0, good.size() - 1), "heslo", {ArchiveDamage::Cut}},
        {"cut in the data", good.substr(0, good.size() / 2), "heslo", {ArchiveDamage::Cut}},
        {"only the local header", good.substr(0, 40), "heslo", {ArchiveDamage::Cut}},
        {"empty file", "", "heslo", {ArchiveDamage::Cut}},
        {"flipped byte in deflated data", flipped(good, good.size() / 3), "heslo",
         {ArchiveDamage::BadData, ArchiveDamage::BadCrc}},
        {"flipped byte in stored data", flipped(stored, 10000), "heslo", {ArchiveDamage::BadCrc}},
        {"flipped byte in the central name", flipped(good, directory + 46), "heslo", {ArchiveDamage::HeadersDisagree}},
        {"local header's time changed", flipped(good, 10), "heslo", {ArchiveDamage::HeadersDisagree}},
        {"central CRC changed", flipped(good, directory + 16), "heslo", {ArchiveDamage::HeadersDisagree}},
        {"end record's directory offset changed", changed(good, good.size() - 22 + 16, '\x01'), "heslo",
         {ArchiveDamage::HeadersDisagree}},
        {"local signature broken", changed(good, 0, 'X'), "heslo", {ArchiveDamage::HeadersDisagree}},
    };
    for (const Case& c : cases) {
        const ArchiveCheckResult r = CheckBytes(c.zip, c.password);
        bool matched = false;
        for (ArchiveDamage d : c.expected) matched = matched || r.damage == d;
        EXPECT_TRUE(matched) << c.what << ": got " << static_cast<int>(r.damage) << " (" << r.detail << ")";
    }
}

TEST(ArchiveCheck, ReportsProgressAndStopsWhenCancelled) {
    const std::string zip = Archive(RandomBytes(2 << 20, 6), "heslo");
    std::vector<uint64_t> seen;
    const ArchiveCheckResult whole = CheckBytes(zip, "heslo", [&](uint64_t done, uint64_t total) {
        EXPECT_EQ(total, zip.size());
        seen.push_back(done);
        return true;
    });
    EXPECT_EQ(whole.damage, ArchiveDamage::None) << whole.detail;
    ASSERT_GE(seen.size(), 2u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), zip.size());
    // The reports follow the data, not the end records read first.
    EXPECT_EQ(seen.front(), 0u);
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                            [&](uint64_t done) { return done > zip.size() / 4 && done < zip.size() * 3 / 4; }))
        << "no report from the middle of the data";

    int calls = 0;
    const ArchiveCheckResult cancelled = CheckBytes(zip, "heslo", [&](uint64_t, uint64_t) { return ++calls < 2; });
    EXPECT_EQ(cancelled.damage, ArchiveDamage::Cancelled);
    EXPECT_EQ(calls, 2);
}

TEST(ArchiveCheck, ReadsTheFileWithoutChangingIt) {
    ScratchFolder folder;
    const std::string path = folder.File("a.zip");
    const std::string zip = Archive(SqlDump(10000), "heslo");
    test_support::WriteFileBytes(path, zip);
    EXPECT_EQ(CheckArchiveFile(path, "heslo").damage, ArchiveDamage::None);
    EXPECT_EQ(test_support::ReadFileBytes(path), zip);
    EXPECT_EQ(CheckArchiveFile(folder.File("missing.zip"), "heslo").damage, ArchiveDamage::Unreadable);
}

// Each crafted file gets its own verdict, within the inflated bytes its
// records allow, and a cancel after the first progress call is honoured at
// once. The times are printed, not judged: the bound is a hang guard.
TEST(ArchiveCheck, JudgesEachCraftedFileAndStopsWhenCancelled) {
    using Clock = std::chrono::steady_clock;
    for (const crafted::Case& c : crafted::Cases()) {
        SCOPED_TRACE(c.what);
        if (c.zip.empty()) {
            std::printf("%-40s skipped: its tool is missing\n", c.what.c_str());
            continue;
        }
        const auto started = Clock::now();
        const ArchiveCheckResult r = CheckBytes(c.zip, c.password);
        const double took = std::chrono::duration<double>(Clock::now() - started).count();
        EXPECT_EQ(r.damage, c.expected) << "got " << static_cast<int>(r.damage) << " (" << r.detail << ")";
        EXPECT_LE(r.inflatedBytes, c.mostInflated);
        if (c.expected == ArchiveDamage::None) {
            EXPECT_EQ(r.plainBytes, c.mostInflated);
        }

        Clock::time_point firstCall;
        int calls = 0;
        const ArchiveCheckResult cancelled = CheckBytes(c.zip, c.password, [&](uint64_t, uint64_t) {
            if (++calls == 1) firstCall = Clock::now();
            return calls < 2;
        });
        const double honoured = std::chrono::duration<double>(Clock::now() - firstCall).count();
        // A file judged before the second call ends with its verdict.
        EXPECT_TRUE(cancelled.damage == ArchiveDamage::Cancelled || (calls == 1 && cancelled.damage == c.expected))
            << static_cast<int>(cancelled.damage);
        EXPECT_LT(honoured, 5.0);
        std::printf("%-40s %-16s %10llu bytes inflated, %.3f s; cancel honoured in %.4f s\n", c.what.c_str(),
                    r.detail.empty() ? "good" : r.detail.substr(0, 16).c_str(),
                    static_cast<unsigned long long>(r.inflatedBytes), took, honoured);
    }
}

TEST(ArchiveCheck, EveryVerdictHasItsOwnWordsAndOnlyAGoodOneSaysGood) {
    const std::vector<ArchiveDamage> all = {
        ArchiveDamage::None,      ArchiveDamage::WrongPassword, ArchiveDamage::Cut,
        ArchiveDamage::HeadersDisagree, ArchiveDamage::BadData, ArchiveDamage::BadCrc,
        ArchiveDamage::BadAuthCode, ArchiveDamage::Unsupported, ArchiveDamage::Unreadable,
        ArchiveDamage::Cancelled, ArchiveDamage::NotABackup,  ArchiveDamage::PlainEntry,
        ArchiveDamage::TooManyEntries, ArchiveDamage::Changed,
    };
    std::vector<std::string> seen;
    for (ArchiveDamage d : all) {
        const std::string text = ArchiveCheckText(d);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), text), 0) << text;
        seen.push_back(text);
        if (d != ArchiveDamage::None) {
            EXPECT_EQ(text.find(kTxtCheckGood), std::string::npos) << text;
        }
    }
    // A file that is not a protected backup is not called damaged: nothing in
    // it was broken.
    const std::string damaged = kTxtCheckDamaged;
    for (ArchiveDamage d : {ArchiveDamage::NotABackup, ArchiveDamage::PlainEntry, ArchiveDamage::TooManyEntries})
        EXPECT_NE(ArchiveCheckText(d).compare(0, damaged.size(), damaged), 0);
    EXPECT_EQ(ArchiveCheckText(ArchiveDamage::PlainEntry), kTxtCheckPlainEntry);
}

// The backup run renames a damaged archive while the archives window may
// hold it open for a check.
TEST(ArchiveCheck, LetsOthersRenameAndDeleteTheFileItReads) {
    ScratchFolder folder;
    const std::string path = folder.File("a.zip");
    test_support::WriteFileBytes(path, Archive(RandomBytes(3 << 20, 2), "heslo"));
    bool renamed = false, removed = false;
    int calls = 0;
    const ArchiveCheckResult r = CheckArchiveFile(path, "heslo", [&](uint64_t, uint64_t) {
        if (++calls == 2) {
            renamed = RenameNoReplace(path, path + ".damaged");
            removed = RemoveFile(path + ".damaged");
        }
        return true;
    });
    EXPECT_TRUE(renamed);
    EXPECT_TRUE(removed);
    EXPECT_EQ(r.damage, ArchiveDamage::None) << r.detail;
}

}  // namespace
}  // namespace vellamont
