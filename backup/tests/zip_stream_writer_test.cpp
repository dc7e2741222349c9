// The streaming backup path (gzip decoder passing the member's deflate data
// through, ZipStreamWriter) against TZipWriter: the same bytes for the same
// entry, the stored fallback without a second copy of the data, the ZIP64
// layout, and failures that leave no file behind.
#include "backup/zip_stream_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "backup/backup_pipeline.h"
#include "backup/tests/zip_test_support.h"
#include "backup/zip_writer/zip_writer.h"
#include "common/allocation_probe.h"
#include "resources/texts.h"

namespace vellamont {
namespace {

using testing::Le16;
using testing::Le32;
using testing::RawInflate;
using testing::ReadFileBytes;
using testing::ScratchFolder;
using testing::SqlDump;
using testing::ZipDecipher;

const LocalDateTime kNow{2024, 3, 15, 14, 37, 59, 0};

// The same "random" bytes for both writers.
RandomSource CountingRandom() {
    auto next = std::make_shared<uint8_t>(7);
    return [next](void* buffer, size_t count) {
        auto* out = static_cast<uint8_t*>(buffer);
        for (size_t i = 0; i < count; ++i) out[i] = (*next)++;
    };
}

// zlib's deflate of data at a level and strategy: raw (window bits -15) or a
// gzip member (31).
std::string Deflated(const std::string& data, int level, int windowBits, int strategy = Z_DEFAULT_STRATEGY) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, strategy);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string Gzip(const std::string& data) { return Deflated(data, 6, 31); }

std::string RawDeflate(const std::string& data, int level, int strategy = Z_DEFAULT_STRATEGY) {
    return Deflated(data, level, -MAX_WBITS, strategy);
}

std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(random());
    return s;
}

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

ZipEntrySpec Spec(const std::string& path, const std::string& password) {
    ZipEntrySpec spec;
    spec.storedName = "zaloha.sql";
    spec.versionMadeBy = VersionMadeByForName("zaloha.sql");
    spec.password = password;
    spec.stamp = ToDosStamp(kNow);
    spec.removable = IsRemovableDrive(path);
    return spec;
}

