// Reads past the system's file cache: the alignment chosen from the sector
// sizes the system reports, the length of each read, and whole files read
// back whatever their size against the sector.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/errors.h"
#include "platform/files.h"

namespace vellamont {
namespace {

TEST(UncachedRead, AlignmentIsTheLargestSaneSectorSizeAndNeverBelow4096) {
    struct Case {
        std::vector<uint32_t> reported;
        uint32_t alignment;
    };
    const std::vector<Case> cases = {
        {{}, 4096},                        // nothing reported (XP without a volume answer)
        {{512}, 4096},                     // a 512-byte disk: 4096 is a multiple
        {{512, 4096, 4096}, 4096},         // 512e: logical 512, physical 4096
        {{4096, 4096, 4096, 4096}, 4096},  // 4Kn
        {{512, 8192}, 8192},               // a RAID reporting a larger unit
        {{65536}, 65536},                  // the largest allowed
        {{131072}, 4096},                  // larger than the buffer's alignment allows: not reported
        {{0, 3000, 0xFFFFFFFFu}, 4096},    // zero, not a power of two, nonsense
        {{2048, 0}, 4096},                 // an optical disc's sector
    };
    for (const Case& c : cases) {
        std::string reported;
        for (uint32_t r : c.reported) reported += std::to_string(r) + " ";
        EXPECT_EQ(UncachedReadAlignment(c.reported), c.alignment) << reported;
    }
}

TEST(UncachedRead, EachReadIsWholeSectorsUpToTheChunk) {
    struct Case {
        uint64_t remaining;
        size_t chunk;
        uint32_t alignment;
        size_t length;
    };
    const std::vector<Case> cases = {
        {1, 1 << 20, 4096, 4096},              // the last partial sector is read whole
        {4095, 1 << 20, 4096, 4096},
        {4096, 1 << 20, 4096, 4096},
        {4097, 1 << 20, 4096, 8192},
        {(1 << 20) + 1, 1 << 20, 4096, 1 << 20},
        {5ull << 32, 1 << 20, 65536, 1 << 20},  // past 4 GiB
        {70000, 1 << 20, 65536, 131072},
        {0, 1 << 20, 4096, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UncachedReadLength(c.remaining, c.chunk, c.alignment), c.length) << c.remaining;
}

class ReadFolder {
public:
    ReadFolder() {
        std::random_device seed;
        path_ = std::filesystem::current_path() / ("vm-uncached-" + std::to_string(seed()));
        std::filesystem::create_directories(path_);
    }
    ~ReadFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Files of every size around the sector and the read chunk come back whole,
// in order, after their writer's flush; where they came from is reported.
TEST(UncachedRead, WholeFilesComeBackFromStorage) {
    ReadFolder folder;
    std::mt19937 random(5);
    for (size_t size : {size_t{0}, size_t{1}, size_t{511}, size_t{4095}, size_t{4096}, size_t{4097},
                        size_t{(1 << 20) - 1}, size_t{(1 << 20) + 4096 + 3}, size_t{3 << 20}}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        const std::string path = folder.File("f" + std::to_string(size));
        {
            std::unique_ptr<FileStream> file = FileStream::Create(path, FileShare::None);
            file->Write(bytes.data(), bytes.size());
            file->Flush();
        }
        std::string read;
        size_t pieces = 0;
        const ReadBackSource source = ReadFromStorage(path, [&](const uint8_t* data, size_t n) {
            read.append(reinterpret_cast<const char*>(data), n);
            ++pieces;
            return true;
        });
        EXPECT_TRUE(read == bytes) << read.size() << " bytes read";
        EXPECT_EQ(pieces, (size + (1 << 20) - 1) / (1 << 20));
        EXPECT_TRUE(source == ReadBackSource::Storage || source == ReadBackSource::CacheDropped) << int(source);
        // Stopped after the first piece.
        size_t stopped = 0;
        ReadFromStorage(path, [&](const uint8_t*, size_t) {
            ++stopped;
            return false;
        });
        EXPECT_EQ(stopped, size == 0 ? 0u : 1u);
    }
    EXPECT_THROW(ReadFromStorage(folder.File("missing"), [](const uint8_t*, size_t) { return true; }), StreamError);
}

}  // namespace
}  // namespace vellamont
