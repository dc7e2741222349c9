// Replies read from memory the way the exchange reads a socket: a peer that
// hands out its bytes in pieces, and the reply read as a poll reads it and
// as a backup does, with the outcome as the body or the error's message.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "service/http_reply.h"

namespace vellamont::reply_test {

// Hands out the reply in pieces of at most pieceSize bytes, then closes.
class PiecewisePeer {
public:
    PiecewisePeer(std::string reply, size_t pieceSize) : reply_(std::move(reply)), pieceSize_(pieceSize) {}
    ReceiveBytes Receive() {
        return [this](char* buffer, size_t size) {
            const size_t take = std::min({size, pieceSize_, reply_.size() - position_});
            std::memcpy(buffer, reply_.data() + position_, take);
            position_ += take;
            return take;
        };
    }
    // How much of the reply has been handed out.
    size_t Position() const { return position_; }

private:
    std::string reply_;
    size_t pieceSize_;
    size_t position_ = 0;
};

struct Outcome {
    bool ok;
    std::string bodyOrMessage;
};

// As a poll reads it: the body bounded at 1 MiB.
inline Outcome ReadAsPoll(const std::string& reply, size_t pieceSize = 16384) {
    PiecewisePeer peer(reply, pieceSize);
    try {
        return {true, ReadReplyBody(peer.Receive())};
    } catch (const HttpError& e) {
        return {false, e.what()};
    }
}

// As a backup reads it: every piece straight to the sink, no bound, content
// codings undone only while a gzip member is left.
inline Outcome ReadAsBackup(const std::string& reply, size_t pieceSize = 16384) {
    PiecewisePeer peer(reply, pieceSize);
    std::string body;
    try {
        ReadReply(
            peer.Receive(),
            [&body](const char* data, size_t size) {
                body.append(data, size);
                return BodyNeed::More;
            },
            ExpectedBody::GzipMember);
        return {true, body};
    } catch (const HttpError& e) {
        return {false, e.what()};
    }
}

// The body in chunks of chunkSize bytes (the last one shorter), then the
// last-chunk line and the empty trailer.
inline std::string Chunked(const std::string& body, size_t chunkSize) {
    std::string out;
    char line[32];
    for (size_t at = 0; at < body.size(); at += chunkSize) {
        const size_t size = std::min(chunkSize, body.size() - at);
        std::snprintf(line, sizeof line, "%zx\r\n", size);
        out += line;
        out.append(body, at, size);
        out += "\r\n";
    }
    return out + "0\r\n\r\n";
}

}  // namespace vellamont::reply_test
