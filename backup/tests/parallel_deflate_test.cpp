// Tests of the chunked parallel raw deflate encoder, judged by zlib's raw
// inflate and, where it is installed, by gzip's own decoder.
#include "backup/parallel_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "backup/bench/sql_dump.h"
#include "common/errors.h"
#include "common/stream.h"

namespace vellamont {
namespace {

constexpr size_t kSmallChunk = 32 * 1024;  // the smallest chunk: many chunks from little data

std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

std::string SqlText(size_t size) { return bench::SqlDumpGenerator::Text(size); }

// A 5000-byte random block over and over: nearly all of it compresses only
// through matches that reach back into the previous chunk.
std::string RepeatedBlock(size_t size) {
    const std::string block = RandomBytes(5000, 7);
    std::string text;
    while (text.size() < size) text += block;
    text.resize(size);
    return text;
}

struct Encoded {
    std::string bytes;
    DeflateResult result;
    size_t sinkCalls = 0;
};

Encoded Encode(const std::string& input, const DeflateOptions& options) {
    MemoryStream source(input);
    Encoded encoded;
    encoded.result = DeflateRaw(source, input.size(), options,
                                [&encoded](const uint8_t* data, size_t size) {
                                    encoded.bytes.append(reinterpret_cast<const char*>(data), size);
                                    ++encoded.sinkCalls;
                                });
    return encoded;
}

DeflateOptions Options(int level, unsigned threads, size_t chunkSize = kSmallChunk) {
    DeflateOptions options;
    options.level = level;
    options.threads = threads;
    options.chunkSize = chunkSize;
    return options;
}

// Inflates one raw deflate stream and insists that it ends exactly where the
// bytes end: a chunk marked final too early leaves bytes behind, a last
// chunk not marked final never reaches the stream end.
std::string InflateRaw(const std::string& deflated) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) throw std::runtime_error("inflateInit2");
    std::string out;
    std::vector<unsigned char> buffer(1 << 16);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    stream.avail_in = static_cast<uInt>(deflated.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        rc = inflate(&stream, Z_NO_FLUSH);
        out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - stream.avail_out);
        if (rc == Z_BUF_ERROR && stream.avail_in == 0) break;
    }
    const uInt leftOver = stream.avail_in;
    inflateEnd(&stream);
    if (rc != Z_STREAM_END) {
        throw std::runtime_error("raw inflate ended with " + std::to_string(rc) +
                                 (stream.msg ? std::string(": ") + stream.msg : std::string()));
    }
    if (leftOver != 0) {
        throw std::runtime_error(std::to_string(leftOver) + " bytes after the final block");
    }
    return out;
}

