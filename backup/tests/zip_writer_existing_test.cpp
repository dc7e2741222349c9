// TZipWriter on an archive already on disk: duplicate names, carried-over
// entries, a damaged header, the replace option and an empty file.
#include "backup/zip_writer/zip_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "backup/tests/zip_test_support.h"
#include "backup/tests/zip_writer_fixture.h"

namespace vellamont {
namespace {

using test_support::ExpectedFailure;
using test_support::Le16;
using test_support::Le32;
using test_support::ReadFileBytes;
using test_support::SqlDump;
using test_support::WriteFileBytes;
using Fixture = test_support::ZipWriterFixture;

TEST(ZipWriterExisting, DuplicateNameLeavesTheFileByteForByte) {
    const std::string names[] = {"zaloha.sql", "ZALOHA.SQL", "C:\\zaloha.sql", "/zaloha.sql"};
    for (const std::string& second : names) {
        SCOPED_TRACE(second);
        // Same writer.
        Fixture f;
        auto writer = f.NewWriter("heslo");
        MemoryStream first(SqlDump(50000));
        writer->AddEntry("zaloha.sql", first);
        const std::string before = ReadFileBytes(f.path);
        MemoryStream other(std::string("other data"));
        writer->AddEntry(second, other);
        writer->Save();
        writer->Close();
        EXPECT_TRUE(ReadFileBytes(f.path) == before);
        ASSERT_EQ(f.failures.size(), 1u);
        EXPECT_EQ(f.failures[0].process, ptAdd);
        EXPECT_EQ(f.failures[0].code, kDuplicateNameErrorCode);

        // A second writer on the archive of the same name, as a second run
        // within the same second does; the clock moved on meanwhile.
        auto again = f.NewWriter("heslo");
        again->Clock = [] { return LocalDateTime{2024, 3, 15, 14, 38, 10, 0}; };
        again->AddEntry(second, other);
        again->Save();
        again->Close();
        EXPECT_TRUE(ReadFileBytes(f.path) == before);
        EXPECT_EQ(f.failures.size(), 2u);
    }
}

TEST(ZipWriterExisting, CarriesOverEntriesOfAnArchiveWithAComment) {
    Fixture f;
    {
        auto writer = f.NewWriter("heslo");
        MemoryStream a(SqlDump(70000, 3));
        writer->AddEntry("dir/a.sql", a);
        writer->Close();
    }
    // An archive comment after the end record must not hide it.
    std::string old = ReadFileBytes(f.path);
    const std::string comment = "comment with PK\x05\x06 inside";
    old[old.size() - 2] = static_cast<char>(comment.size());
    WriteFileBytes(f.path, old + comment);
    const uint32_t oldCompressed = Le32(old, 18);
    const std::string oldEntry = old.substr(0, 39 + oldCompressed + 12);

    auto writer = f.NewWriter("");
    ASSERT_EQ(writer->Items().size(), 1u);
    MemoryStream b(std::string("0123456789"));
    writer->AddEntry("zaloha.sql", b);
    writer->Close();
    const std::string zip = ReadFileBytes(f.path);

    EXPECT_TRUE(zip.substr(0, oldEntry.size()) == oldEntry) << "carried entry copied unchanged";
    const size_t second = oldEntry.size();
    EXPECT_EQ(Le32(zip, second), 0x04034B50u);
    EXPECT_EQ(Le16(zip, second + 6), 0) << "the new entry follows the writer's empty password";
    const size_t end = zip.size() - 22;
    EXPECT_EQ(Le16(zip, end + 10), 2);
    const size_t directory = Le32(zip, end + 16);
    EXPECT_EQ(Le32(zip, directory + 42), 0u);
    EXPECT_EQ(zip.substr(directory + 46, 9), "dir/a.sql");
    EXPECT_EQ(Le32(zip, directory + 55 + 42), second);
    EXPECT_EQ(zip.substr(directory + 55 + 46, 10), "zaloha.sql");
}

TEST(ZipWriterExisting, DamagedLocalHeaderFailsTheAddAndLeavesTheFile) {
    Fixture f;
    std::string zip = f.Backup("0123456789", "");
    zip[1] = 'X';  // local header signature
    WriteFileBytes(f.path, zip);
    TZipWriter writer;
    writer.SetFileName(f.path);  // the central directory is intact
    MemoryStream source(std::string("new"));
    EXPECT_EQ(ExpectedFailure([&] { writer.AddEntry("other.sql", source); }), "Invalid file - not a PKZip file");
    EXPECT_TRUE(ReadFileBytes(f.path) == zip);
}

TEST(ZipWriterExisting, ReplaceOptionTakesTheNewData) {
    Fixture f;
    f.Backup("old data", "");
    const std::string zip = f.Backup("new data!", "", [](TZipWriter& w) { w.SetStoreOptions(soReplace); });
    EXPECT_EQ(Le16(zip, zip.size() - 12), 1);
    EXPECT_EQ(zip.substr(40, 9), "new data!");
    EXPECT_TRUE(f.failures.empty());
}

TEST(ZipWriterExisting, EmptyZipFileIsFilledWithAFreshArchive) {
    Fixture f;
    WriteFileBytes(f.path, "");
    EXPECT_EQ(f.Backup("0123456789", "").size(), 128u);
}

}  // namespace
}  // namespace vellamont