// Streams the gzip member of data through the pipeline in pieces of the
// given sizes (cycled) and returns the finished archive's bytes.
std::string WithPipeline(const std::string& path, const std::string& data, const std::string& password,
                         const std::vector<size_t>& pieces) {
    ZipStreamWriter archive(path + ".part", path + ".stored.part", Spec(path, password), CountingRandom());
    BackupPipeline pipeline(archive, nullptr);
    const std::string member = Gzip(data);
    size_t at = 0;
    for (size_t i = 0; at < member.size(); ++i) {
        const size_t n = std::min(pieces[i % pieces.size()], member.size() - at);
        pipeline.Write(member.data() + at, n);
        at += n;
    }
    pipeline.Finish();
    return ReadFileBytes(archive.CompletedPath());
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

// Fed one byte at a time or whole, the decoder gives the same data and
// header fields.
TEST(GzipMemberDecoder, OutputDoesNotDependOnHowTheInputIsSplit) {
    const std::string data = SqlDump(200000);
    std::string member = Gzip(data);
    // Name, comment, extra field and header CRC, all set.
    member[3] = 4 | 8 | 16 | 2;
    member.insert(10, std::string("\x03\x00" "abc" "dump.sql\0" "comment\0" "\x12\x34", 2 + 3 + 9 + 8 + 2));
    for (size_t piece : {size_t{1}, size_t{5}, member.size()}) {
        SCOPED_TRACE(piece);
        std::string out;
        GzipMemberDecoder decoder([&out](const uint8_t* p, size_t n) { out.append(reinterpret_cast<const char*>(p), n); });
        for (size_t at = 0; at < member.size(); at += piece)
            decoder.Write(reinterpret_cast<const uint8_t*>(member.data()) + at, std::min(piece, member.size() - at));
        decoder.Finish();
        EXPECT_TRUE(out == data);
        EXPECT_EQ(decoder.Info().fileName, "dump.sql");
        EXPECT_EQ(decoder.Info().comment, "comment");
    }
}

std::string PipelineFailure(const std::string& member, ScratchFolder& folder) {
    try {
        ZipStreamWriter archive(folder.File("x.zip.part"), folder.File("x.zip.stored.part"),
                                Spec(folder.File("x.zip"), "heslo"), CountingRandom());
        BackupPipeline pipeline(archive, nullptr);
        pipeline.Write(member.data(), member.size());
        pipeline.Finish();
    } catch (const PlatformError& e) {
        return e.what();
    }
    return "<nothing raised>";
}

// A damaged or cut reply is found as it streams; the temporary file goes.
TEST(BackupPipeline, DamagedRepliesFailAndLeaveNoFile) {
    const std::string member = Gzip(SqlDump(600000));
    std::string badCrc = member;
    badCrc[badCrc.size() - 8] ^= 1;
    std::string badSize = member;
    badSize[badSize.size() - 4] ^= 1;
    const struct {
        const char* what;
        std::string reply;
        const char* message;
    } cases[] = {
        {"an HTML page", "<html><body>Chyba</body></html>", "data error"},
        {"nothing", "", "data error"},
        {"cut inside the deflate data", member.substr(0, member.size() / 2), "buffer error"},
        {"cut inside the trailer", member.substr(0, member.size() - 3), "data error"},
        {"CRC off by one bit", badCrc, "data error"},
        {"length off by one", badSize, "data error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        EXPECT_EQ(PipelineFailure(c.reply, folder), c.message);
        EXPECT_EQ(folder.Count(), 0u);
    }
}

// Out of memory where the pipeline takes its buffers: the failure surfaces
// and no file is left.
TEST(BackupPipeline, MemoryFailuresSurfaceAndLeaveNoFile) {
    static const char* failingSite = nullptr;
    SetAllocationHook([](const char* site) {
        if (failingSite && std::string(site) == failingSite) throw std::bad_alloc();
    });
    const std::string member = Gzip(SqlDump(3 << 20));
    for (const char* site : {"archive buffer", "gzip buffer"}) {
        SCOPED_TRACE(site);
        failingSite = site;
        ScratchFolder folder;
        bool raised = false;
        try {
            ZipStreamWriter archive(folder.File("x.zip.part"), folder.File("x.zip.stored.part"),
                                    Spec(folder.File("x.zip"), ""), CountingRandom());
            BackupPipeline pipeline(archive, nullptr);
            pipeline.Write(member.data(), member.size());
            pipeline.Finish();
        } catch (const std::bad_alloc&) {
            raised = true;
        }
        EXPECT_TRUE(raised);
        EXPECT_EQ(folder.Count(), 0u);
    }
    failingSite = nullptr;
    SetAllocationHook(nullptr);
}

std::string Trailer(const std::string& data) {
    std::string t;
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    for (int i = 0; i < 4; ++i) t += static_cast<char>(crc >> (8 * i));
    for (int i = 0; i < 4; ++i) t += static_cast<char>(data.size() >> (8 * i));
    return t;
}

const std::string kPlainHeader("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10);

// The archive's entry data, deciphered: the 12-byte encryption header left off.
std::string EntryData(const std::string& zip, const std::string& password) {
    const size_t nameLength = Le16(zip, 26), extraLength = Le16(zip, 28);
    const size_t start = 30 + nameLength + extraLength;
    const size_t central = zip.size() - 22 - 46 - nameLength;
    const uint64_t packed = Le32(zip, central + 20);
    ZipDecipher decipher(password);
    return decipher.Decipher(zip.substr(start, packed)).substr(12);
}

// The entry's compressed data is the member's deflate data, byte for byte,
// whatever the member's encoder, and nothing of the trailer or of what
// follows the member; a member of stored blocks (larger than the dump) makes
// a stored entry.
TEST(BackupPipeline, EntryIsTheMembersOwnDeflateData) {
    const std::string sql = SqlDump(400000);
    const std::string noise = RandomBytes(300000, 11);
    const struct {
        const char* what;
        std::string data;
        std::string deflate;
        std::string after;  // bytes the reply carries after the member
        int method;
    } cases[] = {
        {"level 1", sql, RawDeflate(sql, 1), "", 8},
        {"level 9", sql, RawDeflate(sql, 9), "", 8},
        {"Huffman only", sql, RawDeflate(sql, 6, Z_HUFFMAN_ONLY), "", 8},
        {"junk after the trailer", sql, RawDeflate(sql, 6), "<html>junk</html>", 8},
        {"one byte of junk", sql, RawDeflate(sql, 6), std::string(1, '\x1F'), 8},
        {"stored blocks", sql, RawDeflate(sql, 0), "", 0},
        {"random data", noise, RawDeflate(noise, 6), "", 0},
        {"one byte", "x", RawDeflate("x", 6), "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        const std::string path = folder.File("x.zip");
        ZipStreamWriter archive(path + ".part", path + ".stored.part", Spec(path, "heslo"), CountingRandom());
        {
            BackupPipeline pipeline(archive, nullptr);
            const std::string reply = kPlainHeader + c.deflate + Trailer(c.data) + c.after;
            for (size_t at = 0; at < reply.size(); at += 7000)
                pipeline.Write(reply.data() + at, std::min<size_t>(7000, reply.size() - at));
            pipeline.Finish();
        }
        const std::string zip = ReadFileBytes(archive.CompletedPath());
        ASSERT_EQ(Le16(zip, 8), c.method);
        const std::string entry = EntryData(zip, "heslo");
        if (c.method == 8) {
            EXPECT_TRUE(entry == c.deflate) << "the entry is not the member's deflate data";
        } else {
            EXPECT_TRUE(entry == c.data) << "the stored entry is not the dump";
        }
    }
}

// An empty dump is stored with no data, whatever empty deflate data its
// member carried (a final empty block, or many empty stored blocks).
TEST(BackupPipeline, EmptyDumpIsStoredWithoutItsDeflateData) {
    std::string manyEmptyBlocks;
    for (int i = 0; i < 20000; ++i) manyEmptyBlocks += std::string("\x00\x00\x00\xFF\xFF", 5);
    manyEmptyBlocks += std::string("\x01\x00\x00\xFF\xFF", 5);
    for (const std::string& deflate : {RawDeflate("", 6), manyEmptyBlocks}) {
        SCOPED_TRACE(deflate.size());
        ScratchFolder folder;
        const std::string path = folder.File("x.zip");
        ZipStreamWriter archive(path + ".part", path + ".stored.part", Spec(path, "heslo"), CountingRandom());
        {
            BackupPipeline pipeline(archive, nullptr);
            const std::string reply = kPlainHeader + deflate + Trailer("");
            pipeline.Write(reply.data(), reply.size());
            pipeline.Finish();
        }
        const std::string zip = ReadFileBytes(archive.CompletedPath());
        EXPECT_EQ(Le16(zip, 8), 0);
        EXPECT_EQ(Le32(zip, zip.size() - 22 - 46 - 10 + 20), 12u) << "only the encryption header is the entry";
    }
}

// A reply of two gzip members is refused, however the second member's first
// bytes are split across writes; no file is left.
TEST(BackupPipeline, SecondGzipMemberIsRefused) {
    const std::string first = Gzip(SqlDump(100000));
    const std::string reply = first + Gzip(SqlDump(50000));
    for (size_t split : {first.size(), first.size() + 1, first.size() + 2, reply.size()}) {
        SCOPED_TRACE(split);
        ScratchFolder folder;
        std::string message = "<nothing raised>";
        try {
            ZipStreamWriter archive(folder.File("x.zip.part"), folder.File("x.zip.stored.part"),
                                    Spec(folder.File("x.zip"), "heslo"), CountingRandom());
            BackupPipeline pipeline(archive, nullptr);
            pipeline.Write(reply.data(), split);
            pipeline.Write(reply.data() + split, reply.size() - split);
            pipeline.Finish();
        } catch (const BackupReplyError& e) {
            message = e.what();
        }
        EXPECT_EQ(message, kTxtBackupMultipleMembers);
        EXPECT_EQ(folder.Count(), 0u);
    }
}

// A header name or comment of any length is passed over; only a bounded
// prefix is kept.
TEST(GzipMemberDecoder, LongHeaderTextsAreCutNotStored) {
    const std::string data = SqlDump(1000);
    std::string member = Gzip(data);
    member[3] = 8 | 16;
    const std::string name(5 << 20, 'n');
    member.insert(10, name + '\0' + "short comment" + '\0');
    std::string out;
    GzipMemberDecoder decoder([&out](const uint8_t* p, size_t n) { out.append(reinterpret_cast<const char*>(p), n); });
    for (size_t at = 0; at < member.size(); at += 65536)
        decoder.Write(reinterpret_cast<const uint8_t*>(member.data()) + at, std::min<size_t>(65536, member.size() - at));
    decoder.Finish();
    EXPECT_TRUE(out == data);
    EXPECT_EQ(decoder.Info().fileName, std::string(kMaxHeaderText, 'n'));
    EXPECT_EQ(decoder.Info().comment, "short comment");
}

}  // namespace
}  // namespace vellamont
