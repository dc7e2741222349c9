// A blocking TCP connection with time-outs, and the socket failure that
// reports the Windows socket error numbers on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/errors.h"

namespace vellamont {

// Windows socket error numbers the exchange reports (the native layer maps its
// own error codes onto these so both builds report the same numbers).
inline constexpr int kWsaConnectionTimedOut = 10060;
inline constexpr int kWsaConnectionRefused = 10061;
inline constexpr int kWsaHostNotFound = 11001;

// What the sockets reported; the caller words each kind.
enum class SocketFailure {
    WindowsNumber,  // a Windows socket error number (the native layer's own codes mapped onto them)
    SystemNumber,   // a native error with no Windows counterpart: the system's own number and description
    ReadTimedOut,   // a read waited longer than its time-out (number 10060)
};

// A failure reported by the sockets: its kind and number, and for a
// SystemNumber the system's description of it. what() is a plain technical
// line; the message a person reads is made from the parts by the caller.
class SocketError : public OperationError {
public:
    explicit SocketError(int windowsNumber) : SocketError(SocketFailure::WindowsNumber, windowsNumber) {}
    SocketError(SocketFailure kind, int code, const std::string& systemDescription = "");
    SocketFailure Kind() const { return kind_; }
    int Code() const { return code_; }
    const std::string& SystemDescription() const { return systemDescription_; }  // empty unless SystemNumber

private:
    SocketFailure kind_;
    int code_;
    std::string systemDescription_;
};

// One TCP connection. Every failure throws SocketError; the destructor closes.
class TcpConnection {
public:
    TcpConnection() = default;
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Resolves host (a name or a literal address) and connects to the first
    // address that accepts, giving up on each after connectTimeoutMs and on
    // all of them together after totalTimeoutMs (-1: no overall limit).
    // Failing to set the socket up (its blocking mode) fails the connection.
    void Connect(const std::string& host, uint16_t port, int connectTimeoutMs, int totalTimeoutMs = -1);
    // Sends every byte or throws.
    void SendAll(const void* data, size_t size);
    // Waits up to readTimeoutMs for data; returns how many bytes came, 0 when
    // the peer closed the connection. A time-out throws ReadTimedOut.
    size_t Receive(void* buffer, size_t size, int readTimeoutMs);
    void Close();

private:
    intptr_t handle_ = -1;
};

}  // namespace vellamont
