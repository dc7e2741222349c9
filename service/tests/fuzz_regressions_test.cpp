// Replies found by fuzzing the reply reader, read through the same code path
// the exchange uses, with the peer's bytes arriving in pieces of chosen sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "service/http_client.h"

namespace vellamont {
namespace {

// A peer that hands out its reply in pieces of at most pieceSize bytes and
// then closes.
ReceiveBytes PiecewisePeer(const std::string& reply, size_t pieceSize, size_t& position) {
    position = 0;
    return [&reply, pieceSize, &position](char* buffer, size_t size) {
        const size_t take = std::min({size, pieceSize, reply.size() - position});
        std::memcpy(buffer, reply.data() + position, take);
        position += take;
        return take;
    };
}

std::string ReadInPieces(const std::string& reply, size_t pieceSize) {
    size_t position = 0;
    return ReadReplyBody(PiecewisePeer(reply, pieceSize, position));
}

// The fuzzer's reply: a header line of some 1500 bytes. Read in 1-byte
// pieces, the header-size guard counted the line again after every piece
// (about a million bytes) and refused the reply as too long.
TEST(FuzzRegressionReplyReader, LongHeaderLineArrivingInSmallPiecesIsCountedOnce) {
    const std::string reply =
        "HTTP/1.1 200 OK\r\nX-Padding: " + std::string(1500, 'a') + "\r\nContent-Length: 4\r\n\r\nbody";
    for (size_t pieceSize : {size_t{1}, size_t{7}, size_t{16384}}) {
        SCOPED_TRACE(pieceSize);
        EXPECT_EQ(ReadInPieces(reply, pieceSize), "body");
    }
}

// Header lines near the line limit that span several reads: 8 lines of 60000
// bytes (under 1 MiB in all) were counted at well over 1 MiB.
TEST(FuzzRegressionReplyReader, HeadersUnderTheLimitPassWhateverTheirSplitting) {
    std::string reply = "HTTP/1.0 200 OK\r\n";
    for (int i = 0; i < 8; ++i) reply += "X-Line" + std::to_string(i) + ": " + std::string(60000, 'b') + "\r\n";
    reply += "\r\nbody";
    for (size_t pieceSize : {size_t{1000}, size_t{16384}, reply.size()}) {
        SCOPED_TRACE(pieceSize);
        EXPECT_EQ(ReadInPieces(reply, pieceSize), "body");
    }
}

// The guard itself still holds: more than 1 MiB of header lines is refused.
TEST(FuzzRegressionReplyReader, HeadersOverTheLimitAreStillRefused) {
    std::string reply = "HTTP/1.0 200 OK\r\n";
    for (int i = 0; i < 20; ++i) reply += "X-Line: " + std::string(60000, 'c') + "\r\n";
    reply += "\r\nbody";
    for (size_t pieceSize : {size_t{16384}, reply.size()}) {
        SCOPED_TRACE(pieceSize);
        EXPECT_THROW(ReadInPieces(reply, pieceSize), HttpError);
    }
}

}  // namespace
}  // namespace vellamont
