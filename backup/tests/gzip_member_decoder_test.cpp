// The gzip member decoder the pipeline feeds piece by piece: its output does
// not depend on how the input is split, and header texts of any length are
// cut, not stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "backup/gzip_reader.h"
#include "backup/tests/stream_fixtures.h"
#include "backup/tests/zip_test_support.h"

namespace vellamont {
namespace {

using namespace stream_fixtures;
using test_support::SqlDump;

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
