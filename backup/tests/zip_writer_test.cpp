// TZipWriter: byte layout, method choice, encryption header, DOS stamps, the
// removable-drive marker, carried-over archives and every failure message.
#include "backup/zip_writer/zip_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backup/tests/zip_test_support.h"
#include "platform/files.h"

namespace vellamont {
namespace {

using test_support::Le16;
using test_support::Le32;
using test_support::ReadFileBytes;
using test_support::ScratchFolder;
using test_support::SqlDump;
using test_support::WriteFileBytes;
using test_support::ZipDecipher;

// The odd second is deliberate input for the stamp: DOS time holds seconds in steps of two, so 59
// is written as 29 and read back as 58.
LocalDateTime FixedNow() { return LocalDateTime{2024, 3, 15, 14, 37, 59, 0}; }

uint32_t Crc(const std::string& s) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Returns the message so that a test can compare it whole or by its beginning. The marker text
// makes a call that wrongly succeeds show up as a mismatch. Exceptions that are not PlatformError
// pass through and fail the test.
std::string ExpectedFailure(const std::function<void()>& action) {
    try {
        action();
    } catch (const PlatformError& e) {
        return e.what();
    }
    return "<nothing raised>";
}

// One call of OnProcessItemFailure. The name is kept as a string of its own, so it stays readable
// after the item is gone from the writer.
struct Failure {
    TProcessType process;
    TErrorClass errorClass;
    int code;
    std::string name;
};

// A writer as the backup run sets it up, with the clock fixed.
struct Fixture {
    // Must stay declared before path, whose initializer calls folder.File, since members are
    // initialized in order of declaration.
    ScratchFolder folder;
    std::string path = folder.File("240315_143759.zip");
    std::vector<Failure> failures;

    // Returns a writer that already has its target open: SetFileName creates the file, still
    // empty, or reads the directory of an archive found there. The callback holds this fixture's
    // address, so the writer must not outlive the fixture. Several writers from one fixture report
    // into the same failures list.
    std::unique_ptr<TZipWriter> NewWriter(const std::string& password = "") {
        auto writer = std::make_unique<TZipWriter>();
        writer->Clock = FixedNow;
        writer->OnProcessItemFailure = [this](const TZipItem& item, TProcessType p, TErrorClass c, int code) {
            failures.push_back({p, c, code, item.fileName});
        };
        writer->SetAutoSave(false);
        writer->SetFileName(path);
        writer->SetPassword(password);
        writer->SetBaseDirectory(folder.Path());
        return writer;
    }