uint32_t ZlibCrc(const std::string& data) {
    return static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

size_t SingleStreamZlibSize(const std::string& input, int level) {
    z_stream stream{};
    deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> out(deflateBound(&stream, static_cast<uLong>(input.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    const size_t size = stream.total_out;
    deflateEnd(&stream);
    return size;
}

struct RoundTripCase {
    const char* name;
    std::string (*make)(size_t);
    size_t size;
};

std::string SqlMaker(size_t size) { return SqlText(size); }
std::string RandomMaker(size_t size) { return RandomBytes(size, 42); }
std::string RepeatedMaker(size_t size) { return RepeatedBlock(size); }
std::string ZerosMaker(size_t size) { return std::string(size, '\0'); }

const RoundTripCase kRoundTrips[] = {
    {"empty", SqlMaker, 0},
    {"one byte", SqlMaker, 1},
    {"one byte below a chunk", SqlMaker, kSmallChunk - 1},
    {"exactly one chunk", SqlMaker, kSmallChunk},
    {"one chunk and one byte", SqlMaker, kSmallChunk + 1},
    {"exactly three chunks", SqlMaker, 3 * kSmallChunk},
    {"many chunks of SQL text", SqlMaker, 37 * kSmallChunk + 1234},
    {"incompressible bytes", RandomMaker, 9 * kSmallChunk + 17},
    {"one random block repeated", RepeatedMaker, 20 * kSmallChunk + 5},
    {"zeros, longest matches across every boundary", ZerosMaker, 12 * kSmallChunk + 3},
};

TEST(ParallelDeflate, EveryShapeOfInputInflatesBackWithAnyThreadCountAndLevel) {
    for (const RoundTripCase& c : kRoundTrips) {
        const std::string input = c.make(c.size);
        for (int level : {6, 0, 1, 9}) {
            for (unsigned threads : {1u, 2u, 8u}) {
                SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level) + ", " +
                             std::to_string(threads) + " threads");
                const Encoded encoded = Encode(input, Options(level, threads));
                EXPECT_EQ(InflateRaw(encoded.bytes), input);
                EXPECT_EQ(encoded.result.bytesIn, input.size());
                EXPECT_EQ(encoded.result.bytesOut, encoded.bytes.size());
                EXPECT_EQ(encoded.result.crc32, ZlibCrc(input));
            }
        }
    }
}

TEST(ParallelDeflate, OutputBytesDoNotDependOnTheThreadCount) {
    const std::string input = SqlText(50 * kSmallChunk + 99);
    const std::string single = Encode(input, Options(6, 1)).bytes;
    for (unsigned threads : {2u, 3u, 8u}) {
        EXPECT_EQ(Encode(input, Options(6, threads)).bytes, single) << threads << " threads";
    }
}

TEST(ParallelDeflate, ChunksReachBackIntoThePreviousChunkThroughTheDictionary) {
    // Without the previous 32 KiB as dictionary each of the 64 chunks would
    // spell out the 5000-byte random block once more as literals; with it a
    // chunk is a few hundred bytes of long matches.
    const std::string input = RepeatedBlock(64 * kSmallChunk);
    const Encoded encoded = Encode(input, Options(6, 2));
    ASSERT_EQ(InflateRaw(encoded.bytes), input);
    EXPECT_LT(encoded.bytes.size(), 64u * 1000);
}

TEST(ParallelDeflate, SizeStaysWithinOnePercentOfSingleStreamZlibLevel6OnSqlText) {
    const std::string input = SqlText(6 * 1024 * 1024);
    const size_t reference = SingleStreamZlibSize(input, 6);
    for (size_t chunkSize : {size_t{0}, size_t{128 * 1024}}) {
        const Encoded encoded = Encode(input, Options(6, 2, chunkSize));
        ASSERT_EQ(InflateRaw(encoded.bytes), input);
        EXPECT_LE(encoded.bytes.size(), reference + reference / 100)
            << "chunk size " << chunkSize << ", zlib level 6 gives " << reference;
    }
}

TEST(ParallelDeflate, DefaultThreadCountAndDefaultChunkSizeWork) {
    const std::string input = SqlText(3 * kDeflateDefaultChunkSize + 5);
    MemoryStream source(input);
    std::string out;
    const DeflateResult result =
        DeflateRaw(source, input.size(), 6, [&out](const uint8_t* data, size_t size) {
            out.append(reinterpret_cast<const char*>(data), size);
        });
    EXPECT_EQ(InflateRaw(out), input);
    EXPECT_EQ(result.crc32, ZlibCrc(input));
    EXPECT_EQ(Encode(input, Options(-1, 2, 0)).bytes, out) << "level -1 is zlib's default, 6";
}

TEST(ParallelDeflate, CrcIsLeftZeroWhenNotAskedFor) {
    DeflateOptions options = Options(6, 2);
    options.computeCrc = false;
    const std::string input = SqlText(4 * kSmallChunk);
    const Encoded encoded = Encode(input, options);
    EXPECT_EQ(encoded.result.crc32, 0u);
    EXPECT_EQ(InflateRaw(encoded.bytes), input);
}

TEST(ParallelDeflate, ReadsCountBytesFromTheCurrentPositionAndNoMore) {
    const std::string all = SqlText(10 * kSmallChunk);
    const size_t start = 1000;
    const size_t count = 5 * kSmallChunk + 7;
    for (unsigned threads : {1u, 4u}) {
        MemoryStream source(all);
        source.Seek(start);
        std::string out;
        const DeflateResult result = DeflateRaw(
            source, count, Options(6, threads), [&out](const uint8_t* data, size_t size) {
                out.append(reinterpret_cast<const char*>(data), size);
            });
        EXPECT_EQ(InflateRaw(out), all.substr(start, count));
        EXPECT_EQ(result.crc32, ZlibCrc(all.substr(start, count)));
        EXPECT_EQ(source.Position(), start + count);
    }
}

TEST(ParallelDeflate, SourceShorterThanTheCountFailsWithStreamReadError) {
    for (unsigned threads : {1u, 2u}) {
        MemoryStream source(SqlText(3 * kSmallChunk));
        try {
            DeflateRaw(source, 8 * kSmallChunk, Options(6, threads), [](const uint8_t*, size_t) {});
            FAIL() << "no failure with " << threads << " threads";
        } catch (const StreamError& error) {
            EXPECT_STREQ(error.what(), "Stream read error");
        }
    }
}

TEST(ParallelDeflate, LevelOutsideZlibsRangeFailsAsPlatformError) {
    for (int level : {-2, 10}) {
        MemoryStream source("abc");
        try {
            DeflateRaw(source, 3, level, [](const uint8_t*, size_t) {}, 1);
            FAIL() << "level " << level << " accepted";
        } catch (const DeflateError& error) {
            EXPECT_EQ(error.ZlibCode(), Z_STREAM_ERROR);
            EXPECT_NE(std::string(error.what()).find(std::to_string(level)), std::string::npos);
        }
    }
}

TEST(ParallelDeflate, FailingSinkStopsTheWorkersAndPassesItsFailureOn) {
    // The sink is the archive's scratch buffer; its failure must reach the
    // caller unchanged and leave no worker running on freed chunks.
    const std::string input = SqlText(40 * kSmallChunk);
    for (unsigned threads : {1u, 2u, 8u}) {
        MemoryStream source(input);
        size_t calls = 0;
        EXPECT_THROW(DeflateRaw(source, input.size(), Options(6, threads),
                                [&calls](const uint8_t*, size_t) {
                                    if (++calls == 3) throw StreamError("Stream write error");
                                }),
                     StreamError)
            << threads << " threads";
        EXPECT_EQ(calls, 3u);
    }
}

TEST(ParallelDeflate, ReadAheadIsBoundedByAFewChunksPerWorker) {
    // A source that records how far it has been read when each output piece
    // arrives: the encoder must not slurp the whole input before writing.
    class CountingStream final : public Stream {
    public:
        explicit CountingStream(uint64_t size) : size_(size) {}
        size_t Read(void* buffer, size_t count) override {
            const uint64_t n = std::min<uint64_t>(count, size_ - position_);
            std::memset(buffer, static_cast<int>('a' + position_ % 7), static_cast<size_t>(n));
            position_ += n;
            return static_cast<size_t>(n);
        }
        void Write(const void*, size_t) override { throw StreamError("Stream write error"); }
        uint64_t Size() const override { return size_; }
        uint64_t Position() const override { return position_; }
        void Seek(uint64_t position) override { position_ = position; }
        void SetSize(uint64_t size) override { size_ = size; }

    private:
        uint64_t size_;
        uint64_t position_ = 0;
    };

    const uint64_t total = 256 * kSmallChunk;
    CountingStream source(total);
    uint64_t readAtFirstOutput = 0;
    DeflateRaw(source, total, Options(1, 2), [&](const uint8_t*, size_t) {
        if (readAtFirstOutput == 0) readAtFirstOutput = source.Position();
    });
    EXPECT_GT(readAtFirstOutput, 0u);
    EXPECT_LE(readAtFirstOutput, 8 * kSmallChunk);
}

// gzip carries its own inflate, independent of zlib: wrap our stream in a
// gzip member and let it decode and check the CRC. Skipped where gzip is
// missing (the Windows build under wine).
TEST(ParallelDeflate, GzipsOwnDecoderAcceptsTheJoinedChunks) {
    if (std::system("gzip --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no gzip";
    const std::string input = SqlText(30 * kSmallChunk + 11);
    const Encoded encoded = Encode(input, Options(6, 2));
    std::string member("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    member += encoded.bytes;
    for (uint32_t value : {encoded.result.crc32, static_cast<uint32_t>(input.size())}) {
        for (int shift = 0; shift < 32; shift += 8) member += static_cast<char>(value >> shift);
    }
    const std::string base = ::testing::TempDir() + "vellamont_deflate_" +
                             std::to_string(reinterpret_cast<uintptr_t>(&encoded));
    std::ofstream(base + ".gz", std::ios::binary) << member;
    std::ofstream(base + ".sql", std::ios::binary) << input;
    const std::string command =
        "gzip -dc '" + base + ".gz' | cmp -s - '" + base + ".sql'";
    const int rc = std::system(command.c_str());
    std::remove((base + ".gz").c_str());
    std::remove((base + ".sql").c_str());
    EXPECT_EQ(rc, 0) << command;
}

}  // namespace
}  // namespace vellamont
