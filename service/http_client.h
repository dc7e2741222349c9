// Our blocking HTTP/1.0 client for the two service requests: the multipart
// form, the request through an optional proxy, and the reply rules.
//
// PostServiceForm is also what the backup run uses: take one settings snapshot,
// build BackupForm(snapshot), hold the exchange guard
// (service/exchange_guard.h) and call
// PostServiceForm(snapshot, "/db_zaloha.php", form, stream); the reply body is
// written into the stream piece by piece as it arrives, from the stream's
// position on. Every failure is an HttpError or a SocketError, both
// PlatformError kinds whose what() is the message to store.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/stream.h"
#include "platform/clock.h"
#include "settings/settings.h"

namespace vellamont {

// A failure of the exchange that is not a socket error: a reply that is not a
// success (the message is its status line), a close before the headers end
// ("Connection Closed Gracefully."), an address we cannot use.
class HttpError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

inline constexpr char kPollSuffix[] = "/servis.php";
inline constexpr char kBackupSuffix[] = "/db_zaloha.php";
inline constexpr char kUserAgent[] = "Vellamont/1.0";
inline constexpr char kConnectionClosedGracefully[] = "Connection Closed Gracefully.";
inline constexpr char kReplyTooLarge[] = "The reply is too large.";
inline constexpr char kReplyTookTooLong[] = "The reply took too long.";
inline constexpr int32_t kDefaultProxyPort = 3128;

// A poll reply is a few hundred bytes; a body over this is refused as soon as
// it passes it. A backup reply has no limit: it goes to its stream as it comes.
inline constexpr size_t kMaxPollReplyBytes = 1024 * 1024;

// How long a connection attempt, and a wait for the next reply bytes, may
// take; and how long a poll may take in all (connect, send and reply), so that
// a server trickling a byte now and then cannot hold the exchange guard. A
// backup has no overall limit: it may run as long as its bytes keep coming.
inline constexpr int kDefaultConnectTimeoutMs = 20000;
inline constexpr int kDefaultReadTimeoutMs = 60000;
inline constexpr int kDefaultPollDeadlineMs = 120000;
// Changes the time-outs for the exchanges that start afterwards (tests use
// short ones); any thread.
void SetExchangeTimeouts(int connectTimeoutMs, int readTimeoutMs, int pollDeadlineMs = kDefaultPollDeadlineMs);

struct FormField {
    std::string name;   // short lower-case ASCII
    std::string value;  // single-byte text, sent as its bytes
};
using ServiceForm = std::vector<FormField>;

// nam, pas (the password's digest), zob, neco: the poll form.
ServiceForm PollForm(const Settings& settings);
// nam, pas, neco: the backup form.
ServiceForm BackupForm(const Settings& settings);
// Overwrites every value of the form (the digest stands in for the password).
void WipeForm(ServiceForm& form);
// Wipes a form when it goes out of scope, on every path.
class FormWiper {
public:
    explicit FormWiper(ServiceForm& form) : form_(form) {}
    ~FormWiper() { WipeForm(form_); }
    FormWiper(const FormWiper&) = delete;
    FormWiper& operator=(const FormWiper&) = delete;

private:
    ServiceForm& form_;
};

// 8 hyphens and the time as mmddyyhhnnsszzz: 23 characters.
std::string MakeBoundary(const LocalDateTime& time);
// The multipart/form-data body: per field 72 bytes plus name and value, then
// a 31-byte closing delimiter.
std::string EncodeMultipart(const ServiceForm& form, const std::string& boundary);

struct ServiceAddress {
    std::string host;      // as written, IPv6 literals with their brackets
    uint16_t port = 80;
    std::string path;      // from the first slash after the host; "/" at least
};
// Reads an http:// address; backslashes count as slashes. Throws HttpError for
// another scheme, a missing host or a bad port.
ServiceAddress ParseServiceAddress(const std::string& url);

// The proxy port setting as a number; 3128 when it does not convert.
int32_t ProxyPortFromText(const std::string& text);

struct ProxyConfig {
    bool on = false;
    std::string host;
    int32_t port = kDefaultProxyPort;
    std::string user;
    std::string password;
};
// The proxy to use: on only when ProxyOn is set and ProxyHost is not empty.
ProxyConfig ProxyFromSettings(const Settings& settings);

// RFC 4648 Base64 with padding.
std::string Base64(const std::string& bytes);

// The request head (request line, headers, empty line) and body, byte for byte.
std::string BuildRequest(const ServiceAddress& address, const ProxyConfig& proxy, const std::string& boundary,
                         const std::string& body);

// Hands out up to size bytes of a reply per call, 0 once the peer has closed;
// failures are thrown as the socket layer throws them.
using ReceiveBytes = std::function<size_t(char* buffer, size_t size)>;

// A test seam: when set, called before each piece of a reply body is
// delivered, so a test can make an exchange fail mid-reply with a failure of
// any kind (std::bad_alloc) and see where it ends up. Null in the program.
using ReplyPieceHook = void (*)();
void SetReplyPieceHook(ReplyPieceHook hook);

// Receives the reply body piece by piece, in order.
using BodySink = std::function<void(const char* data, size_t size)>;

// Reads one reply the way PostServiceForm reads it from its connection (status
// line and headers, a 100 passed over, then the body by its length, its chunks
// or up to the close) and hands the body to the sink as it arrives. Throws
// HttpError for a reply that is not a success or is malformed.
void ReadReply(const ReceiveBytes& receive, const BodySink& sink);
// The same, collecting the body as a poll does (at most kMaxPollReplyBytes).
std::string ReadReplyBody(const ReceiveBytes& receive);

// One exchange with settings.ServiceUrl + suffix, through the proxy the same
// settings name; returns the reply body, one character per byte. A poll: the
// body is bounded and the whole exchange ends at the poll deadline.
std::string PostServiceForm(const Settings& settings, const std::string& suffix, const ServiceForm& form);
// The same, writing the reply body into the stream from its position on as it
// arrives; neither size nor overall time is limited (a backup).
void PostServiceForm(const Settings& settings, const std::string& suffix, const ServiceForm& form, Stream& stream);
// Both with a snapshot of the current settings taken at the call; the form
// should come from the same snapshot, which the overloads above make sure of.
std::string PostServiceForm(const std::string& suffix, const ServiceForm& form);
void PostServiceForm(const std::string& suffix, const ServiceForm& form, Stream& stream);

}  // namespace vellamont
