// TZipWriter's bytes: the headers and records of an entry, method choice, the
// encryption header, DOS stamps, the removable-drive marker and stored names.
#include "backup/zip_writer/zip_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>

#include "backup/tests/zip_test_support.h"
#include "backup/tests/zip_writer_fixture.h"
#include "platform/files.h"

namespace vellamont {
namespace {

using test_support::Le16;
using test_support::Le32;
using test_support::ReadFileBytes;
using test_support::SqlDump;
using test_support::ZipDecipher;
using Fixture = test_support::ZipWriterFixture;

uint32_t Crc(const std::string& s) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// The high byte of "version made by" is a host number. The entry name checked with this helper is
// plain ASCII, so the working directory decides: 11 if it holds a byte of 128 or above, else 0.
// The cast is needed where char is signed, since such bytes are negative there.
uint8_t ExpectedMadeByHost() {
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
    // The offsets follow from the ten-character name: local header 30 + 10 = 40, central record 46
    // + 10 = 56, end record 22. Ten stored bytes give 40 + 10 + 56 + 22 = 128. A password adds 12
    // header bytes before the data and a 12-byte descriptor after it, hence 152.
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
        ASSERT_EQ(zip.size(), c.fileLength >= 0 ? size_t(c.fileLength) : directory + 56 + 22);

        // Local header.
        EXPECT_EQ(Le32(zip, 0), 0x04034B50u);
        EXPECT_EQ(Le16(zip, 4), c.versionNeeded);
        // 9 is bit 0 for encryption plus bit 3 for a data descriptor after the data.
        EXPECT_EQ(Le16(zip, 6), c.flags);
        EXPECT_EQ(Le16(zip, 8), c.method);
        // 0x74BD is 14 << 11 | 37 << 5 | 29, the seconds being halved. The date 0x586F is 44 << 9
        // | 3 << 5 | 15, with years counted from 1980.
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
            // The cipher's keys change with each byte, so one object must take the 12 header bytes
            // first and the payload after them. The last header byte repeats the high byte of the
            // DOS time, 0x74 of 0x74BD.
            ZipDecipher decipher(c.password);
            const std::string header = decipher.Decipher(payload.substr(0, 12));
            EXPECT_EQ(static_cast<uint8_t>(header[11]), 0x74) << "password check byte";
            payload = decipher.Decipher(payload.substr(12));
            EXPECT_EQ(zip.substr(dataEnd, 12), zip.substr(14, 12));
        }
        EXPECT_EQ(c.method == 8 ? test_support::RawInflate(payload) : payload, c.data);