    // Runs one complete backup of a single entry and returns the file's bytes. The setup runs
    // after the common settings, so it can override the clock, method or store options before the
    // entry is added. A second call on the same fixture opens the archive left by the first one,
    // so "zaloha.sql" is then a duplicate unless soReplace is set.
    std::string Backup(const std::string& data, const std::string& password,
                       const std::function<void(TZipWriter&)>& setup = nullptr) {
        auto writer = NewWriter(password);
        if (setup) setup(*writer);
        MemoryStream source(data);
        writer->AddEntry("zaloha.sql", source);
        writer->Save();
        writer->Close();
        return ReadFileBytes(path);
    }
};

uint8_t ExpectedMadeByHost() {
    // The relative name "zaloha.sql" is judged by its full path, so the folder the tests run from
    // can turn the expected host from 0 into 11.
    const std::string cwd = CurrentDirectory();
    for (char c : cwd)
        if (static_cast<unsigned char>(c) >= 128) return 11;
    return 0;
}

TEST(ZipWriterLayout, BackupEntryHasTheDocumentedBytes) {
    const std::string sql = SqlDump(300000);
    struct Case {
        const char* what;
        std::string data;
        std::string password;
        uint16_t method;
        uint16_t flags;
        uint16_t versionNeeded;
        int64_t compressedSize;  // -1: whatever deflate gives
        int64_t fileLength;      // -1: 118 + N or 142 + N from the compressed size
    } cases[] = {
        {"ten bytes stored", "0123456789", "", 0, 0, 10, 10, 128},
        {"ten bytes enciphered", "0123456789", "heslo", 0, 9, 10, 22, 152},
        {"empty source", "", "", 0, 0, 10, 0, 118},
        {"empty source enciphered", "", "heslo", 0, 9, 10, 12, 142},
        {"sql deflated", sql, "", 8, 0, 20, -1, -1},
        {"sql deflated enciphered", sql, "tajn\xE9 heslo", 8, 9, 20, -1, -1},
    };
    // -1 in the table leaves the size to zlib, whose output length is not pinned here; the file
    // length is then worked out from the compressed size found in the header. The stored cases
    // have exact numbers: an empty enciphered source gives 40 + 12 + 12 + 56 + 22 = 142.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        const std::string zip = f.Backup(c.data, c.password);
        const bool enciphered = !c.password.empty();
        const uint32_t compressed = Le32(zip, 18);
        if (c.compressedSize >= 0) {
            EXPECT_EQ(compressed, c.compressedSize);
        }
        const size_t dataEnd = 40 + compressed;
        const size_t directory = dataEnd + (enciphered ? 12 : 0);
        // An assertion rather than an expectation, because the reads below use offsets up to the
        // end of the file.
        ASSERT_EQ(zip.size(), c.fileLength >= 0 ? size_t(c.fileLength) : directory + 56 + 22);

        // Local header.
        EXPECT_EQ(Le32(zip, 0), 0x04034B50u);
        EXPECT_EQ(Le16(zip, 4), c.versionNeeded);
        EXPECT_EQ(Le16(zip, 6), c.flags);
        EXPECT_EQ(Le16(zip, 8), c.method);
        EXPECT_EQ(Le16(zip, 10), 0x74BD);
        EXPECT_EQ(Le16(zip, 12), 0x586F);
        EXPECT_EQ(Le32(zip, 14), Crc(c.data));
        EXPECT_EQ(Le32(zip, 22), c.data.size());
        EXPECT_EQ(Le16(zip, 26), 10);
        EXPECT_EQ(Le16(zip, 28), 0);
        EXPECT_EQ(zip.substr(30, 10), "zaloha.sql");

        // Entry data, and the data descriptor repeating the header's values.
        std::string payload = zip.substr(40, compressed);
        if (enciphered) {
            ZipDecipher decipher(c.password);
            const std::string header = decipher.Decipher(payload.substr(0, 12));
            EXPECT_EQ(static_cast<uint8_t>(header[11]), 0x74) << "password check byte";
            payload = decipher.Decipher(payload.substr(12));
            // The descriptor begins directly with the CRC, without a signature, so 12 bytes lie
            // between data and directory: CRC, compressed size, uncompressed size.
            EXPECT_EQ(zip.substr(dataEnd, 12), zip.substr(14, 12));
        }
        EXPECT_EQ(c.method == 8 ? test_support::RawInflate(payload) : payload, c.data);

        // Central record.
        EXPECT_EQ(Le32(zip, directory), 0x02014B50u);
        // The shift binds tighter than the or: 20 in the low byte, the host in the high byte. The
        // 20 stays even for stored entries, whose version needed is 10.
        EXPECT_EQ(Le16(zip, directory + 4), 20 | ExpectedMadeByHost() << 8);
        EXPECT_EQ(zip.substr(directory + 6, 22), zip.substr(4, 22));
        EXPECT_EQ(Le16(zip, directory + 28), 10);
        // Extra field length, comment length, disk number and both attribute fields, 2 + 2 + 2 + 2
        // + 4 bytes.
        EXPECT_EQ(zip.substr(directory + 30, 12), std::string(12, '\0'));
        EXPECT_EQ(Le32(zip, directory + 42), 0u);
        EXPECT_EQ(zip.substr(directory + 46, 10), "zaloha.sql");

        // End record.
        const size_t end = directory + 56;
        EXPECT_EQ(Le32(zip, end), 0x06054B50u);
        EXPECT_EQ(Le32(zip, end + 4), 0u);
        EXPECT_EQ(Le16(zip, end + 8), 1);
        EXPECT_EQ(Le16(zip, end + 10), 1);
        EXPECT_EQ(Le32(zip, end + 12), 56u);
        EXPECT_EQ(Le32(zip, end + 16), directory);
        EXPECT_EQ(Le16(zip, end + 20), 0);
    }
    // The example of the documentation in numbers.
    Fixture f;
    EXPECT_EQ(Le32(f.Backup("0123456789", ""), 14), 0xA684C7C6u);
}

TEST(ZipWriterLayout, EncryptionHeaderIsFreshForEveryArchive) {
    Fixture a, b;
    const std::string first = a.Backup("0123456789", "heslo");
    const std::string second = b.Backup("0123456789", "heslo");
    EXPECT_NE(first.substr(40, 10), second.substr(40, 10));
}

// Sources whose deflate output is exactly as long as the source (encryption
// header included), or one byte longer, found with the writer's encoder.
std::string FindSource(size_t headerBytes, int64_t excess) {
    // The seed is constant and the standard defines mt19937's sequence, so each run searches the
    // same candidates.
    std::mt19937 random(7);
    std::string noise(16, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    for (size_t repeats = 1; repeats < 400; ++repeats) {
        for (size_t k = 0; k < 16; ++k) {
            const std::string candidate = std::string(repeats, 'a') + noise.substr(0, k);
            MemoryStream source(candidate);
            uint64_t produced = 0;
            DeflateRaw(source, candidate.size(), 6, [&](const uint8_t*, size_t n) { produced += n; });
            if (int64_t(produced + headerBytes) - int64_t(candidate.size()) == excess) return candidate;
        }
    }
    // An empty result means that no candidate fitted. The caller asserts on it, because an empty
    // source is stored in any case and would not exercise the size comparison.
    return std::string();
}

TEST(ZipWriterMethod, EqualSizeKeepsDeflateOneMoreByteStores) {
    const struct {
        std::string password;
        size_t header;
        int64_t excess;
        uint16_t method;
    } cases[] = {{"", 0, 0, 8}, {"", 0, 1, 0}, {"heslo", 12, 0, 8}, {"heslo", 12, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password + " excess " + std::to_string(c.excess));
        const std::string source = FindSource(c.header, c.excess);
        ASSERT_FALSE(source.empty());
        Fixture f;
        const std::string zip = f.Backup(source, c.password);
        EXPECT_EQ(Le16(zip, 8), c.method);
        // In the stored case with a password the header is added to the source length, although
        // the choice was made by comparing the deflated total, header included, with the source
        // length alone.
        EXPECT_EQ(Le32(zip, 18), c.method == 8 ? source.size() : source.size() + c.header);
    }
}

TEST(ZipWriterMethod, OptionsSetMethodFlagsAndVersion) {
    const std::string sql = SqlDump(100000);
    const struct {
        const char* what;
        TZipStoreMethod method;
        TZipDeflationOption option;
        std::string data;
        uint16_t zipMethod;
        uint16_t flags;
    } cases[] = {
        {"normal", smBestMethod, doNormal, sql, 8, 0},
        {"maximum", smBestMethod, doMaximum, sql, 8, 2},
        {"fast", smBestMethod, doFast, sql, 8, 4},
        {"super fast", smBestMethod, doSuperFast, sql, 8, 6},
        {"fallback keeps the option bits", smBestMethod, doFast, "0123456789", 0, 4},
        {"stored blocks only fall back", smBestMethod, doInvalid, sql, 0, 0},
        {"stored never deflates", smStored, doMaximum, sql, 0, 0},
        {"deflated even when larger", smDeflated, doNormal, "0123456789", 8, 0},
        {"empty source is stored without option bits", smDeflated, doMaximum, "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        const std::string zip = f.Backup(c.data, "", [&](TZipWriter& w) {
            w.SetCompressionMethodToUse(c.method);
            w.SetDeflationOption(c.option);
        });
        // "0123456789" shows the difference between the methods: deflate makes it longer, so
        // smBestMethod stores it with method 0, while smDeflated keeps the longer output with
        // method 8.
        EXPECT_EQ(Le16(zip, 8), c.zipMethod);
        EXPECT_EQ(Le16(zip, 6), c.flags);
        EXPECT_EQ(Le16(zip, 4), c.zipMethod == 8 ? 20 : 10);
        const std::string payload = zip.substr(40, Le32(zip, 18));
        EXPECT_EQ(c.zipMethod == 8 ? test_support::RawInflate(payload) : payload, c.data);
    }
}

TEST(ZipWriterTime, DosStampsAndTheirRange) {
    const struct {
        LocalDateTime when;
        uint16_t time;
        uint16_t date;
    } cases[] = {
        {{2024, 3, 15, 14, 37, 59, 0}, 0x74BD, 0x586F},
        {{2024, 3, 15, 14, 37, 58, 999}, 0x74BD, 0x586F},
        {{1979, 12, 31, 23, 59, 59, 0}, 0, 0},
        {{1980, 1, 1, 0, 0, 0, 0}, 0, 0x0021},
        {{2107, 12, 31, 23, 59, 59, 0}, 0xBF7D, 0xFF9F},
        {{2108, 1, 1, 0, 0, 0, 0}, 0, 0},
    };
    // The last valid day shows the packing at its limit: year 127 << 9 | 12 << 5 | 31 is 0xFF9F,
    // and 23 << 11 | 59 << 5 | 29 is 0xBF7D. One second later the stamp is zero, not wrapped round
    // to 1980.
    for (const auto& c : cases) {
        const DosStamp stamp = ToDosStamp(c.when);
        EXPECT_EQ(stamp.time, c.time) << c.when.year;
        EXPECT_EQ(stamp.date, c.date) << c.when.year;
    }
}

TEST(ZipWriterTime, ClockIn1979WritesZeroTimeAndTheMatchingCheckByte) {
    Fixture f;
    const std::string zip = f.Backup("0123456789", "heslo", [](TZipWriter& w) {
        w.Clock = [] { return LocalDateTime{1979, 6, 1, 12, 0, 0, 0}; };
    });
    EXPECT_EQ(Le32(zip, 10), 0u);
    EXPECT_EQ(Le32(zip, 74 + 12), 0u) << "central record time and date";
    ZipDecipher decipher("heslo");
    // The check byte is taken from the stamp as written, so a time of zero must give a zero byte
    // here. If it came from the clock's hour instead, a reader would reject the right password.
    EXPECT_EQ(static_cast<uint8_t>(decipher.Decipher(zip.substr(40, 12))[11]), 0);
}

TEST(ZipWriterRemovable, MarkerLeadsAndShiftsEveryOffset) {
    struct Case {
        const char* what;
        bool withEntry;
        size_t length;
    } cases[] = {{"one entry", true, 132}, {"no entry", false, 26}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        DeclareRemovablePrefix(f.folder.Path());
        std::string zip;
        if (c.withEntry) {
            zip = f.Backup("0123456789", "");
        } else {
            f.NewWriter()->Close();
            zip = ReadFileBytes(f.path);
        }
        // Cleared before the first assertion, since a failed ASSERT_EQ returns at once and later
        // tests would then find the prefix still declared.
        ClearRemovablePrefixes();
        ASSERT_EQ(zip.size(), c.length);
        EXPECT_EQ(zip.substr(0, 4), "PK00");
        const size_t end = zip.size() - 22;
        EXPECT_EQ(Le32(zip, end), 0x06054B50u);
        if (c.withEntry) {
            EXPECT_EQ(Le32(zip, 4), 0x04034B50u);
            EXPECT_EQ(Le32(zip, 54 + 42), 4u) << "local header offset";
            EXPECT_EQ(Le32(zip, end + 16), 54u) << "central directory offset";
        } else {
            EXPECT_EQ(Le16(zip, end + 10), 0);
            // Even without entries the directory offset is 4, the position just behind the marker,
            // and the file is 4 + 22 = 26 bytes long.
            EXPECT_EQ(Le32(zip, end + 16), 4u);
        }
    }
}

TEST(ZipWriterExisting, DuplicateNameLeavesTheFileByteForByte) {
    // The four spellings form the same stored name: letter case is ignored, and the drive and the
    // leading slash are stripped before the comparison.
    const std::string names[] = {"zaloha.sql", "ZALOHA.SQL", "C:\\zaloha.sql", "/zaloha.sql"};
    for (const std::string& second : names) {
        SCOPED_TRACE(second);
        // Same writer.
        Fixture f;
        auto writer = f.NewWriter("heslo");
        MemoryStream first(SqlDump(50000));
        writer->AddEntry("zaloha.sql", first);
        // Read before the second add, which works because AddEntry writes the archive itself. The
        // entry is enciphered with random header bytes, so encoding it again would change the file
        // even with equal data.
        const std::string before = ReadFileBytes(f.path);
        MemoryStream other(std::string("other data"));
        writer->AddEntry(second, other);
        writer->Save();
        writer->Close();
        EXPECT_TRUE(ReadFileBytes(f.path) == before);
        // A duplicate goes to the callback and does not throw, so a caller without a callback
        // would not learn of it from AddEntry.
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
        // Both writers report into the same fixture, so the refusal by the second one brings the
        // count to 2.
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
    // The comment length is the last field of the end record, at size - 2. Its 24 characters fit
    // in the low byte and the high byte is already 0. The signature inside the comment is met
    // first by a search from the end of the file, so a match on the signature alone is not enough
    // to find the record.
    old[old.size() - 2] = static_cast<char>(comment.size());
    WriteFileBytes(f.path, old + comment);
    const uint32_t oldCompressed = Le32(old, 18);
    // The whole carried entry: 30 + 9 bytes of header and name, the enciphered data, and the
    // 12-byte descriptor, which must be copied along because the flags announce it.
    const std::string oldEntry = old.substr(0, 39 + oldCompressed + 12);

    auto writer = f.NewWriter("");
    // The directory is read when the target is opened, so the old entry is listed before anything
    // is added. The writer has no password here: carrying an entry over needs none, as its bytes
    // are copied and not deciphered.
    ASSERT_EQ(writer->Items().size(), 1u);
    MemoryStream b(std::string("0123456789"));
    writer->AddEntry("zaloha.sql", b);
    writer->Close();
    const std::string zip = ReadFileBytes(f.path);

    EXPECT_TRUE(zip.substr(0, oldEntry.size()) == oldEntry) << "carried entry copied unchanged";
    const size_t second = oldEntry.size();
    EXPECT_EQ(Le32(zip, second), 0x04034B50u);
    EXPECT_EQ(Le16(zip, second + 6), 0) << "the new entry follows the writer's empty password";
    // Counting back 22 bytes finds the end record only because the old archive comment is not
    // written again.
    const size_t end = zip.size() - 22;
    EXPECT_EQ(Le16(zip, end + 10), 2);
    const size_t directory = Le32(zip, end + 16);
    EXPECT_EQ(Le32(zip, directory + 42), 0u);
    EXPECT_EQ(zip.substr(directory + 46, 9), "dir/a.sql");
    // The first central record takes 46 + 9 = 55 bytes. The second one's offset equals the length
    // of the carried entry, as the new entry starts right behind it.
    EXPECT_EQ(Le32(zip, directory + 55 + 42), second);
    EXPECT_EQ(zip.substr(directory + 55 + 46, 10), "zaloha.sql");
}

TEST(ZipWriterExisting, DamagedLocalHeaderFailsTheAddAndLeavesTheFile) {
    Fixture f;
    std::string zip = f.Backup("0123456789", "");
    zip[1] = 'X';  // local header signature
    WriteFileBytes(f.path, zip);
    TZipWriter writer;
    // Opening checks the central directory but not the local headers, so this call succeeds. The
    // damage comes to light in AddEntry, when the old entry has to be carried over.
    writer.SetFileName(f.path);  // the central directory is intact
    MemoryStream source(std::string("new"));
    EXPECT_EQ(ExpectedFailure([&] { writer.AddEntry("other.sql", source); }), "Invalid file - not a PKZip file");
    // The failure must come before the target is altered; an add that wrote straight into the file
    // could not leave it as it was.
    EXPECT_TRUE(ReadFileBytes(f.path) == zip);
}

TEST(ZipWriterExisting, ReplaceOptionTakesTheNewData) {
    Fixture f;
    f.Backup("old data", "");
    // The option has to be set before the entry is added, which is why it goes through the setup.
    // Without it the second run would be reported as a duplicate and the old data would stay.
    const std::string zip = f.Backup("new data!", "", [](TZipWriter& w) { w.SetStoreOptions(soReplace); });
    // 12 bytes from the end is the total entry count, so 1 shows that the old entry was replaced
    // and not joined by a second of the same name.
    EXPECT_EQ(Le16(zip, zip.size() - 12), 1);
    EXPECT_EQ(zip.substr(40, 9), "new data!");
    EXPECT_TRUE(f.failures.empty());
}

TEST(ZipWriterExisting, EmptyZipFileIsFilledWithAFreshArchive) {
    Fixture f;
    WriteFileBytes(f.path, "");
    // A file of zero bytes counts as a new target, unlike one with foreign content, which
    // SetFileName refuses. The length 128 is that of a one-entry archive of ten stored bytes, with
    // nothing carried over.
    EXPECT_EQ(f.Backup("0123456789", "").size(), 128u);
}

TEST(ZipWriterFailures, TargetNamesAndFilesThatAreRefused) {
    Fixture f;
    std::string damaged = f.Backup("0123456789", "");
    // The central record follows the 40-byte header and ten bytes of data, so it starts at 50.
    damaged[50] = 'X';  // central record signature
    const std::string damagedPath = f.folder.File("damaged.zip");
    WriteFileBytes(damagedPath, damaged);
    // A size of 0xFFFFFFFF says "in the ZIP64 field", which this writer
    // does not read: such an archive is not carried over half understood.
    std::string zip64Sized = f.Backup("0123456789", "");
    // The Backup call just above meets the entry of the first one and refuses it as a duplicate,
    // so it returns the same intact archive; the damaged copy went to another path. The
    // uncompressed size is 24 bytes into the central record.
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
        // A trailing space in the table marks a message that ends with the system's own text. That
        // text differs between systems, so only the beginning is compared, plus the fact that
        // something follows it.
        if (c.message.back() == ' ') {
            EXPECT_EQ(message.substr(0, c.message.size()), c.message);
            EXPECT_GT(message.size(), c.message.size()) << "the system's reason is missing";
        } else {
            EXPECT_EQ(message, c.message);
        }
        // After a refusal the writer must be as if no name had been set, so a caller that ignores
        // the first error gets a second one from AddEntry and no entry goes astray.
        EXPECT_FALSE(writer.IsOpen());
        MemoryStream source(std::string("x"));
        EXPECT_EQ(ExpectedFailure([&] { writer.AddEntry("zaloha.sql", source); }),
                  "Archive does not exist - Filename is blank");
    }
    EXPECT_FALSE(FileExists("x.zip"));
    // The type is judged before the file is made: a refused name must not leave an empty file
    // behind. The existing files must also keep their bytes.
    EXPECT_FALSE(FileExists(f.folder.File("dump.tar")));
    EXPECT_EQ(ReadFileBytes(damagedPath), damaged);
    EXPECT_EQ(ReadFileBytes(zip64Path), zip64Sized);
}

TEST(ZipWriterFailures, AbsolutePathsCountAsFullOnThisSystem) {
    Fixture f;
    TZipWriter writer;
    writer.SetFileName(f.folder.File("abs.zip"));  // "C:\..." on Windows, "/..." natively
    writer.Close();
    // 22 bytes is a bare end record, the form of an archive without entries.
    EXPECT_EQ(ReadFileBytes(f.folder.File("abs.zip")).size(), 22u);
}

TEST(ZipWriterFailures, MissingBaseDirectoryIsRefusedAndTheArchiveStaysEmptyUntilClose) {
    Fixture f;
    auto writer = f.NewWriter("heslo");
    EXPECT_EQ(ExpectedFailure([&] { writer->SetBaseDirectory(f.folder.File("nowhere")); }),
              "Directory does not exist");
    // A refused folder leaves the former setting in place.
    EXPECT_EQ(writer->BaseDirectory(), f.folder.Path());
    // SetFileName has already created the file, but nothing is in it until Close writes the end
    // record. A run that breaks off before that leaves zero bytes, not a valid empty archive.
    EXPECT_EQ(ReadFileBytes(f.path).size(), 0u);
    writer->Close();
    EXPECT_EQ(ReadFileBytes(f.path).size(), 22u);
}

TEST(ZipWriterFailures, BaseDirectoryLosesOneTrailingDelimiterExceptAtARoot) {
    ScratchFolder folder;
    // The delimiter of a root is part of its meaning: "C:" without it is the current folder of
    // that drive, and "/" would become an empty string.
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
    // A folder apart from the fixture's own, so that counting its files finds scratch files and
    // not the archive. It is declared before the writer and so outlives it.
    ScratchFolder scratch;
    auto writer = f.NewWriter("heslo");
    writer->SetTempDirectory(scratch.Path());
    // Hands over 200000 bytes before it throws, so the failure arrives with partial output already
    // taken in, which the writer has to discard.
    writer->Encoder = [](Stream& source, uint64_t, int, const DeflateSink& sink) -> DeflateResult {
        uint8_t some[200000];
        source.Read(some, sizeof some);
        sink(some, sizeof some);
        throw DeflateError("deflate failed (-4: insufficient memory)", -4);
    };
    MemoryStream source(SqlDump(500000));
    // Unlike a duplicate, this failure is both thrown and reported: the message comes through
    // unchanged, and the callback is called once for the entry.
    EXPECT_EQ(ExpectedFailure([&] { writer->AddEntry("zaloha.sql", source); }),
              "deflate failed (-4: insufficient memory)");
    ASSERT_EQ(f.failures.size(), 1u);
    EXPECT_EQ(f.failures[0].process, ptAdd);
    EXPECT_EQ(f.failures[0].errorClass, ecFileOpenError);
    EXPECT_EQ(f.failures[0].code, 0);
    EXPECT_EQ(f.failures[0].name, "zaloha.sql");
    // The failed entry must not remain in the list, or a later Close would count it in the
    // directory.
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
    // Random bytes do not shrink under deflate, so the data keeps its full 400000 bytes and has to
    // spill into the swap file.
    for (char& c : noise) c = static_cast<char>(random());
    MemoryStream source(noise);  // stored: far more than the pages kept in memory
    const std::string message = ExpectedFailure([&] { writer->AddEntry("zaloha.sql", source); });
    // rfind with position 0 can match only at the start, so this tests for a prefix without
    // searching the rest.
    EXPECT_EQ(message.rfind("VMS: Cannot open swap file ", 0), 0u) << message;
    EXPECT_EQ(ReadFileBytes(f.path).size(), 0u);
}

TEST(ZipWriterFailures, FailedFinalWriteIsAnInvalidStream) {
    Fixture f;
    std::error_code error;
    // Writing to /dev/full fails with "no space left" although opening it succeeds, so the error
    // strikes in the final write. The error-code overload lets systems without symbolic links skip
    // the test instead of throwing.
    std::filesystem::create_symlink("/dev/full", f.path, error);
    if (error || !FileExists("/dev/full")) GTEST_SKIP() << "no full device here";
    TZipWriter writer;
    writer.SetFileName(f.path);
    MemoryStream source(std::string("0123456789"));
    const std::string message = ExpectedFailure([&] { writer.AddEntry("zaloha.sql", source); });
    EXPECT_EQ(message.rfind("Invalid Stream\r\n", 0), 0u) << message;
    // "Invalid Stream" and the line break are 16 characters; anything beyond that is the reason
    // given after them.
    EXPECT_GT(message.size(), 16u);
}

TEST(ZipWriterFailures, LockedTargetCannotBeOpened) {
    if (kPathDelimiter != '\\') GTEST_SKIP() << "files are not locked on this system";
    Fixture f;
    WriteFileBytes(f.path, "");
    // Held until the end of the test. The file exists beforehand, so the message speaks of
    // opening, where a missing folder gives "Cannot create file".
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
    // A clock far from the first one makes a rewrite with new stamps visible in the comparison.
    // Since AddEntry has already written the archive, Save and Close have nothing left to write.
    writer->Clock = [] { return LocalDateTime{2030, 1, 1, 0, 0, 0, 0}; };
    writer->Save();
    writer->Close();
    EXPECT_EQ(ReadFileBytes(f.path), written);

    Fixture g;
    // Destruction releases the file without writing, so an empty archive gets its end record
    // through Close alone. The file stays at zero bytes, as SetFileName made it.
    g.NewWriter("").reset();  // destroyed while open: released unsaved
    EXPECT_EQ(ReadFileBytes(g.path).size(), 0u);
}

TEST(ZipWriterNames, StoredNameForming) {
    const struct {
        std::string given;
        TStoreOptions options;
        std::string stored;
    } cases[] = {
        {"zaloha.sql", soStripDrive | soRemoveDots, "zaloha.sql"},
        {"C:\\dumps\\zaloha.sql", soStripDrive, "dumps/zaloha.sql"},
        {"c:/dumps/zaloha.sql", soStripDrive, "dumps/zaloha.sql"},
        {"\\\\server\\share\\dumps\\x.sql", soStripDrive, "dumps/x.sql"},
        {"\\dumps\\x.sql", soStripDrive, "dumps/x.sql"},
        {"\\", soStripDrive, "/"},
        {"..\\..\\x.sql", soStripDrive | soRemoveDots, "x.sql"},
        {"..\\..\\x.sql", soStripDrive, "../../x.sql"},
        {"a\\..\\x.sql", soStripDrive | soRemoveDots, "a/../x.sql"},
        {"C:\\dumps\\x.sql", soStripDrive | soStripPath, "x.sql"},
    };
    // The share case drops server and share name together, as they take the place of a drive. With
    // soStripPath the folders go as well and "x.sql" is left.
    for (const auto& c : cases) EXPECT_EQ(FormStoredName(c.given, c.options), c.stored) << c.given;
}

TEST(ZipWriterNames, HighByteInTheFullNameMarksWindowsText) {
    Fixture f;
    auto writer = f.NewWriter("");
    MemoryStream a(std::string("a")), b(std::string("b"));
    writer->AddEntry("z\xE1loha.sql", a);
    writer->AddEntry(f.folder.File("plain.sql"), b);
    writer->Close();
    // Close also empties the item list, so entries have to be inspected before it.
    ASSERT_EQ(writer->Items().size(), 0u);
    const std::string zip = ReadFileBytes(f.path);
    // The directory offset is at 16 in the 22-byte end record, 6 bytes before the end of the file.
    const size_t directory = Le32(zip, zip.size() - 6);
    EXPECT_EQ(Le16(zip, directory + 4), 20 | 11 << 8);
    EXPECT_EQ(zip.substr(directory + 46, 10), "z\xE1loha.sql");
    uint8_t host = 0;
    for (char c : f.folder.File("plain.sql"))
        if (static_cast<unsigned char>(c) >= 128) host = 11;
    // Each entry has a host of its own: the high byte in the first name must not mark the second,
    // whose value depends on its full path alone.
    EXPECT_EQ(Le16(zip, directory + 56 + 4), 20 | host << 8);
}

}  // namespace
}  // namespace vellamont
