// The reply reader's framing and limits, read through the same code path the
// exchange uses: chunked bodies of any length, the chunk framing's own limits,
// Transfer-Encoding as a token list, and the poll's 1 MiB bound.
#include <gtest/gtest.h>

#include <string>

#include "service/http_client.h"
#include "service/tests/piecewise_reply.h"

namespace vellamont {
namespace {

using reply_test::Chunked;
using reply_test::Outcome;
using reply_test::PiecewisePeer;
using reply_test::ReadAsBackup;
using reply_test::ReadAsPoll;

const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// The chunk-size lines and the CR LF after each chunk were counted against
// the head's 1 MiB: 1-byte chunks failed with "The reply's header is too
// long." after about 350 KB of body.
TEST(ChunkedReply, BodyOfTwoMebibytesInOneByteChunksDecodesWhole) {
    std::string body(2 * 1024 * 1024, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 251);
    const Outcome o = ReadAsBackup(kChunkedHead + Chunked(body, 1));
    ASSERT_TRUE(o.ok) << o.bodyOrMessage;
    EXPECT_TRUE(o.bodyOrMessage == body);
}

std::string TrailerLines(int count, size_t length) {
    std::string t;
    for (int i = 0; i < count; ++i) t += "X-T: " + std::string(length, 't') + "\r\n";
    return t;
}

struct ChunkCase {
    const char* what;
    std::string chunks;  // what follows the head
    bool ok;
    std::string bodyOrMessage;
};

TEST(ChunkedReply, FramingIsCheckedWithItsOwnLimits) {
    const std::string malformed = "Malformed chunked reply.";
    const std::string closed = "Connection closed inside a chunked reply.";
    const ChunkCase cases[] = {
        {"extension ignored", "3;name=value;x\r\nabc\r\n0\r\n\r\n", true, "abc"},
        {"upper-case hex and leading zeros", "000A\r\n0123456789\r\n0\r\n\r\n", true, "0123456789"},
        {"spaces around the size", "3 \t;x\r\nabc\r\n0\r\n\r\n", true, "abc"},
        {"bare LF line ends", "3\nabc\n0\n\n", true, "abc"},
        {"trailer lines read and dropped", "3\r\nabc\r\n0\r\nX-A: 1\r\nX-B: 2\r\n\r\n", true, "abc"},
        {"close in the trailer loses nothing", "3\r\nabc\r\n0\r\nX-A: 1", true, "abc"},
        {"size line of 256 bytes before its LF", "3;" + std::string(253, 'e') + "\r\nabc\r\n0\r\n\r\n", true, "abc"},
        {"size line of 257 bytes before its LF", "3;" + std::string(254, 'e') + "\r\nabc\r\n0\r\n\r\n", false, malformed},
        {"size line that never ends", "3" + std::string(100000, ' '), false, malformed},
        {"16 significant hex digits", "1000000000000000\r\nabc", false, malformed},
        {"not hex", "zz\r\nabc\r\n0\r\n\r\n", false, malformed},
        {"empty size", "\r\nabc\r\n0\r\n\r\n", false, malformed},
        {"data longer than its size", "2\r\nabc\r\n0\r\n\r\n", false, malformed},
        {"CR without LF after the data", "3\r\nabc\rX0\r\n\r\n", false, malformed},
        {"close inside the data", "20\r\nonly a part", false, closed},
        {"close before the data's line end", "3\r\nabc", false, closed},
        {"close after the CR", "3\r\nabc\r", false, closed},
        {"close before the last chunk", "3\r\nabc\r\n", false, closed},
        {"trailer over 1 MiB", "3\r\nabc\r\n0\r\n" + TrailerLines(20, 60000) + "\r\n", false,
         "The reply's trailer is too long."},
        {"trailer line over 64 KiB", "3\r\nabc\r\n0\r\n" + TrailerLines(1, 70000) + "\r\n", false,
         "The reply's trailer is too long."},
    };
    for (const ChunkCase& c : cases) {
        for (size_t pieceSize : {size_t{1}, size_t{5}, size_t{16384}}) {
            const Outcome o = ReadAsBackup(kChunkedHead + c.chunks, pieceSize);
            EXPECT_EQ(o.ok, c.ok) << c.what << " in pieces of " << pieceSize << ": " << o.bodyOrMessage;
            EXPECT_EQ(o.bodyOrMessage, c.bodyOrMessage) << c.what << " in pieces of " << pieceSize;
        }
    }
}

// The head's limit is the head's alone: a 1 MiB trailer budget and a head
// near its own limit do not add up.
TEST(ChunkedReply, HeadNearItsLimitThenManySmallChunksPasses) {
    std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n";
    for (int i = 0; i < 16; ++i) head += "X-Pad: " + std::string(60000, 'p') + "\r\n";
    const std::string body(500000, 'b');
    const Outcome o = ReadAsBackup(head + "\r\n" + Chunked(body, 1));
    ASSERT_TRUE(o.ok) << o.bodyOrMessage;
    EXPECT_EQ(o.bodyOrMessage.size(), body.size());
}

struct CodingCase {
    std::string headers;
    bool chunked;  // decoded; otherwise the raw bytes up to the close are the body
};

// "Transfer-Encoding" is a list whose last coding frames the body. A search
// for the substring "chunked" took "notchunked" and "chunked, gzip" for it.
TEST(ChunkedReply, TransferEncodingIsReadAsATokenList) {
    const CodingCase cases[] = {
        {"Transfer-Encoding: chunked\r\n", true},
        {"Transfer-Encoding: CHUNKED\r\n", true},
        {"transfer-encoding:  Chunked \r\n", true},
        {"Transfer-Encoding: gzip, chunked\r\n", true},
        {"Transfer-Encoding: gzip,chunked,\r\n", true},
        {"Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", true},
        {"Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", false},
        {"Transfer-Encoding: chunked, gzip\r\n", false},
        {"Transfer-Encoding: notchunked\r\n", false},
        {"Transfer-Encoding: chunkedx\r\n", false},
        {"Transfer-Encoding: identity\r\n", false},
        {"X-Note: chunked\r\n", false},
    };
    const std::string chunks = Chunked("abc", 2);
    for (const CodingCase& c : cases) {
        const Outcome o = ReadAsPoll("HTTP/1.1 200 OK\r\n" + c.headers + "\r\n" + chunks);
        ASSERT_TRUE(o.ok) << c.headers << o.bodyOrMessage;
        EXPECT_EQ(o.bodyOrMessage, c.chunked ? "abc" : chunks) << c.headers;
    }
}

// A poll's body is refused as soon as it passes 1 MiB, whatever frames it; a
// backup's body is not bounded.
TEST(PollReplyLimit, BodyOverOneMebibyteIsRefusedInEveryFraming) {
    const size_t limit = kMaxPollReplyBytes;
    for (size_t size : {limit, limit + 1}) {
        const std::string body(size, 'z');
        const std::string replies[] = {
            "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + body,
            kChunkedHead + Chunked(body, 100000),
            "HTTP/1.0 200 OK\r\n\r\n" + body,
        };
        for (const std::string& reply : replies) {
            const Outcome poll = ReadAsPoll(reply);
            EXPECT_EQ(poll.ok, size == limit) << reply.substr(0, 60);
            if (size == limit)
                EXPECT_EQ(poll.bodyOrMessage.size(), limit);
            else
                EXPECT_EQ(poll.bodyOrMessage, "The reply is too large.");
            const Outcome backup = ReadAsBackup(reply);
            EXPECT_TRUE(backup.ok) << backup.bodyOrMessage;
            EXPECT_EQ(backup.bodyOrMessage.size(), size);
        }
    }
}

// A length announced over the limit is not refused as too large by itself:
// the body is read as it comes, and a close before its end is a cut reply.
TEST(PollReplyLimit, AnnouncedLengthAloneIsNotRefused) {
    const Outcome o = ReadAsPoll("HTTP/1.0 200 OK\r\nContent-Length: 99999999\r\n\r\nshort");
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.bodyOrMessage, kConnectionClosedGracefully);
}

// A close before the announced Content-Length counted as the whole body: a
// poll parsed a cut reply and a backup kept reading as if nothing was lost.
TEST(ReplyLength, BodyShorterThanItsContentLengthFailsTheExchange) {
    const struct {
        const char* what;
        std::string reply;
        bool ok;
        std::string bodyOrMessage;
    } cases[] = {
        {"exactly the length", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nabcde", true, "abcde"},
        {"more than the length, the rest unread", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcde", true, "abc"},
        {"one byte short", "HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nabcde", false, kConnectionClosedGracefully},
        {"no body at all", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n", false, kConnectionClosedGracefully},
        {"a 204 with a length has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n", true, ""},
    };
    for (const auto& c : cases) {
        for (const size_t piece : {size_t(1), size_t(16384)}) {
            for (const bool poll : {true, false}) {
                const Outcome o = poll ? ReadAsPoll(c.reply, piece) : ReadAsBackup(c.reply, piece);
                EXPECT_EQ(o.ok, c.ok) << c.what;
                EXPECT_EQ(o.bodyOrMessage, c.bodyOrMessage) << c.what;
            }
        }
    }
}

}  // namespace
}  // namespace vellamont

namespace vellamont {
namespace {

struct HeadCase {
    const char* what;
    std::string reply;
    bool ok;
    std::string bodyOrMessage;
};

// Two Content-Length values that disagree used to be read by the first; a
// folded continuation line used to count as a header of its own, so a folded
// "Location" or "Content-Length" read differently from what the server sent.
TEST(ReplyHead, RepeatedLengthsAndFoldedLinesAreReadAsTheServerMeantThem) {
    const HeadCase cases[] = {
        {"two equal lengths are one", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabcdef", true, "abc"},
        {"two different lengths", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nabcdef", false,
         kConflictingLengths},
        {"different lengths, second smaller", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\nContent-Length: 3\r\n\r\nabcdef",
         false, kConflictingLengths},
        {"a length that is no number next to one that is", "HTTP/1.0 200 OK\r\nContent-Length: x\r\nContent-Length: 2\r\n\r\nabc",
         true, "ab"},
        {"an error reply with two lengths keeps its status line",
         "HTTP/1.0 403 Forbidden\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\n", false, "HTTP/1.0 403 Forbidden"},
        {"folded value joined to its header", "HTTP/1.0 200 OK\r\nX-A: one\r\n two\r\nContent-Length: 2\r\n\r\nabc", true, "ab"},
        {"a folded line that looks like a length is part of the header before",
         "HTTP/1.0 200 OK\r\nX-A: one\r\n Content-Length: 1\r\n\r\nabc", true, "abc"},
        {"a folded line that looks like a location is part of the header before",
         "HTTP/1.0 200 OK\r\nX-A: one\r\n\tLocation: http://elsewhere/\r\n\r\nabc", true, "abc"},
        {"a length folded onto two lines", "HTTP/1.0 200 OK\r\nContent-Length:\r\n 2\r\n\r\nabc", true, "ab"},
        {"a folded Location still redirects", "HTTP/1.0 200 OK\r\nLocation:\r\n http://elsewhere/\r\n\r\nabc", false,
         "HTTP/1.0 200 OK"},
        {"whitespace before the first header", "HTTP/1.0 200 OK\r\n X-A: 1\r\n\r\nabc", false, kMalformedHeader},
        {"chunked folded after another coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip,\r\n chunked\r\n\r\n1\r\na\r\n0\r\n\r\n",
         true, "a"},
    };
    for (const HeadCase& c : cases) {
        for (const size_t piece : {size_t(1), size_t(16384)}) {
            const Outcome o = ReadAsPoll(c.reply, piece);
            EXPECT_EQ(o.ok, c.ok) << c.what;
            EXPECT_EQ(o.bodyOrMessage, c.bodyOrMessage) << c.what;
        }
    }
}

// The proxy's answer to CONNECT is read to the end of its head and not a byte
// further: what follows is the server's first TLS record.
TEST(ConnectReply, StopsAtTheEndOfTheHeadOrFailsWithTheStatusLine) {
    const std::string tunnel = "\x16\x03\x03 the server's bytes";
    const std::pair<std::string, std::string> cases[] = {
        {"HTTP/1.1 200 Connection established\r\n\r\n", ""},
        {"HTTP/1.0 200 OK\r\nVia: 1.1 proxy\r\n\r\n", ""},
        {"HTTP/1.1 200 OK\n\n", ""},
        {"HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 5\r\n\r\nabcde",
         "HTTP/1.1 407 Proxy Authentication Required"},
        {"HTTP/1.1 403 Forbidden\r\n\r\n", "HTTP/1.1 403 Forbidden"},
        {"HTTP/1.1 502 Bad Gateway\r\n\r\n", "HTTP/1.1 502 Bad Gateway"},
        {"HTTP/1.1 200 OK\r\n", kConnectionClosedGracefully},
        {"", kConnectionClosedGracefully},
    };
    for (const auto& c : cases) {
        const std::string bytes = c.first + (c.second.empty() ? tunnel : "");
        PiecewisePeer peer(bytes, 16384);
        const ReceiveBytes receive = peer.Receive();
        std::string message;
        try {
            ReadConnectReply(receive);
        } catch (const HttpError& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.second) << c.first;
        if (c.second.empty()) {
            std::string rest(64, '\0');
            rest.resize(receive(&rest[0], rest.size()));
            EXPECT_EQ(rest, tunnel) << c.first;
        }
    }
}

}  // namespace
}  // namespace vellamont
