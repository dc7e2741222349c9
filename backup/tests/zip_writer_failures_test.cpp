// TZipWriter's refusals and failure messages (target names and files, the base
// and scratch folders, the encoder, the final write, a locked target) and when
// the file is written at all.
#include "backup/zip_writer/zip_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "backup/tests/zip_test_support.h"
#include "backup/tests/zip_writer_fixture.h"
#include "platform/files.h"

namespace vellamont {
namespace {

using test_support::ExpectedFailure;
using test_support::ReadFileBytes;
using test_support::ScratchFolder;
using test_support::SqlDump;
using test_support::WriteFileBytes;
using Fixture = test_support::ZipWriterFixture;

TEST(ZipWriterFailures, TargetNamesAndFilesThatAreRefused) {
    Fixture f;
    std::string damaged = f.Backup("0123456789", "");
    damaged[50] = 'X';  // central record signature
    const std::string damagedPath = f.folder.File("damaged.zip");
    WriteFileBytes(damagedPath, damaged);
    // A size of 0xFFFFFFFF says "in the ZIP64 field", which this writer
    // does not read: such an archive is not carried over half understood.
    std::string zip64Sized = f.Backup("0123456789", "");
    zip64Sized.replace(50 + 24, 4, "\xFF\xFF\xFF\xFF");  // the central record's uncompressed size
    const std::string zip64Path = f.folder.File("zip64.zip");
    WriteFileBytes(zip64Path, zip64Sized);
    const std::string textPath = f.folder.File("text.zip");
    WriteFileBytes(textPath, "this is not an archive, just a text file with a .zip name\n");
    const std::string missingFolder = f.folder.File("missing") + kPathDelimiter + "x.zip";

    const struct {
        std::string path;
        std::string message;  // a prefix for the system's messages
    } cases[] = {
        {"backups\\x.zip", "Full Path Required"},
        {"\\x.zip", "Full Path Required"},
        {"x.zip", "Full Path Required"},
        {textPath, "Unhandled Archive Type"},
        {f.folder.File("dump.tar"), "Unhandled Archive Type"},
        {damagedPath, "Invalid file - not a PKZip file"},
        {zip64Path, "Unhandled Archive Type"},
        {missingFolder, "Cannot create file \"" + missingFolder + "\". "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TZipWriter writer;
        const std::string message = ExpectedFailure([&] { writer.SetFileName(c.path); });
        if (c.message.back() == ' ') {
            EXPECT_EQ(message.substr(0, c.message.size()), c.message);
            EXPECT_GT(message.size(), c.message.size()) << "the system's reason is missing";
        } else {
            EXPECT_EQ(message, c.message);
        }
        EXPECT_FALSE(writer.IsOpen());
        MemoryStream source(std::string("x"));
        EXPECT_EQ(ExpectedFailure([&] { writer.AddEntry("zaloha.sql", source); }),
                  "Archive does not exist - Filename is blank");
    }
    EXPECT_FALSE(FileExists("x.zip"));
    EXPECT_FALSE(FileExists(f.folder.File("dump.tar")));
    EXPECT_EQ(ReadFileBytes(damagedPath), damaged);
    EXPECT_EQ(ReadFileBytes(zip64Path), zip64Sized);
}

TEST(ZipWriterFailures, AbsolutePathsCountAsFullOnThisSystem) {
    Fixture f;
    TZipWriter writer;
    writer.SetFileName(f.folder.File("abs.zip"));  // "C:\..." on Windows, "/..." natively
    writer.Close();
    EXPECT_EQ(ReadFileBytes(f.folder.File("abs.zip")).size(), 22u);
}

TEST(ZipWriterFailures, MissingBaseDirectoryIsRefusedAndTheArchiveStaysEmptyUntilClose) {
    Fixture f;
    auto writer = f.NewWriter("heslo");
    EXPECT_EQ(ExpectedFailure([&] { writer->SetBaseDirectory(f.folder.File("nowhere")); }),
              "Directory does not exist");
    EXPECT_EQ(writer->BaseDirectory(), f.folder.Path());
    EXPECT_EQ(ReadFileBytes(f.path).size(), 0u);
    writer->Close();
    EXPECT_EQ(ReadFileBytes(f.path).size(), 22u);
}

TEST(ZipWriterFailures, BaseDirectoryLosesOneTrailingDelimiterExceptAtARoot) {
    ScratchFolder folder;
    const std::string root = kPathDelimiter == '\\' ? "C:\\" : "/";
    const struct {
        std::string given;
        std::string kept;
    } cases[] = {
        {folder.Path() + kPathDelimiter, folder.Path()},
        {folder.Path(), folder.Path()},
        {root, root},
        {"", ""},
    };
    for (const auto& c : cases) {
        TZipWriter writer;
        writer.SetBaseDirectory(c.given);
        EXPECT_EQ(writer.BaseDirectory(), c.kept);
    }
}

// An entry that cannot be produced must not leave an archive without it that
// passes for a backup: the add fails and the file keeps what it held.
TEST(ZipWriterFailures, EncoderFailureFailsTheAddAndLeavesTheFileAsItWas) {
    Fixture f;
    ScratchFolder scratch;
    auto writer = f.NewWriter("heslo");
    writer->SetTempDirectory(scratch.Path());
    writer->Encoder = [](Stream& source, uint64_t, int, const DeflateSink& sink) -> DeflateResult {
        uint8_t some[200000];
        source.Read(some, sizeof some);
        sink(some, sizeof some);
        throw DeflateError("deflate failed (-4: insufficient memory)", -4);
    };
    MemoryStream source(SqlDump(500000));
    EXPECT_EQ(ExpectedFailure([&] { writer->AddEntry("zaloha.sql", source); }),
              "deflate failed (-4: insufficient memory)");
    ASSERT_EQ(f.failures.size(), 1u);
    EXPECT_EQ(f.failures[0].process, ptAdd);
    EXPECT_EQ(f.failures[0].errorClass, ecFileOpenError);
    EXPECT_EQ(f.failures[0].code, 0);
    EXPECT_EQ(f.failures[0].name, "zaloha.sql");
    EXPECT_TRUE(writer->Items().empty());
    EXPECT_EQ(ReadFileBytes(f.path), "") << "the new, still empty target was written";
    EXPECT_EQ(scratch.Count(), 0u) << "scratch files left behind";
}

TEST(ZipWriterFailures, ScratchFileThatCannotBeMadeFailsBeforeTheTargetIsTouched) {
    const std::string unwritable = kPathDelimiter == '\\' ? "Z:\\proc" : "/proc";
    if (!DirectoryExists(unwritable)) GTEST_SKIP() << "no folder that refuses new files";
    // The system's temporary folder would be used for an invalid folder; a
    // folder that exists but refuses files makes the swap file fail.
    Fixture f;
    auto writer = f.NewWriter("");
    writer->SetTempDirectory(unwritable);
    std::string noise(400000, '\0');
    std::mt19937 random(5);
    for (char& c : noise) c = static_cast<char>(random());
    MemoryStream source(noise);  // stored: far more than the pages kept in memory
    const std::string message = ExpectedFailure([&] { writer->AddEntry("zaloha.sql", source); });
    EXPECT_EQ(message.rfind("VMS: Cannot open swap file ", 0), 0u) << message;
    EXPECT_EQ(ReadFileBytes(f.path).size(), 0u);
}

TEST(ZipWriterFailures, FailedFinalWriteIsAnInvalidStream) {
    Fixture f;
    std::error_code error;
    std::filesystem::create_symlink("/dev/full", f.path, error);
    if (error || !FileExists("/dev/full")) GTEST_SKIP() << "no full device here";
    TZipWriter writer;
    writer.SetFileName(f.path);
    MemoryStream source(std::string("0123456789"));
    const std::string message = ExpectedFailure([&] { writer.AddEntry("zaloha.sql", source); });
    EXPECT_EQ(message.rfind("Invalid Stream\r\n", 0), 0u) << message;
    EXPECT_GT(message.size(), 16u);
}

TEST(ZipWriterFailures, LockedTargetCannotBeOpened) {
    if (kPathDelimiter != '\\') GTEST_SKIP() << "files are not locked on this system";
    Fixture f;
    WriteFileBytes(f.path, "");
    auto lock = FileStream::Open(f.path, FileAccess::ReadWrite, FileShare::None);
    TZipWriter writer;
    const std::string message = ExpectedFailure([&] { writer.SetFileName(f.path); });
    EXPECT_EQ(message.rfind("Cannot open file \"" + f.path + "\". ", 0), 0u) << message;
}

TEST(ZipWriterLifecycle, SaveAfterAddAndDestructionWithoutCloseDoNotRewrite) {
    Fixture f;
    auto writer = f.NewWriter("");
    MemoryStream source(std::string("0123456789"));
    writer->AddEntry("zaloha.sql", source);
    const std::string written = ReadFileBytes(f.path);
    writer->Clock = [] { return LocalDateTime{2030, 1, 1, 0, 0, 0, 0}; };
    writer->Save();
    writer->Close();
    EXPECT_EQ(ReadFileBytes(f.path), written);

    Fixture g;
    g.NewWriter("").reset();  // destroyed while open: released unsaved
    EXPECT_EQ(ReadFileBytes(g.path).size(), 0u);
}

}  // namespace
}  // namespace vellamont
