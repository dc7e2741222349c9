// The system random source: every byte of the buffer is drawn, whatever its
// size, and two draws differ.
#include "platform/random.h"

#include <gtest/gtest.h>

#include <string>

namespace vellamont {
namespace {

// A pattern the generator must overwrite: 32 bytes that stay as they were by
// chance have a probability of 2^-256.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(0xA5 ^ (i * 7));
    return bytes;
}

// Whether some 32-byte window of `after` still equals the pattern it replaced.
bool KeepsAWindow(const std::string& before, const std::string& after) {
    for (size_t start = 0; start + 32 <= after.size(); start += 32)
        if (after.compare(start, 32, before, start, 32) == 0) return true;
    return false;
}

TEST(RandomBytesTest, FillsBuffersOfEverySize) {
    for (size_t size : {size_t{1}, size_t{8}, size_t{31}, size_t{32}, size_t{4096}, size_t{3} << 20}) {
        SCOPED_TRACE(size);
        const std::string before = Pattern(size);
        std::string bytes = before;
        RandomBytes(&bytes[0], bytes.size());
        EXPECT_FALSE(KeepsAWindow(before, bytes));
        if (size >= 8) {
            EXPECT_NE(bytes, before);
        }
    }
}

TEST(RandomBytesTest, TwoDrawsDiffer) {
    std::string a(32, '\0'), b(32, '\0');
    RandomBytes(&a[0], a.size());
    RandomBytes(&b[0], b.size());
    EXPECT_NE(a, b);
}

TEST(RandomBytesTest, NothingToDrawIsNoFailure) {
    char untouched = 'x';
    RandomBytes(&untouched, 0);
    EXPECT_EQ(untouched, 'x');
}

}  // namespace
}  // namespace vellamont
