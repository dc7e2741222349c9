// The HAVAL-256/5 variant behind the protected values' keys.
#include "settings/haval.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "testing/codecs/hex.h"

namespace vellamont {
namespace {

using test_support::ToHex;

std::string HexDigest(const std::string& message) {
    const HavalDigest digest = ComputeHaval(message);
    return ToHex(digest.data(), digest.size());
}

TEST(HavalTest, KnownAnswersOfTheVariantWithPaddingByte0x80) {
    EXPECT_EQ(HexDigest("abc"), "4abaef95a29102e6ca3c47f0ebacd3fb7afc6ca2d14305d7a08a470ccde62185");
    EXPECT_EQ(HexDigest("abcdefghijklmnopqrstuvwxyz"),
              "1a1dc8099bdaa7f35b4da4e805f1a28fee909d8dee920198185cbcaed8a10a8d");
}

// Lengths around the block size and the 118-byte padding boundary: feeding a
// message in pieces must give what feeding it whole gives, and no two of these
// lengths may collide (a padding mistake tends to make neighbours equal).
TEST(HavalTest, PiecewiseUpdatesMatchWholeMessageAcrossPaddingBoundaries) {
    std::string previous;
    for (size_t length : {0u, 1u, 55u, 117u, 118u, 119u, 127u, 128u, 129u, 245u, 246u, 256u, 300u}) {
        std::string message;
        for (size_t n = 0; n < length; ++n) message.push_back(static_cast<char>('a' + n % 26));
        const std::string whole = HexDigest(message);
        for (size_t piece : {1u, 7u, 64u, 127u}) {
            Haval256 haval;
            for (size_t at = 0; at < message.size(); at += piece)
                haval.Update(message.data() + at, std::min(piece, message.size() - at));
            const HavalDigest digest = haval.Final();
            EXPECT_EQ(ToHex(digest.data(), digest.size()), whole) << "length " << length << " piece " << piece;
        }
        EXPECT_NE(whole, previous) << "length " << length;
        previous = whole;
    }
}

TEST(HavalTest, TrailingZeroByteChangesTheDigest) {
    // The length field, not just the content, enters the digest.
    EXPECT_NE(HexDigest(std::string("abc", 3)), HexDigest(std::string("abc\0", 4)));
}

}  // namespace
}  // namespace vellamont
