// A TLS client session carried over a connected TcpConnection: the system's
// TLS and trust store check the server before a byte of ours is sent.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "common/errors.h"
#include "platform/socket.h"

namespace vellamont {

// What went wrong with the secure channel; each kind has its own message.
enum class TlsFailure {
    Untrusted,    // the chain does not end at a trusted root (or is broken)
    WrongName,    // the certificate names another host
    Expired,      // past the end of its validity period
    NotYetValid,  // before the start of its validity period
    WrongUsage,   // not meant for server authentication
    Handshake,    // the handshake failed (no common protocol, a bad reply, no TLS at all)
    Protocol,     // a record that does not decrypt, or another error after the handshake
    Cut,          // the server closed without close_notify where more was due
};

// A failure of the secure channel; what() is the Czech message for the tray
// ("Certifikát serveru upominky.firma.cz není důvěryhodný.").
class TlsError : public PlatformError {
public:
    TlsError(TlsFailure kind, const std::string& host, const std::string& detail = "");
    TlsFailure Kind() const { return kind_; }

private:
    TlsFailure kind_;
};

// The message of a failure of the given kind with the given host (detail: a
// short technical reason shown in parentheses where the kind has one).
std::string TlsFailureMessage(TlsFailure kind, const std::string& host, const std::string& detail);

// How long the next wait for the peer may take, in milliseconds; asked before
// every wait of the handshake, so a caller's overall deadline covers it. It
// may throw to end the exchange.
using TlsWaitLimit = std::function<int()>;

// One TLS session over a connection the caller keeps open while the session
// lives. Every failure throws TlsError or, from the connection, SocketError.
class TlsSession {
public:
    TlsSession();
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // Runs the handshake for host (a DNS name, sent as SNI, or a literal
    // address without brackets) and checks the server's certificate: chain
    // to a root the system trusts, name or address, validity period, server
    // authentication. Returns only when all of that holds.
    void Handshake(TcpConnection& connection, const std::string& host, const TlsWaitLimit& waitLimit);
    // Encrypts and sends every byte or throws.
    void SendAll(const void* data, size_t size);
    // Waits up to readTimeoutMs for data and returns how many plaintext bytes
    // came; 0 only after the server's close_notify. A close without it throws
    // TlsFailure::Cut.
    size_t Receive(void* buffer, size_t size, int readTimeoutMs);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace vellamont
