// TCP connections over BSD sockets; system error codes are reported with the
// Windows socket numbers so both builds give the same messages.
#include "platform/socket.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/connect_loop.h"
#include "platform/deadline.h"

namespace vellamont {

namespace {

int WsaNumberFromErrno(int error) {
    switch (error) {
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    case EWOULDBLOCK: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    // Writing to a connection the peer has reset: Windows reports a reset.
    case EPIPE: return 10054;
    case ENOBUFS: return 10055;
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    default: return 0;
    }
}

[[noreturn]] void ThrowErrno(int error) {
    const int number = WsaNumberFromErrno(error);
    if (number != 0) throw SocketError(number);
    // No Windows counterpart: keep the system's own number and description.
    throw SocketError(SocketFailure::SystemNumber, error, std::strerror(error));
}

[[noreturn]] void ThrowResolverError(int result, int savedErrno) {
    switch (result) {
    case EAI_AGAIN: throw SocketError(11002);
    case EAI_FAIL: throw SocketError(11003);
#ifdef EAI_NODATA
    case EAI_NODATA: throw SocketError(11004);
#endif
    case EAI_MEMORY: throw SocketError(10055);
    case EAI_SYSTEM: ThrowErrno(savedErrno);
    default: throw SocketError(kWsaHostNotFound);
    }
}

// Waits for the socket to become ready; false on time-out.
bool WaitFor(int fd, short events, int timeoutMs) {
    pollfd p{};
    p.fd = fd;
    p.events = events;
    for (;;) {
        const int r = ::poll(&p, 1, timeoutMs);
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) ThrowErrno(errno);
    }
}

// Closes the socket and fails the connection with the system's error: a
// socket we cannot switch between blocking modes is no use to us.
[[noreturn]] void FailSetUp(int fd) {
    const int error = errno;
    ::close(fd);
    ThrowErrno(error);
}

int ConnectOne(const addrinfo* ai, int timeoutMs, int& error) {
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) FailSetUp(fd);
    int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (r != 0 && errno == EINPROGRESS) {
        if (!WaitFor(fd, POLLOUT, timeoutMs)) {
            ::close(fd);
            error = ETIMEDOUT;
            return -1;
        }
        int soError = 0;
        socklen_t len = sizeof soError;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) soError = errno;
        if (soError != 0) {
            ::close(fd);
            error = soError;
            return -1;
        }
        r = 0;
    }
    if (r != 0) {
        error = errno;
        ::close(fd);
        return -1;
    }
    if (::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) FailSetUp(fd);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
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
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    const int result = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (result != 0) ThrowResolverError(result, errno);
    const AddressList owned(list);
    std::vector<const addrinfo*> addresses;
    for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) addresses.push_back(ai);
    int fd = -1;
    const ConnectLoopResult outcome = ConnectToFirstAccepting(
        addresses.size(), connectTimeoutMs, totalTimeoutMs, [start] { return MillisecondsSince(start); },
        {ECONNREFUSED, ETIMEDOUT}, [&](size_t address, int timeoutMs, int& error) {
            fd = ConnectOne(addresses[address], timeoutMs, error);
            return fd >= 0;
        });
    if (!outcome.connected) ThrowErrno(outcome.error);
    handle_ = fd;
}

void TcpConnection::SendAll(const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t sent = ::send(static_cast<int>(handle_), bytes, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(errno);
        }
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
}

size_t TcpConnection::Receive(void* buffer, size_t size, int readTimeoutMs) {
    const int fd = static_cast<int>(handle_);
    if (!WaitFor(fd, POLLIN, readTimeoutMs))
        throw SocketError(SocketFailure::ReadTimedOut, kWsaConnectionTimedOut);
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, size, 0);
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) ThrowErrno(errno);
    }
}

void TcpConnection::Close() {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
        handle_ = -1;
    }
}

}  // namespace vellamont
