// The paged buffer against a plain memory stream: spilling, reloading,
// growing and cutting, and the scratch file's lifetime.
#include "backup/zip_writer/paged_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "backup/tests/zip_test_support.h"
#include "platform/files.h"

namespace vellamont {
namespace {

TEST(PagedBuffer, RandomWritesAndReadsMatchAMemoryStream) {
    test_support::ScratchFolder folder;
    PagedBuffer paged(folder.Path());
    MemoryStream reference;
    std::mt19937 random(11);
    std::string chunk;
    for (int step = 0; step < 3000; ++step) {
        const uint64_t at = random() % (80 * PagedBuffer::kPageSize);
        const size_t length = random() % (3 * PagedBuffer::kPageSize);
        switch (random() % 4) {
            case 0:
            case 1:
                chunk.assign(length, '\0');
                for (char& c : chunk) c = static_cast<char>(random());
                paged.Seek(at);
                reference.Seek(at);
                paged.Write(chunk.data(), chunk.size());
                reference.Write(chunk.data(), chunk.size());
                break;
            case 2: {
                std::string a(length, '\0'), b(length, '\0');
                paged.Seek(at);
                reference.Seek(at);
                a.resize(paged.Read(&a[0], length));
                b.resize(reference.Read(&b[0], length));
                ASSERT_EQ(a, b) << "step " << step;
                break;
            }
            case 3:
                if (random() % 8 == 0) {
                    paged.SetSize(at / 2);
                    reference.SetSize(at / 2);
                }
                break;
        }
        ASSERT_EQ(paged.Size(), reference.Size());
        ASSERT_EQ(paged.Position(), reference.Position());
    }
    EXPECT_FALSE(paged.SwapPath().empty()) << "80 pages never spilled";
}

// Sequential writes spill runs of neighbouring pages in one write, and large
// reads take pages that are only on disk straight from the scratch file; a
// page changed in memory after it was spilled must still read as changed.
TEST(PagedBuffer, LargeReadsSeeTheNewestBytesOfSpilledAndRewrittenPages) {
    test_support::ScratchFolder folder;
    PagedBuffer paged(folder.Path());
    MemoryStream reference;
    std::mt19937 random(5);
    std::string data(90 * PagedBuffer::kPageSize + 123, '\0');
    for (char& c : data) c = static_cast<char>(random());
    for (size_t at = 0; at < data.size(); at += 1000) {  // pieces that straddle pages
        const size_t n = std::min<size_t>(1000, data.size() - at);
        paged.Write(data.data() + at, n);
        reference.Write(data.data() + at, n);
    }
    // Rewrite bytes in pages now only on disk, in memory, and across both.
    for (const uint64_t at : {uint64_t{5 * PagedBuffer::kPageSize + 7}, uint64_t{88 * PagedBuffer::kPageSize},
                              uint64_t{40 * PagedBuffer::kPageSize - 3}, uint64_t{2 * PagedBuffer::kPageSize}}) {
        const std::string patch(PagedBuffer::kPageSize / 2, static_cast<char>(at & 0xFF));
        paged.Seek(at);
        reference.Seek(at);
        paged.Write(patch.data(), patch.size());
        reference.Write(patch.data(), patch.size());
    }
    for (const uint64_t start : {uint64_t{0}, uint64_t{PagedBuffer::kPageSize}, uint64_t{PagedBuffer::kPageSize + 1}}) {
        std::string back(data.size(), '\0');
        paged.Seek(start);
        back.resize(paged.Read(&back[0], back.size()));
        EXPECT_EQ(back, reference.Bytes().substr(start)) << "from " << start;
    }
}

TEST(PagedBuffer, CutThenGrowReadsZerosPastTheOldEnd) {
    PagedBuffer paged;
    const std::string ones(10 * PagedBuffer::kPageSize, '\x01');
    paged.Write(ones.data(), ones.size());
    paged.SetSize(100);
    paged.SetSize(ones.size());
    std::string back(ones.size(), '\x07');
    paged.Seek(0);
    ASSERT_EQ(paged.Read(&back[0], back.size()), back.size());
    EXPECT_EQ(back.substr(0, 100), std::string(100, '\x01'));
    EXPECT_EQ(back.substr(100), std::string(ones.size() - 100, '\0'));
}

TEST(PagedBuffer, ScratchFileOnlyWhenNeededAndRemovedAfter) {
    test_support::ScratchFolder folder;
    std::string path;
    {
        PagedBuffer paged(folder.Path());
        const std::string page(PagedBuffer::kPageSize, 'p');
        for (size_t i = 0; i < PagedBuffer::kPagesInMemory; ++i) paged.Write(page.data(), page.size());
        EXPECT_TRUE(paged.SwapPath().empty()) << "25 pages fit in memory";
        paged.Write("x", 1);
        path = paged.SwapPath();
        ASSERT_FALSE(path.empty());
        EXPECT_TRUE(FileExists(path));
        const std::string name = path.substr(path.find_last_of("/\\") + 1);
        EXPECT_EQ(name.substr(0, 3), "VMS");
        EXPECT_EQ(path.substr(0, folder.Path().size()), folder.Path());
    }
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(folder.Count(), 0u);
}

TEST(PagedBuffer, MissingFolderFallsBackToTheSystemTemporaryFolder) {
    test_support::ScratchFolder folder;
    PagedBuffer paged(folder.File("missing"));
    const std::string data(30 * PagedBuffer::kPageSize, 'd');
    paged.Write(data.data(), data.size());
    EXPECT_EQ(paged.SwapPath().substr(0, TempFolder().size()), TempFolder());
}

}  // namespace
}  // namespace vellamont
