// TCP connections over Winsock; errors keep their Windows socket numbers.
#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/connect_loop.h"
#include "platform/deadline.h"

namespace vellamont {

namespace {

// Winsock is started once for the process and never stopped: connections may
// be in use on worker threads until the very end.
void EnsureWinsock() {
    static std::once_flag once;
    static int startupResult = 0;
    std::call_once(once, [] {
        WSADATA data;
        startupResult = ::WSAStartup(MAKEWORD(2, 2), &data);
    });
    if (startupResult != 0) throw SocketError(startupResult);
}

[[noreturn]] void ThrowLast() { throw SocketError(::WSAGetLastError()); }

SOCKET AsSocket(intptr_t handle) { return static_cast<SOCKET>(handle); }

// Waits until the socket is readable (or writable); false on time-out.
bool WaitFor(SOCKET s, bool forWrite, int timeoutMs, int& connectError) {
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    timeval tv;
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = (timeoutMs % 1000) * 1000;
    // The error set is watched only while connecting, where a refused or
    // failed connect shows; a read learns of a reset from recv().
    const int r = ::select(0, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr,
                           forWrite ? &failed : nullptr, &tv);
    if (r == SOCKET_ERROR) ThrowLast();
    if (r == 0) return false;
    connectError = 0;
    if (FD_ISSET(s, &failed)) {
        int soError = 0;
        int len = sizeof soError;
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &len) != 0)
            soError = ::WSAGetLastError();
        connectError = soError != 0 ? soError : WSAECONNREFUSED;
    }
    return true;
}

// Closes the socket and fails the connection with Winsock's error: a socket
// we cannot switch between blocking modes is no use to us.
[[noreturn]] void FailSetUp(SOCKET s) {
    const int error = ::WSAGetLastError();
    ::closesocket(s);
    throw SocketError(error);
}

SOCKET ConnectOne(const addrinfo* ai, int timeoutMs, int& error) {
    SOCKET s = ::socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (s == INVALID_SOCKET) {
        error = ::WSAGetLastError();
        return INVALID_SOCKET;
    }
    u_long nonBlocking = 1;
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) == SOCKET_ERROR) FailSetUp(s);
    if (::connect(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) == SOCKET_ERROR) {
        const int e = ::WSAGetLastError();
        if (e != WSAEWOULDBLOCK) {
            ::closesocket(s);
            error = e;
            return INVALID_SOCKET;
        }
        int connectError = 0;
        if (!WaitFor(s, true, timeoutMs, connectError)) {
            ::closesocket(s);
            error = WSAETIMEDOUT;
            return INVALID_SOCKET;
        }
        if (connectError != 0) {
            ::closesocket(s);
            error = connectError;
            return INVALID_SOCKET;
        }
    }
    nonBlocking = 0;
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) == SOCKET_ERROR) FailSetUp(s);
    BOOL one = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return s;
}

// Frees the resolved addresses on every way out of Connect.
struct FreeAddresses {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, FreeAddresses>;

}  // namespace

TcpConnection::~TcpConnection() { Close(); }

void TcpConnection::Connect(const std::string& host, uint16_t port, int connectTimeoutMs, int totalTimeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    Close();
    EnsureWinsock();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    const int result = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (result != 0) throw SocketError(result);
    const AddressList owned(list);
    std::vector<const addrinfo*> addresses;
    for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) addresses.push_back(ai);
    SOCKET s = INVALID_SOCKET;
    const ConnectLoopResult outcome = ConnectToFirstAccepting(
        addresses.size(), connectTimeoutMs, totalTimeoutMs, [start] { return MillisecondsSince(start); },
        {WSAECONNREFUSED, WSAETIMEDOUT}, [&](size_t address, int timeoutMs, int& error) {
            s = ConnectOne(addresses[address], timeoutMs, error);
            return s != INVALID_SOCKET;
        });
    if (!outcome.connected) throw SocketError(outcome.error);
    handle_ = static_cast<intptr_t>(s);
}

void TcpConnection::SendAll(const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const int chunk = size > 0x10000 ? 0x10000 : static_cast<int>(size);
        const int sent = ::send(AsSocket(handle_), bytes, chunk, 0);
        if (sent == SOCKET_ERROR) ThrowLast();
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
}

size_t TcpConnection::Receive(void* buffer, size_t size, int readTimeoutMs) {
    const SOCKET s = AsSocket(handle_);
    int unused = 0;
    if (!WaitFor(s, false, readTimeoutMs, unused)) throw SocketError(SocketFailure::ReadTimedOut, WSAETIMEDOUT);
    const int chunk = size > 0x10000 ? 0x10000 : static_cast<int>(size);
    const int got = ::recv(s, static_cast<char*>(buffer), chunk, 0);
    if (got == SOCKET_ERROR) ThrowLast();
    return static_cast<size_t>(got);
}

void TcpConnection::Close() {
    if (handle_ != -1) {
        ::closesocket(AsSocket(handle_));
        handle_ = -1;
    }
}

}  // namespace vellamont
