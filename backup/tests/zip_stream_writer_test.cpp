// The streaming backup path (gzip decoder, parallel deflater, ZipStreamWriter)
// against TZipWriter: the same bytes for the same entry, the stored fallback
// without a second copy of the data, the ZIP64 layout, and failures that
// leave no file behind.
#include "backup/zip_stream_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "backup/backup_pipeline.h"
#include "backup/tests/zip_test_support.h"
#include "backup/zip_writer.h"
#include "common/allocation_probe.h"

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

std::string Gzip(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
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
    BackupPipeline pipeline(archive, DeflateOptions{}, nullptr);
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
        {"exactly two deflate chunks", SqlDump(2 * kDeflateDefaultChunkSize), false},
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
        BackupPipeline pipeline(archive, DeflateOptions{}, nullptr);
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

// Out of memory where the pipeline takes its buffers or starts its threads:
// the failure surfaces (no thread is left joinable) and no file is left.
TEST(BackupPipeline, MemoryAndThreadFailuresSurfaceAndLeaveNoFile) {
    static const char* failingSite = nullptr;
    SetAllocationHook([](const char* site) {
        if (failingSite && std::string(site) == failingSite) throw std::bad_alloc();
    });
    const std::string member = Gzip(SqlDump(3 << 20));
    for (const char* site : {"archive buffer", "gzip buffer", "deflate chunk", "deflate worker"}) {
        SCOPED_TRACE(site);
        failingSite = site;
        ScratchFolder folder;
        bool raised = false;
        try {
            ZipStreamWriter archive(folder.File("x.zip.part"), folder.File("x.zip.stored.part"),
                                    Spec(folder.File("x.zip"), ""), CountingRandom());
            DeflateOptions options;
            options.threads = 2;
            BackupPipeline pipeline(archive, options, nullptr);
            pipeline.Write(member.data(), member.size());
            pipeline.Finish();
        } catch (const std::bad_alloc&) {
            raised = true;
        } catch (const DeflateError& e) {
            raised = e.ZlibCode() == Z_MEM_ERROR;
        }
        EXPECT_TRUE(raised);
        EXPECT_EQ(folder.Count(), 0u);
    }
    failingSite = nullptr;
    SetAllocationHook(nullptr);
}

}  // namespace
}  // namespace vellamont
