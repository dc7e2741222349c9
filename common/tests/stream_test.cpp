// The memory stream: writes over, across and past its end, and the room
// reserved ahead of writes never showing as data.
#include "common/stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "common/errors.h"

namespace vellamont {
namespace {

TEST(MemoryStream, WritesOverAcrossAndPastTheEndKeepEveryOtherByte) {
    struct Case {
        const char* what;
        std::string initial;
        uint64_t position;
        std::string written;
        std::string expected;
    } cases[] = {
        {"append at the end", "abc", 3, "de", "abcde"},
        {"into an empty stream", "", 0, "xyz", "xyz"},
        {"inside", "abcdef", 1, "XY", "aXYdef"},
        {"up to the end exactly", "abcdef", 4, "XY", "abcdXY"},
        {"across the end", "abcdef", 4, "XYZW", "abcdXYZW"},
        {"past the end leaves zeros in the gap", "ab", 5, "XY", std::string("ab\0\0\0XY", 7)},
        {"past the end of an empty stream", "", 3, "X", std::string("\0\0\0X", 4)},
        {"nothing, past the end", "ab", 5, "", "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStream stream(c.initial);
        stream.Seek(c.position);
        stream.WriteText(c.written);
        EXPECT_EQ(stream.Bytes(), c.expected);
        EXPECT_EQ(stream.Size(), c.expected.size());
        EXPECT_EQ(stream.Position(), c.position + c.written.size());
    }
}

TEST(MemoryStream, ReservedRoomIsNotData) {
    MemoryStream stream(std::string("abc"));
    stream.Seek(1);
    stream.Reserve(1 << 20);
    EXPECT_EQ(stream.Size(), 3u);
    EXPECT_EQ(stream.Position(), 1u);
    EXPECT_EQ(stream.Bytes(), "abc");

    // Cut below the reserved room, then grown again: the cut bytes read as zeros.
    stream.SetSize(1);
    stream.Seek(3);
    stream.WriteText("d");
    EXPECT_EQ(stream.Bytes(), std::string("a\0\0d", 4));

    char buffer[8];
    stream.Seek(0);
    ASSERT_EQ(stream.Read(buffer, sizeof buffer), 4u);
    EXPECT_EQ(std::string(buffer, 4), std::string("a\0\0d", 4));
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0u);
}

TEST(MemoryStream, ImpossibleReservationIsIgnored) {
    MemoryStream stream(std::string("abc"));
    stream.Reserve(std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(stream.Bytes(), "abc");
    stream.Seek(3);
    stream.WriteText("d");
    EXPECT_EQ(stream.Bytes(), "abcd");
}

TEST(MemoryStream, WriteBeyondAddressableSizeFailsAsStreamError) {
    MemoryStream stream;
    stream.Seek(std::numeric_limits<uint64_t>::max() - 1);
    EXPECT_THROW(stream.WriteText("xyz"), StreamError);
    EXPECT_EQ(stream.Size(), 0u);
}

}  // namespace
}  // namespace vellamont
