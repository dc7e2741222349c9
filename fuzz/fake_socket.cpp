// TcpConnection over a FakePeer: linked into the HTTP fuzz target in place of
// the platform's socket layer, so the reply reader sees the fuzzer's bytes
// through the same code path as a real reply.
#include "fuzz/fake_socket.h"

#include <algorithm>
#include <cstring>

#include "platform/socket.h"

namespace vellamont {
namespace fuzz {
namespace {
FakePeer* gPeer = nullptr;
}  // namespace

void SetFakePeer(FakePeer* peer) { gPeer = peer; }

}  // namespace fuzz

using fuzz::gPeer;

TcpConnection::~TcpConnection() { Close(); }

void TcpConnection::Connect(const std::string&, uint16_t, int, int) {
    if (!gPeer) throw SocketError(kWsaConnectionRefused);
    gPeer->connected = true;
    handle_ = 1;
}

void TcpConnection::SendAll(const void* data, size_t size) {
    if (handle_ < 0) throw SocketError(10057);
    gPeer->request.append(static_cast<const char*>(data), size);
}

size_t TcpConnection::Receive(void* buffer, size_t size, int) {
    if (handle_ < 0) throw SocketError(10057);
    const size_t left = gPeer->reply.size() - gPeer->position;
    if (left == 0) {
        if (gPeer->resetAtEnd) throw SocketError(10054);
        return 0;
    }
    size_t take = std::min(size, left);
    if (gPeer->pieceSize > 0) take = std::min(take, gPeer->pieceSize);
    std::memcpy(buffer, gPeer->reply.data() + gPeer->position, take);
    gPeer->position += take;
    return take;
}

void TcpConnection::Close() { handle_ = -1; }

}  // namespace vellamont
