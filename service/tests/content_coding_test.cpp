// A reply's content codings: gzip, x-gzip and deflate (zlib-wrapped or raw)
// undone as the body streams, stacked layers, identity, codings we cannot
// undo refused by name, damaged and cut coded bodies, a backup's layers kept
// where undoing them leaves no gzip member, the poll's 1 MiB bound on what a
// small coded body inflates to, and a sink that stops the reading.
#include "service/content_coding.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>

#include "service/http_reply.h"
#include "service/tests/piecewise_reply.h"
#include "testing/codecs/deflate.h"

namespace vellamont {
namespace {

using reply_test::Chunked;
using reply_test::Outcome;
using reply_test::PiecewisePeer;
using reply_test::ReadAsBackup;
using reply_test::ReadAsPoll;
using test_support::Gzip;
using test_support::RawDeflate;
using test_support::ZlibDeflate;

Outcome Read(const std::string& reply, size_t pieceSize, bool poll) {
    return poll ? ReadAsPoll(reply, pieceSize) : ReadAsBackup(reply, pieceSize);
}

std::string Reply(const std::string& headers, const std::string& body) {
    return "HTTP/1.1 200 OK\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Text(size_t size) {
    std::string text;
    for (size_t i = 0; text.size() < size; ++i) text += "INSERT INTO upominky VALUES (" + std::to_string(i * 7919 % 100003) + ");\n";
    text.resize(size);
    return text;
}

struct CodingCase {
    const char* what;
    std::string headers;
    std::string body;
    bool ok;
    std::string bodyOrMessage;  // as a poll reads it
    // As a backup reads it, when that differs: a layer whose undoing leaves
    // no gzip member is kept, and the gzip reader judges its bytes.
    std::optional<Outcome> backup = std::nullopt;
};

// The body of one gzip member whose header carries a comment of `size` bytes.
std::string GzipWithComment(const std::string& data, size_t size) {
    std::string member("\x1F\x8B\x08\x10\0\0\0\0\0\xFF", 10);
    member += std::string(size, 'c') + '\0' + RawDeflate(data);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    for (const uint32_t word : {static_cast<uint32_t>(crc), static_cast<uint32_t>(data.size())})
        for (int i = 0; i < 4; ++i) member += static_cast<char>(word >> (8 * i) & 0xFF);
    return member;
}

TEST(ContentCoding, EachCodingIsUndoneOrRefusedByName) {
    const std::string text = Text(200000);
    const std::string member = Gzip(text);
    std::string badCrc = member;
    badCrc[badCrc.size() - 8] ^= 1;
    const std::string unsupported = "Unsupported content coding: ";
    const std::string damaged = "Damaged content in coding ";
    const std::string series = Gzip("first ") + Gzip("second");
    const std::string longComment = GzipWithComment(member, 2 * ContentDecoder::kMaxUndecidedBytes);
    const auto kept = [](const std::string& body) { return std::optional<Outcome>(Outcome{true, body}); };
    const CodingCase cases[] = {
        {"gzip", "Content-Encoding: gzip\r\n", member, true, text, kept(member)},
        {"x-gzip", "Content-Encoding: x-gzip\r\n", member, true, text, kept(member)},
        {"upper case", "Content-Encoding: GZIP\r\n", member, true, text, kept(member)},
        {"deflate in the zlib format", "Content-Encoding: deflate\r\n", ZlibDeflate(text), true, text,
         kept(ZlibDeflate(text))},
        {"deflate sent raw", "Content-Encoding: Deflate\r\n", RawDeflate(text), true, text, kept(RawDeflate(text))},
        {"identity is no coding", "Content-Encoding: identity\r\n", member, true, member},
        {"identity beside gzip", "Content-Encoding: identity, gzip\r\n", member, true, text, kept(member)},
        {"no Content-Encoding", "", member, true, member},
        {"gzip twice", "Content-Encoding: gzip, gzip\r\n", Gzip(member), true, text, kept(member)},
        {"gzip then deflate", "Content-Encoding: gzip\r\nContent-Encoding: deflate\r\n", ZlibDeflate(member), true,
         text, kept(member)},
        {"gzip thrice", "Content-Encoding: gzip,gzip, gzip\r\n", Gzip(Gzip(member)), true, text, kept(member)},
        {"gzip named once over a member: the member is the body", "Content-Encoding: gzip\r\n", Gzip(member), true,
         member},
        {"gzip named once over two wrapped members", "Content-Encoding: gzip\r\n", Gzip(Gzip(member)), true,
         Gzip(member)},
        {"a gzip header too long to decide on keeps its layer", "Content-Encoding: gzip\r\n", longComment, true,
         member, kept(longComment)},
        {"a series of gzip members", "Content-Encoding: gzip\r\n", series, true, "first second", kept(series)},
        {"empty coded body", "Content-Encoding: gzip\r\n", "", true, ""},
        {"br", "Content-Encoding: br\r\n", "\x0b\x02\x80hello\x03", false, unsupported + "br"},
        {"compress", "Content-Encoding: compress\r\n", member, false, unsupported + "compress"},
        {"x-compress", "Content-Encoding: x-compress\r\n", member, false, unsupported + "x-compress"},
        {"an unknown name", "Content-Encoding: zstd\r\n", member, false, unsupported + "zstd"},
        {"one layer we cannot undo", "Content-Encoding: gzip, br\r\n", member, false, unsupported + "br"},
        {"four layers", "Content-Encoding: gzip, gzip, gzip, gzip\r\n", Gzip(Gzip(Gzip(member))), false,
         unsupported + "gzip, gzip, gzip, gzip"},
        {"gzip cut short", "Content-Encoding: gzip\r\n", member.substr(0, member.size() / 2), false,
         damaged + "gzip: buffer error", kept(member.substr(0, member.size() / 2))},
        {"gzip without its trailer", "Content-Encoding: gzip\r\n", member.substr(0, member.size() - 8), false,
         damaged + "gzip: buffer error", kept(member.substr(0, member.size() - 8))},
        {"gzip with a wrong CRC", "Content-Encoding: gzip\r\n", badCrc, false, damaged + "gzip: data error",
         kept(badCrc)},
        {"gzip that is not gzip", "Content-Encoding: gzip\r\n", "<html>chyba</html>", false,
         damaged + "gzip: data error", kept("<html>chyba</html>")},
        {"junk after a gzip member", "Content-Encoding: gzip\r\n", member + "<junk>", false,
         damaged + "gzip: data error", kept(member + "<junk>")},
        {"junk after deflate data", "Content-Encoding: deflate\r\n", ZlibDeflate(text) + "x", false,
         damaged + "deflate: data error", kept(ZlibDeflate(text) + "x")},
        {"deflate of one byte", "Content-Encoding: deflate\r\n", "x", false, damaged + "deflate: buffer error",
         kept("x")},
        // Once a layer has shown a member inside, it is undone to its end.
        {"gzip over a member, cut short", "Content-Encoding: gzip\r\n", Gzip(member).substr(0, 1000), false,
         damaged + "gzip: buffer error"},
        {"gzip over a member, with junk after it", "Content-Encoding: gzip\r\n", Gzip(member) + "<junk>", false,
         damaged + "gzip: data error"},
    };
    for (const CodingCase& c : cases) {
        for (const size_t piece : {size_t(1), size_t(7), size_t(16384)}) {
            for (const bool poll : {true, false}) {
                const Outcome expected = poll || !c.backup ? Outcome{c.ok, c.bodyOrMessage} : *c.backup;
                const Outcome o = Read(Reply(c.headers, c.body), piece, poll);
                const std::string where = std::string(c.what) + (poll ? " as a poll" : " as a backup") +
                                          " in pieces of " + std::to_string(piece) + ": ";
                EXPECT_EQ(o.ok, expected.ok) << where << o.bodyOrMessage.substr(0, 80);
                EXPECT_TRUE(o.bodyOrMessage == expected.bodyOrMessage) << where << o.bodyOrMessage.substr(0, 80);
            }
        }
    }
}

// The coding is undone after the transfer framing: chunks of the coded body,
// and a body up to the close.
TEST(ContentCoding, CodedBodyInChunksOrUpToTheCloseDecodes) {
    const std::string text = Text(70000);
    const std::string member = Gzip(text);
    const std::string replies[] = {
        "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunked(member, 1000),
        "HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + member,
    };
    for (const std::string& reply : replies) {
        const Outcome o = Read(reply, 333, true);
        ASSERT_TRUE(o.ok) << o.bodyOrMessage;
        EXPECT_TRUE(o.bodyOrMessage == text);
    }
}

// A poll's bound holds on the decoded bytes: 64 KiB of gzip that inflate to
// 64 MiB are refused as soon as 1 MiB has come out, in every framing; a
// decoded body of exactly 1 MiB passes.
TEST(ContentCoding, PollBoundHoldsOnWhatTheBodyInflatesTo) {
    const std::string bomb = Gzip(std::string(64u << 20, '\0'));
    ASSERT_LT(bomb.size(), 100000u);
    const Outcome refused = Read(Reply("Content-Encoding: gzip\r\n", bomb), 16384, true);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.bodyOrMessage, kReplyTooLarge);
    const Outcome untilClose = Read("HTTP/1.0 200 OK\r\nContent-Encoding: deflate\r\n\r\n" +
                                        ZlibDeflate(std::string(64u << 20, 'a')), 16384, true);
    EXPECT_EQ(untilClose.bodyOrMessage, kReplyTooLarge);
    const std::string limit(kMaxPollReplyBytes, 'z');
    const Outcome passed = Read(Reply("Content-Encoding: gzip\r\n", Gzip(limit)), 16384, true);
    EXPECT_TRUE(passed.ok) << passed.bodyOrMessage;
    EXPECT_EQ(passed.bodyOrMessage.size(), limit.size());
}

// A sink that has enough ends the reading at once, with success: the rest of
// the reply is never asked for, plain or coded, and the coding's own end is
// not required.
TEST(ReplySink, EnoughStopsTheReadingWithSuccess) {
    const std::string text = Text(3 << 20);
    const std::string replies[] = {
        Reply("", text),
        "HTTP/1.0 200 OK\r\n\r\n" + text,
        Reply("Content-Encoding: gzip\r\n", Gzip(text)),
    };
    for (const std::string& reply : replies) {
        PiecewisePeer peer(reply, 4096);
        std::string body;
        ReadReply(peer.Receive(), [&body](const char* data, size_t size) {
            body.append(data, size);
            return body.size() >= 100000 ? BodyNeed::Enough : BodyNeed::More;
        });
        EXPECT_GE(body.size(), 100000u);
        EXPECT_LT(body.size(), 200000u);
        EXPECT_TRUE(body == text.substr(0, body.size()));
        EXPECT_LT(peer.Position(), reply.size() / 2) << "the reply was read on after the sink had enough";
    }
}

}  // namespace
}  // namespace vellamont