        // Central record.
        EXPECT_EQ(Le32(zip, directory), 0x02014B50u);
        EXPECT_EQ(Le16(zip, directory + 4), 20 | ExpectedMadeByHost() << 8);
        // From version needed to uncompressed size both headers hold the same 22 bytes, two bytes
        // further on in the central record, so one comparison covers flags, method, stamps, CRC
        // and sizes.
        EXPECT_EQ(zip.substr(directory + 6, 22), zip.substr(4, 22));
        EXPECT_EQ(Le16(zip, directory + 28), 10);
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
    // Data and password are equal, so a difference must come from the random bytes. The comparison
    // stops after ten of the twelve because the check byte at the end depends on the time.
    EXPECT_NE(first.substr(40, 10), second.substr(40, 10));
}

// Sources whose deflate output is exactly as long as the source (encryption
// header included), or one byte longer, found with the writer's encoder.
std::string FindSource(size_t headerBytes, int64_t excess) {
    std::mt19937 random(7);
    std::string noise(16, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    // A run of one letter shrinks under deflate while noise hardly does, so adding 0 to 15 noise
    // bytes shifts the output length against the source length in small steps until the wanted
    // difference turns up.
    for (size_t repeats = 1; repeats < 400; ++repeats) {
        for (size_t k = 0; k < 16; ++k) {
            const std::string candidate = std::string(repeats, 'a') + noise.substr(0, k);
            MemoryStream source(candidate);
            uint64_t produced = 0;
            DeflateRaw(source, candidate.size(), 6, [&](const uint8_t*, size_t n) { produced += n; });
            // Both lengths become signed first because the output can be shorter than the source.
            // A 20-byte candidate deflated to 8 bytes with a 12-byte header would give 8 + 12 - 20
            // = 0.
            if (int64_t(produced + headerBytes) - int64_t(candidate.size()) == excess) return candidate;
        }
    }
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
        // The writer weighs deflate output plus encryption header against the bare source length.
        // With excess 0 the deflated entry is therefore as long as the source; with excess 1 the
        // entry is stored, and a password then still adds its 12 bytes.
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
        // Bits 1 and 2 of the flags record the deflation option. They survive when smBestMethod
        // falls back to storing, but are absent when smStored is asked for or the source is empty.
        // Version needed follows the method actually written, not the one requested.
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
    // Seconds are halved and milliseconds dropped, so 58.999 and 59 both give 29. The year has
    // seven bits counted from 1980, which ends the range at 2107; a year outside it gives zero for
    // both words.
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
    // The central record starts at 40 + 22 + 12 = 74, and its time and date lie 12 bytes in.
    EXPECT_EQ(Le32(zip, 74 + 12), 0u) << "central record time and date";
    ZipDecipher decipher("heslo");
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
        // The prefix must be declared before the writer opens its target, as the marker comes
        // first in the file.
        DeclareRemovablePrefix(f.folder.Path());
        std::string zip;
        if (c.withEntry) {
            zip = f.Backup("0123456789", "");
        } else {
            f.NewWriter()->Close();
            zip = ReadFileBytes(f.path);
        }
        // Cleared ahead of ASSERT_EQ, which leaves the test on failure and would otherwise keep
        // the prefix declared for later tests.
        ClearRemovablePrefixes();
        ASSERT_EQ(zip.size(), c.length);
        EXPECT_EQ(zip.substr(0, 4), "PK00");
        const size_t end = zip.size() - 22;
        EXPECT_EQ(Le32(zip, end), 0x06054B50u);
        if (c.withEntry) {
            EXPECT_EQ(Le32(zip, 4), 0x04034B50u);
            // The four marker bytes count in the offsets: the local header is at 4 and the
            // directory at 4 + 40 + 10 = 54.
            EXPECT_EQ(Le32(zip, 54 + 42), 4u) << "local header offset";
            EXPECT_EQ(Le32(zip, end + 16), 54u) << "central directory offset";
        } else {
            EXPECT_EQ(Le16(zip, end + 10), 0);
            EXPECT_EQ(Le32(zip, end + 16), 4u);
        }
    }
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
    // Dots are removed only at the front: "a\..\x.sql" keeps its inner "..". A lone "\" turns into
    // "/" and not into an empty name.
    for (const auto& c : cases) EXPECT_EQ(FormStoredName(c.given, c.options), c.stored) << c.given;
}

TEST(ZipWriterNames, HighByteInTheFullNameMarksWindowsText) {
    Fixture f;
    auto writer = f.NewWriter("");
    MemoryStream a(std::string("a")), b(std::string("b"));
    writer->AddEntry("z\xE1loha.sql", a);
    writer->AddEntry(f.folder.File("plain.sql"), b);
    writer->Close();
    ASSERT_EQ(writer->Items().size(), 0u);
    const std::string zip = ReadFileBytes(f.path);
    // The last 6 bytes of an end record without a comment are the directory offset and the zero
    // comment length.
    const size_t directory = Le32(zip, zip.size() - 6);
    EXPECT_EQ(Le16(zip, directory + 4), 20 | 11 << 8);
    EXPECT_EQ(zip.substr(directory + 46, 10), "z\xE1loha.sql");
    uint8_t host = 0;
    for (char c : f.folder.File("plain.sql"))
        if (static_cast<unsigned char>(c) >= 128) host = 11;
    // The second record follows 46 + 10 bytes after the first. Its name is a full path, so the
    // scratch folder's own path may also bring in a high byte.
    EXPECT_EQ(Le16(zip, directory + 56 + 4), 20 | host << 8);
}

}  // namespace
}  // namespace vellamont
