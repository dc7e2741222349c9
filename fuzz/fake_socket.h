// A stand-in for the platform's TCP connection: the peer's bytes come from
// memory in pieces of a chosen size, then the peer closes or resets.
#pragma once

#include <cstddef>
#include <string>

namespace vellamont {
namespace fuzz {

struct FakePeer {
    std::string reply;         // everything the peer sends
    size_t pieceSize = 0;      // bytes per Receive; 0: as many as asked
    bool resetAtEnd = false;   // after the last byte: reset (10054) instead of a close
    size_t position = 0;       // bytes handed out so far
    std::string request;       // what the client sent
    bool connected = false;
};

// The peer the next connections talk to; owned by the caller.
void SetFakePeer(FakePeer* peer);

}  // namespace fuzz
}  // namespace vellamont
