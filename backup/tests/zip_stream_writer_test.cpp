// ZipStreamWriter against TZipWriter: the same bytes for the same entry, the
// stored fallback without a second copy of the data, and the ZIP64 layout.
#include "backup/zip_stream_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "backup/tests/stream_fixtures.h"
#include "backup/tests/zip_test_support.h"
#include "backup/zip_writer/zip_writer.h"

namespace vellamont {
namespace {

using namespace stream_fixtures;
using test_support::Le16;
using test_support::Le32;
using test_support::RawInflate;
using test_support::ReadFileBytes;
using test_support::ScratchFolder;
using test_support::SqlDump;
using test_support::ZipDecipher;

std::string WithOldWriter(const std::string& path, const std::string& data, const std::string& password) {
    {
        TZipWriter writer;
        writer.Clock = [] { return kNow; };
        writer.Random = CountingRandom();
        writer.SetAutoSave(false);
        writer.SetFileName(path);
        writer.SetPassword(password);
        MemoryStream source(data);
        writer.AddEntry("zaloha.sql", source);
        writer.Save();
        writer.Close();
    }
    return ReadFileBytes(path);
}

TEST(ZipStreamWriter, GivesTheBytesTZipWriterGivesForTheSameEntry) {
    struct Case {
        const char* what;
        std::string data;
        bool removable;
    };
    const std::vector<Case> cases = {
        {"empty", "", false},
        {"one byte", "x", false},
        {"ten digits, stored", "0123456789", false},
        {"2 MiB of SQL", SqlDump(2 << 20), false},
        {"512 KiB of SQL", SqlDump(512 * 1024), false},
        {"random bytes, stored after deflate", RandomBytes(700000, 3), false},
        {"SQL on a removable drive", SqlDump(300000), true},
    };
    for (const Case& c : cases) {
        for (const char* password : {"", "heslo"}) {
            SCOPED_TRACE(std::string(c.what) + (*password ? " with a password" : " without a password"));
            ScratchFolder folder;
            if (c.removable) DeclareRemovablePrefix(folder.Path());
            const std::string expected = WithOldWriter(folder.File("old.zip"), c.data, password);
            const std::string streamed = WithPipeline(folder.File("new.zip"), c.data, password, {1, 7, 65536, 3000});
            ClearRemovablePrefixes();
            EXPECT_EQ(streamed.size(), expected.size());
            EXPECT_TRUE(streamed == expected) << "the archives differ";
            EXPECT_EQ(folder.Count(), 1u) << "the unreleased streamed archive or a spare file was left";
        }
    }
}

// The stored rule counted the 12-byte encryption header as deflate data: a
// dump whose deflate data was up to 12 bytes smaller was stored, and written
// a second time, for nothing. The header comes with either method.
TEST(ZipStreamWriter, StoredOnlyWhenTheDeflateDataItselfIsLargerThanTheDump) {
    // Dumps of 1,000 bytes, random but for a run of one letter at the end,
    // whose deflate data (level 6, as the member carries it) is just under
    // and just over the dump's size.
    std::string under;
    std::string over;
    for (size_t run = 0; run < 300 && (under.empty() || over.empty()); ++run) {
        const std::string data = RandomBytes(1000 - run, 5) + std::string(run, 'a');
        const size_t deflated = RawDeflate(data, 6).size();
        if (under.empty() && deflated >= 989 && deflated < 1000) under = data;
        if (over.empty() && deflated > 1000 && deflated <= 1011) over = data;
    }
    ASSERT_FALSE(under.empty());
    ASSERT_FALSE(over.empty());
    for (const char* password : {"heslo", ""}) {
        SCOPED_TRACE(*password ? "with a password" : "without a password");
        ScratchFolder folder;
        const std::string deflated = WithPipeline(folder.File("under.zip"), under, password, {65536});
        EXPECT_EQ(Le16(deflated, 8), 8) << RawDeflate(under, 6).size() << " bytes of deflate data were stored";
        const std::string stored = WithPipeline(folder.File("over.zip"), over, password, {65536});
        EXPECT_EQ(Le16(stored, 8), 0) << RawDeflate(over, 6).size() << " bytes of deflate data were kept";
    }
}

TEST(ZipStreamWriter, Zip64LayoutFromTheThresholdOn) {
    SetZip64ThresholdForTests(1000);
    ScratchFolder folder;
    const std::string data = SqlDump(50000);
    const std::string path = folder.File("big.zip");
    const std::string zip = WithPipeline(path, data, "heslo", {4096});
    SetZip64ThresholdForTests(0xFFFFFFFFu);

    // Local header: both 32-bit sizes marked, version 4.5, the ZIP64 field
    // with both sizes after the name.
    ASSERT_EQ(Le32(zip, 0), 0x04034B50u);
    EXPECT_EQ(Le16(zip, 4), 45);
    EXPECT_EQ(Le32(zip, 18), 0xFFFFFFFFu);
    EXPECT_EQ(Le32(zip, 22), 0xFFFFFFFFu);
    EXPECT_EQ(Le16(zip, 28), 20);
    ASSERT_EQ(Le16(zip, 40), 1);
    EXPECT_EQ(Le16(zip, 42), 16);
    const uint64_t plain = Le32(zip, 44) | uint64_t{Le32(zip, 48)} << 32;
    const uint64_t packed = Le32(zip, 52) | uint64_t{Le32(zip, 56)} << 32;
    EXPECT_EQ(plain, data.size());
    // The data, deciphered and inflated, is the dump.
    ZipDecipher decipher("heslo");
    const std::string clear = decipher.Decipher(zip.substr(60, packed));
    EXPECT_EQ(RawInflate(clear.substr(12)), data);
    // Data descriptor with 8-byte sizes.
    const size_t descriptor = 60 + packed;
    EXPECT_EQ(Le32(zip, descriptor + 4) | uint64_t{Le32(zip, descriptor + 8)} << 32, packed);
    EXPECT_EQ(Le32(zip, descriptor + 12) | uint64_t{Le32(zip, descriptor + 16)} << 32, plain);
    // Central record, then the ZIP64 end record, its locator and the end record.
    const size_t central = descriptor + 20;
    ASSERT_EQ(Le32(zip, central), 0x02014B50u);
    EXPECT_EQ(Le16(zip, central + 6), 45);
    EXPECT_EQ(Le32(zip, central + 20), 0xFFFFFFFFu);
    EXPECT_EQ(Le16(zip, central + 30), 20);
    const size_t end64 = central + 46 + 10 + 20;
    ASSERT_EQ(Le32(zip, end64), 0x06064B50u);
    ASSERT_EQ(Le32(zip, end64 + 56), 0x07064B50u);
    EXPECT_EQ(Le32(zip, end64 + 64), end64);
    ASSERT_EQ(Le32(zip, end64 + 76), 0x06054B50u);
    EXPECT_EQ(zip.size(), end64 + 76 + 22);
}

}  // namespace
}  // namespace vellamont
