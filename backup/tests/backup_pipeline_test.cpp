// The backup pipeline: the entry is the gzip member's own deflate data, an
// empty dump is stored, a second member is refused, and damaged replies and
// memory failures leave no file behind.
#include "backup/backup_pipeline.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "backup/backup_failure_text.h"
#include "backup/tests/stream_fixtures.h"
#include "backup/tests/zip_test_support.h"
#include "common/allocation_probe.h"
#include "resources/texts.h"

namespace vellamont {
namespace {

using namespace stream_fixtures;
using test_support::Le16;
using test_support::Le32;
using test_support::ReadFileBytes;
using test_support::ScratchFolder;
using test_support::SqlDump;
using test_support::ZipDecipher;

std::string PipelineFailure(const std::string& member, ScratchFolder& folder) {
    try {
        ZipStreamWriter archive(folder.File("x.zip.part"), folder.File("x.zip.stored.part"),
                                Spec(folder.File("x.zip"), "heslo"), CountingRandom());
        BackupPipeline pipeline(archive, nullptr);
        pipeline.Write(member.data(), member.size());
        pipeline.Finish();
    } catch (const OperationError& e) {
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
            // The refusal carries its kind; the run words it at the end.
            BackupReport refused;
            refused.status = BackupStatus::Failed;
            refused.failure = e.Kind();
            message = BackupFailureText(refused);
        }
        EXPECT_EQ(message, kTxtBackupMultipleMembers);
        EXPECT_EQ(folder.Count(), 0u);
    }
}

}  // namespace
}  // namespace vellamont

namespace vellamont {
namespace {

using namespace stream_fixtures;
using test_support::ScratchFolder;
using test_support::SqlDump;

// The pipeline has all it needs once the trailer and the two bytes after it
// are in, however the reply is split, and not a byte before: the exchange
// may then stop reading. A reply that ends at the trailer completes too.
TEST(BackupPipeline, SatisfiedExactlyTwoBytesAfterTheTrailer) {
    const std::string member = Gzip(SqlDump(100000));
    for (const std::string& after : {std::string("<html>junk"), std::string("\x1F"), std::string()}) {
        const std::string reply = member + after;
        for (size_t piece : {size_t(1), size_t(3), size_t(65536)}) {
            SCOPED_TRACE(std::to_string(after.size()) + " bytes after, pieces of " + std::to_string(piece));
            ScratchFolder folder;
            ZipStreamWriter archive(folder.File("x.zip.part"), folder.File("x.zip.stored.part"),
                                    Spec(folder.File("x.zip"), "heslo"), CountingRandom());
            BackupPipeline pipeline(archive, nullptr);
            size_t at = 0;
            while (at < reply.size() && !pipeline.Satisfied()) {
                const size_t n = std::min(piece, reply.size() - at);
                pipeline.Write(reply.data() + at, n);
                at += n;
            }
            if (after.size() >= 2) {
                EXPECT_TRUE(pipeline.Satisfied());
                EXPECT_GE(at, member.size() + 2);
                EXPECT_LT(at, member.size() + 2 + piece);
            } else {
                EXPECT_FALSE(pipeline.Satisfied());
                EXPECT_EQ(at, reply.size());
            }
            pipeline.Finish();
            EXPECT_EQ(folder.Count(), 1u);
        }
    }
}

}  // namespace
}  // namespace vellamont
