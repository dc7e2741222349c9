// The exchange with the reminder service: one connection per request, plain
// or through TLS, direct or through the proxy, with the time-outs and the
// poll's overall deadline.
#include "service/http_client.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/secure_wipe.h"
#include "log/operator_log.h"
#include "platform/socket.h"
#include "platform/tls.h"
#include "service/failure_wording.h"
#include "service/tls_wording.h"

namespace vellamont {

namespace {

bool IsCertificateRefusal(TlsFailure kind) {
    return kind == TlsFailure::Untrusted || kind == TlsFailure::WrongName || kind == TlsFailure::Expired ||
           kind == TlsFailure::NotYetValid || kind == TlsFailure::WrongUsage ||
           kind == TlsFailure::Revoked;
}

// A refused certificate goes into the operator's log; the same refusal again
// within the hour is not repeated (polls may come every minute).
void LogRefusedCertificate(const std::string& message) {
    static std::mutex lock;
    static std::map<std::string, std::chrono::steady_clock::time_point> logged;
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> hold(lock);
        const auto found = logged.find(message);
        if (found != logged.end() && now - found->second < std::chrono::hours(1)) return;
        if (logged.size() >= 32) logged.clear();  // a few hosts at most; never grows
        logged[message] = now;
    }
    LogEvent("Certificate refused: " + message);
}

std::atomic<int> gConnectTimeoutMs{kDefaultConnectTimeoutMs};
std::atomic<int> gReadTimeoutMs{kDefaultReadTimeoutMs};
std::atomic<int> gPollDeadlineMs{kDefaultPollDeadlineMs};

using SteadyClock = std::chrono::steady_clock;

// The end of a poll exchange in all; a backup has none.
struct ExchangeDeadline {
    bool set = false;
    SteadyClock::time_point at;

    // Milliseconds left, at least 0; the given limit when no deadline is set.
    int Clip(int limitMs) const {
        if (!set) return limitMs;
        // Rounded up, so that a wait the deadline cuts ends after it.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(at - SteadyClock::now()).count();
        if (left <= 0) return 0;
        return left < limitMs ? static_cast<int>(left) : limitMs;
    }
    bool Passed() const { return set && SteadyClock::now() >= at; }
};

void ExchangeOnce(const ServiceAccess& access, const std::string& suffix, const ServiceForm& form, const BodySink& sink,
                  bool poll, ExpectedBody expected) {
    ExchangeDeadline deadline;
    if (poll) {
        deadline.set = true;
        deadline.at = SteadyClock::now() + std::chrono::milliseconds(gPollDeadlineMs.load());
    }
    const int connectTimeout = gConnectTimeoutMs.load();
    const int readTimeout = gReadTimeoutMs.load();

    ProxyConfig proxy = ProxyFromSettings(access);
    std::string body;
    std::string request;
    const WipeOnExit wipe(proxy.user, proxy.password, body, request);
    const ServiceAddress address = ParseServiceAddress(access.ServiceUrl + suffix);
    const std::string boundary = MakeBoundary(LocalNow());
    body = EncodeMultipart(form, boundary);
    request = BuildRequest(address, proxy, boundary, body);

    TcpConnection connection;
    const bool viaProxy = proxy.on;
    const std::string host = ConnectHost(viaProxy ? proxy.host : address.host);
    const uint16_t port = viaProxy ? static_cast<uint16_t>(proxy.port) : address.port;
    connection.Connect(host, port, deadline.Clip(connectTimeout), deadline.set ? deadline.Clip(INT32_MAX) : -1);
    if (deadline.Passed()) throw HttpError(kReplyTookTooLong);

    // Every wait for the peer: the silence limit, cut by the poll's deadline.
    const auto receiveWithin = [&deadline, readTimeout](const auto& receive) -> size_t {
        const int wait = deadline.Clip(readTimeout);
        if (wait == 0) throw HttpError(kReplyTookTooLong);
        try {
            return receive(wait);
        } catch (const SocketError& e) {
            // A wait the deadline shortened: the exchange as a whole ran out,
            // not the silence limit.
            if (wait < readTimeout && e.Code() == kWsaConnectionTimedOut) throw HttpError(kReplyTookTooLong);
            throw;
        }
    };

    std::unique_ptr<TlsSession> tls;
    if (address.secure) {
        if (viaProxy) {
            // The tunnel first; its head is a few hundred bytes like the request.
            std::string connect = BuildConnectRequest(address, proxy);
            const WipeOnExit wipeConnect(connect);
            connection.SendAll(connect.data(), connect.size());
            ReadConnectReply([&connection, &receiveWithin](char* buffer, size_t size) {
                return receiveWithin([&](int wait) { return connection.Receive(buffer, size, wait); });
            });
        }
        // No byte of the request goes out before the server's certificate has
        // been accepted: Handshake returns only then.
        tls = std::make_unique<TlsSession>();
        tls->Handshake(connection, ConnectHost(address.host), [&deadline, readTimeout]() {
            const int wait = deadline.Clip(readTimeout);
            if (wait == 0) throw HttpError(kReplyTookTooLong);
            return wait;
        });
        tls->SendAll(request.data(), request.size());
    } else {
        // The request is a few hundred bytes: it fits the system's send
        // buffer, so sending never waits for the peer.
        connection.SendAll(request.data(), request.size());
    }

    ReadReply(
        [&connection, &tls, &receiveWithin](char* buffer, size_t size) {
            return receiveWithin([&](int wait) {
                return tls ? tls->Receive(buffer, size, wait) : connection.Receive(buffer, size, wait);
            });
        },
        sink, expected);
}

// The exchange with the sockets', the secure channel's and the content
// codings' failures in the program's words; a refused certificate is logged
// with the message the tray shows.
void Exchange(const ServiceAccess& access, const std::string& suffix, const ServiceForm& form, const BodySink& sink,
              bool poll, ExpectedBody expected) {
    try {
        ExchangeOnce(access, suffix, form, sink, poll, expected);
    } catch (const SocketError& failure) {
        throw ConnectionError(failure.Code(), SocketErrorMessage(failure));
    } catch (const ContentCodingError& failure) {
        throw HttpError(ContentCodingMessage(failure));
    } catch (const TlsError& failure) {
        SecureChannelError worded(failure.Kind(), TlsErrorMessage(failure));
        if (IsCertificateRefusal(failure.Kind())) LogRefusedCertificate(worded.what());
        throw worded;
    }
}

}  // namespace

void SetExchangeTimeouts(int connectTimeoutMs, int readTimeoutMs, int pollDeadlineMs) {
    gConnectTimeoutMs = connectTimeoutMs;
    gReadTimeoutMs = readTimeoutMs;
    gPollDeadlineMs = pollDeadlineMs;
}

std::string PostServiceForm(const ServiceAccess& access, const std::string& suffix, const ServiceForm& form) {
    std::string reply;
    Exchange(access, suffix, form, BoundedText(reply), true, ExpectedBody::Any);
    return reply;
}

void PostServiceForm(const ServiceAccess& access, const std::string& suffix, const ServiceForm& form, Stream& stream,
                     ExpectedBody expected) {
    Exchange(
        access, suffix, form,
        [&stream](const char* data, size_t size) {
            stream.Write(data, size);
            return BodyNeed::More;
        },
        false, expected);
}

void PostServiceForm(const ServiceAccess& access, const std::string& suffix, const ServiceForm& form,
                     const BodySink& sink, ExpectedBody expected) {
    Exchange(access, suffix, form, sink, false, expected);
}

}  // namespace vellamont
