// The HTTP/1.0 exchange with the reminder service over one TCP connection.
#include "service/http_client.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "platform/socket.h"
#include "service/md5.h"
#include "common/secure_wipe.h"
#include "service/service_reply.h"

namespace vellamont {

namespace {

std::atomic<int> gConnectTimeoutMs{kDefaultConnectTimeoutMs};
std::atomic<int> gReadTimeoutMs{kDefaultReadTimeoutMs};

std::atomic<int> gPollDeadlineMs{kDefaultPollDeadlineMs};
std::atomic<ReplyPieceHook> gReplyPieceHook{nullptr};

// Guards against a peer that sends endless header bytes. The trailer after a
// chunked body has the same limits, counted on its own.
constexpr size_t kMaxHeaderLine = 64 * 1024;
constexpr size_t kMaxHeaderBytes = 1024 * 1024;
// A chunk-size line: hex digits, optional extensions we ignore, CR LF. A few
// hundred bytes leave room for any sensible extension.
constexpr size_t kMaxChunkSizeLine = 256;
// Hex digits of a chunk size after leading zeros: 2^60 bytes is far beyond
// anything a backup sends and cannot overflow 64 bits.
constexpr size_t kMaxChunkSizeDigits = 15;

constexpr char kHeaderTooLong[] = "The reply's header is too long.";
constexpr char kTrailerTooLong[] = "The reply's trailer is too long.";
constexpr char kMalformedChunked[] = "Malformed chunked reply.";
constexpr char kClosedInsideChunked[] = "Connection closed inside a chunked reply.";

// How much of a line a reader may take before it refuses the reply; the byte
// count is shared by all lines of one head (or one trailer).
struct LineBudget {
    size_t maxLine;
    size_t maxTotal;
    const char* message;
    size_t used = 0;
};

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string Lower(std::string text) {
    for (char& c : text) c = LowerAscii(c);
    return text;
}

std::string Trim(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
    return text.substr(first, last - first);
}

std::string TwoDigits(int value) {
    char out[4];
    std::snprintf(out, sizeof out, "%02d", value % 100);
    return out;
}

// Bytes that may not stand bare in a request line are percent-encoded.
std::string EncodeTarget(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// The host as the socket layer wants it: IPv6 literals without brackets.
std::string ConnectHost(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

// Reads a reply from the connection, line by line for the head and by count
// or until close for the body.
class ReplyReader {
public:
    explicit ReplyReader(const ReceiveBytes& receive) : receive_(receive) {}

    // One line without its LF (and without a CR before the LF); false when the
    // peer closed before the line feed came. A line or a sum of lines over the
    // budget's limits is refused with its message, whatever pieces it came in.
    bool ReadLine(std::string& line, LineBudget& budget) {
        line.clear();
        for (;;) {
            if (position_ == buffer_.size() && !Fill()) return false;
            const size_t lf = buffer_.find('\n', position_);
            const size_t end = lf == std::string::npos ? buffer_.size() : lf;
            line.append(buffer_, position_, end - position_);
            // Count each byte once, however many reads the line spans.
            budget.used += end - position_;
            position_ = end;
            if (line.size() > budget.maxLine || budget.used > budget.maxTotal) throw HttpError(budget.message);
            if (lf != std::string::npos) {
                ++position_;
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return true;
            }
        }
    }

    // The next byte, or -1 once the peer has closed.
    int ReadByte() {
        if (position_ == buffer_.size() && !Fill()) return -1;
        return static_cast<unsigned char>(buffer_[position_++]);
    }

    // Up to count bytes into the sink; returns how many came before a close.
    uint64_t ReadBody(uint64_t count, const BodySink& sink) {
        uint64_t done = 0;
        while (done < count) {
            if (position_ == buffer_.size() && !Fill()) break;
            const size_t available = buffer_.size() - position_;
            const size_t take = count - done < available ? static_cast<size_t>(count - done) : available;
            sink(buffer_.data() + position_, take);
            position_ += take;
            done += take;
        }
        return done;
    }

    void ReadUntilClose(const BodySink& sink) {
        for (;;) {
            if (position_ == buffer_.size() && !Fill()) return;
            sink(buffer_.data() + position_, buffer_.size() - position_);
            position_ = buffer_.size();
        }
    }

private:
    bool Fill() {
        buffer_.resize(16384);
        position_ = 0;
        const size_t got = receive_(&buffer_[0], buffer_.size());
        buffer_.resize(got);
        return got > 0;
    }

    const ReceiveBytes& receive_;
    std::string buffer_;
    size_t position_ = 0;
};

struct ReplyHead {
    std::string statusLine;
    std::string lastCoding;  // the last transfer coding named, lower case
    int status = 0;
    bool hasLocation = false;
    bool chunked = false;
    bool hasLength = false;
    uint64_t contentLength = 0;
};

bool ParseStatusCode(const std::string& statusLine, int& code) {
    size_t i = statusLine.find(' ');
    if (i == std::string::npos) return false;
    while (i < statusLine.size() && statusLine[i] == ' ') ++i;
    size_t end = statusLine.find(' ', i);
    if (end == std::string::npos) end = statusLine.size();
    if (end == i || end - i > 3) return false;
    code = 0;
    for (size_t k = i; k < end; ++k) {
        if (statusLine[k] < '0' || statusLine[k] > '9') return false;
        code = code * 10 + (statusLine[k] - '0');
    }
    return true;
}

bool ParseLength(const std::string& text, uint64_t& value) {
    if (text.empty() || text.size() > 18) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + unsigned(c - '0');
    }
    return true;
}

// Transfer-Encoding is a comma-separated list of codings, possibly spread over
// several header lines; what frames the body is the last one named. Empty
// list elements are allowed and skipped, a coding's parameters are dropped.
void NoteCodings(const std::string& value, std::string& lastCoding) {
    size_t start = 0;
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        std::string coding = value.substr(start, comma - start);
        coding = Lower(Trim(coding.substr(0, coding.find(';'))));
        if (!coding.empty()) lastCoding = coding;
        start = comma + 1;
    }
}

// Status line and headers; a 100 is passed over. The head's limits hold for
// all heads of the reply together.
ReplyHead ReadHead(ReplyReader& reader) {
    LineBudget budget{kMaxHeaderLine, kMaxHeaderBytes, kHeaderTooLong};
    for (;;) {
        ReplyHead head;
        if (!reader.ReadLine(head.statusLine, budget)) throw HttpError(kConnectionClosedGracefully);
        std::string line;
        for (;;) {
            if (!reader.ReadLine(line, budget)) throw HttpError(kConnectionClosedGracefully);
            if (line.empty()) break;
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            const std::string name = Lower(Trim(line.substr(0, colon)));
            const std::string value = Trim(line.substr(colon + 1));
            if (name == "location") {
                head.hasLocation = true;
            } else if (name == "transfer-encoding") {
                NoteCodings(value, head.lastCoding);
            } else if (name == "content-length" && !head.hasLength) {
                // A length that does not read as a number counts as absent.
                head.hasLength = ParseLength(value, head.contentLength);
            }
        }
        head.chunked = head.lastCoding == "chunked";
        const bool readable = ParseStatusCode(head.statusLine, head.status);
        if (readable && head.status == 100) continue;
        if (!readable || head.status < 200 || head.status > 299 || head.hasLocation)
            throw HttpError(head.statusLine);
        return head;
    }
}

// The chunk framing (RFC 9112, 7.1) is body, not head: each size line has a
// small limit of its own and the head's byte count never sees it, so a body
// of any length in chunks of any size decodes.
uint64_t ReadChunkSize(ReplyReader& reader) {
    LineBudget budget{kMaxChunkSizeLine, kMaxChunkSizeLine, kMalformedChunked};
    std::string line;
    if (!reader.ReadLine(line, budget)) throw HttpError(kClosedInsideChunked);
    // Extensions after ";" are ignored; spaces or tabs may stand around the size.
    const std::string sizeText = Trim(line.substr(0, line.find(';')));
    size_t first = 0;
    while (first + 1 < sizeText.size() && sizeText[first] == '0') ++first;
    if (sizeText.empty() || sizeText.size() - first > kMaxChunkSizeDigits) throw HttpError(kMalformedChunked);
    uint64_t size = 0;
    for (size_t i = first; i < sizeText.size(); ++i) {
        const char d = LowerAscii(sizeText[i]);
        if (d >= '0' && d <= '9') size = size * 16 + unsigned(d - '0');
        else if (d >= 'a' && d <= 'f') size = size * 16 + unsigned(d - 'a' + 10);
        else throw HttpError(kMalformedChunked);
    }
    return size;
}

// The line end after a chunk's data: CR LF, or a bare LF as elsewhere in the
// reply. Anything else means the size did not match the data.
void ReadChunkEnd(ReplyReader& reader) {
    int c = reader.ReadByte();
    if (c == '\r') c = reader.ReadByte();
    if (c < 0) throw HttpError(kClosedInsideChunked);
    if (c != '\n') throw HttpError(kMalformedChunked);
}

void ReadChunked(ReplyReader& reader, const BodySink& sink) {
    for (;;) {
        const uint64_t size = ReadChunkSize(reader);
        if (size == 0) break;
        if (reader.ReadBody(size, sink) != size) throw HttpError(kClosedInsideChunked);
        ReadChunkEnd(reader);
    }
    // Trailer lines up to the empty line, bounded like a head; a close here
    // loses nothing.
    LineBudget budget{kMaxHeaderLine, kMaxHeaderBytes, kTrailerTooLong};
    std::string line;
    while (reader.ReadLine(line, budget) && !line.empty()) {
    }
}

void ReadBody(ReplyReader& reader, const ReplyHead& head, const BodySink& sink) {
    if (head.status == 204) return;
    if (head.hasLength && head.contentLength > 0) {
        // A server that closes early has sent the whole body it meant to.
        reader.ReadBody(head.contentLength, sink);
        return;
    }
    if (head.chunked) {
        ReadChunked(reader, sink);
        return;
    }
    if (head.hasLength) return;
    reader.ReadUntilClose(sink);
}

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

void Exchange(const Settings& settings, const std::string& suffix, const ServiceForm& form, const BodySink& sink,
              bool poll) {
    ExchangeDeadline deadline;
    if (poll) {
        deadline.set = true;
        deadline.at = SteadyClock::now() + std::chrono::milliseconds(gPollDeadlineMs.load());
    }
    const int connectTimeout = gConnectTimeoutMs.load();
    const int readTimeout = gReadTimeoutMs.load();

    ProxyConfig proxy = ProxyFromSettings(settings);
    std::string body;
    std::string request;
    const WipeOnExit wipe(proxy.user, proxy.password, body, request);
    const ServiceAddress address = ParseServiceAddress(settings.ServiceUrl + suffix);
    const std::string boundary = MakeBoundary(LocalNow());
    body = EncodeMultipart(form, boundary);
    request = BuildRequest(address, proxy, boundary, body);

    TcpConnection connection;
    const std::string host = ConnectHost(proxy.on ? proxy.host : address.host);
    const uint16_t port = proxy.on ? static_cast<uint16_t>(proxy.port) : address.port;
    connection.Connect(host, port, deadline.Clip(connectTimeout), deadline.set ? deadline.Clip(INT32_MAX) : -1);
    if (deadline.Passed()) throw HttpError(kReplyTookTooLong);
    // The request is a few hundred bytes: it fits the system's send buffer,
    // so sending never waits for the peer.
    connection.SendAll(request.data(), request.size());

    ReadReply(
        [&connection, &deadline, readTimeout](char* buffer, size_t size) {
            const int wait = deadline.Clip(readTimeout);
            if (wait == 0) throw HttpError(kReplyTookTooLong);
            try {
                return connection.Receive(buffer, size, wait);
            } catch (const SocketError& e) {
                // A wait the deadline shortened: the exchange as a whole ran
                // out, not the silence limit.
                if (wait < readTimeout && e.Code() == kWsaConnectionTimedOut) throw HttpError(kReplyTookTooLong);
                throw;
            }
        },
        sink);
}

// The poll's body as a text, refused as soon as it passes the limit.
BodySink BoundedText(std::string& text) {
    return [&text](const char* data, size_t size) {
        if (size > kMaxPollReplyBytes - text.size()) throw HttpError(kReplyTooLarge);
        text.append(data, size);
    };
}

}  // namespace

void ReadReply(const ReceiveBytes& receive, const BodySink& sink) {
    ReplyReader reader(receive);
    const ReplyHead head = ReadHead(reader);
    const ReplyPieceHook hook = gReplyPieceHook.load();
    if (hook == nullptr) {
        ReadBody(reader, head, sink);
        return;
    }
    ReadBody(reader, head, [hook, &sink](const char* data, size_t size) {
        hook();
        sink(data, size);
    });
}

void SetReplyPieceHook(ReplyPieceHook hook) { gReplyPieceHook = hook; }

void SetExchangeTimeouts(int connectTimeoutMs, int readTimeoutMs, int pollDeadlineMs) {
    gConnectTimeoutMs = connectTimeoutMs;
    gReadTimeoutMs = readTimeoutMs;
    gPollDeadlineMs = pollDeadlineMs;
}

ServiceForm PollForm(const Settings& settings) {
    return {{"nam", settings.UserName},
            {"pas", PasswordDigest(settings.Password)},
            {"zob", settings.ShowTexts ? "1" : "0"},
            {"neco", "X"}};
}

ServiceForm BackupForm(const Settings& settings) {
    return {{"nam", settings.UserName}, {"pas", PasswordDigest(settings.Password)}, {"neco", "X"}};
}

void WipeForm(ServiceForm& form) {
    for (FormField& field : form) SecureWipe(field.value);
}

std::string MakeBoundary(const LocalDateTime& t) {
    char millis[8];
    std::snprintf(millis, sizeof millis, "%03d", t.millisecond % 1000);
    return "--------" + TwoDigits(t.month) + TwoDigits(t.day) + TwoDigits(t.year) + TwoDigits(t.hour) +
           TwoDigits(t.minute) + TwoDigits(t.second) + millis;
}

std::string EncodeMultipart(const ServiceForm& form, const std::string& boundary) {
    std::string body;
    for (const FormField& field : form) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + field.name + "\"\r\n";
        body += "\r\n";
        body += field.value;
        body += "\r\n";
    }
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

ServiceAddress ParseServiceAddress(const std::string& url) {
    std::string text = url;
    for (char& c : text)
        if (c == '\\') c = '/';
    const size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string::npos)
        throw HttpError("The service address must begin with http://");
    const std::string scheme = Lower(text.substr(0, schemeEnd));
    if (scheme != "http")
        throw HttpError("Unsupported protocol " + scheme + ": the service address must begin with http://");
    const size_t authorityStart = schemeEnd + 3;
    size_t authorityEnd = text.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string::npos) authorityEnd = text.size();
    std::string authority = text.substr(authorityStart, authorityEnd - authorityStart);
    // Credentials written into the address are never sent anywhere.
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);

    ServiceAddress address;
    std::string portText;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) throw HttpError("Invalid host in the service address.");
        address.host = authority.substr(0, close + 1);
        const std::string rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') throw HttpError("Invalid host in the service address.");
            portText = rest.substr(1);
        }
    } else {
        const size_t colon = authority.find(':');
        address.host = authority.substr(0, colon);
        if (colon != std::string::npos) portText = authority.substr(colon + 1);
    }
    if (address.host.empty() || address.host == "[]") throw HttpError("The service address names no host.");
    for (char c : address.host)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) throw HttpError("Invalid host in the service address.");
    if (!portText.empty()) {
        uint64_t port = 0;
        if (!ParseLength(portText, port) || port < 1 || port > 65535)
            throw HttpError("Invalid port in the service address.");
        address.port = static_cast<uint16_t>(port);
    }
    std::string path = text.substr(authorityEnd);
    const size_t fragment = path.find('#');
    if (fragment != std::string::npos) path.resize(fragment);
    if (path.empty() || path[0] != '/') path.insert(0, "/");
    address.path = EncodeTarget(path);
    return address;
}

int32_t ProxyPortFromText(const std::string& text) {
    int32_t port = 0;
    return ParseInteger32(text, port) ? port : kDefaultProxyPort;
}

ProxyConfig ProxyFromSettings(const Settings& settings) {
    ProxyConfig proxy;
    proxy.on = settings.ProxyOn && !settings.ProxyHost.empty();
    if (!proxy.on) return proxy;
    proxy.host = settings.ProxyHost;
    proxy.port = ProxyPortFromText(settings.ProxyPort);
    if (proxy.port < 1 || proxy.port > 65535)
        throw HttpError("Invalid proxy port " + std::to_string(proxy.port) + ".");
    proxy.user = settings.ProxyUser;
    proxy.password = settings.ProxyPassword;
    return proxy;
}

std::string Base64(const std::string& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t n = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        out += kAlphabet[n >> 18];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
        if (rest == 2) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += kAlphabet[n >> 18];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string BuildRequest(const ServiceAddress& address, const ProxyConfig& proxy, const std::string& boundary,
                         const std::string& body) {
    const std::string port = std::to_string(address.port);
    std::string head;
    head.reserve(1024 + address.host.size() + address.path.size() * 3 + proxy.user.size() * 2 +
                 proxy.password.size() * 2 + body.size());
    head += "POST ";
    head += proxy.on ? "http://" + address.host + ":" + port + address.path : address.path;
    head += " HTTP/1.0\r\n";
    if (!proxy.on) head += "Connection: keep-alive\r\n";
    head += "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n";
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (proxy.on) head += "Proxy-Connection: keep-alive\r\n";
    head += "Host: " + address.host + (address.port != 80 ? ":" + port : std::string()) + "\r\n";
    head += "Accept: text/html, */*\r\n";
    head += "User-Agent: " + std::string(kUserAgent) + "\r\n";
    if (proxy.on) {
        // Built by appending into reserved buffers so no stray copy of the
        // credentials is left behind in freed memory.
        std::string credentials;
        credentials.reserve(proxy.user.size() + 1 + proxy.password.size());
        credentials += proxy.user;
        credentials += ':';
        credentials += proxy.password;
        std::string encoded = Base64(credentials);
        head += "Proxy-Authorization: Basic ";
        head += encoded;
        head += "\r\n";
        SecureWipe(credentials);
        SecureWipe(encoded);
    }
    head += "\r\n";
    head += body;
    return head;
}

std::string ReadReplyBody(const ReceiveBytes& receive) {
    std::string body;
    ReadReply(receive, BoundedText(body));
    return body;
}

std::string PostServiceForm(const Settings& settings, const std::string& suffix, const ServiceForm& form) {
    std::string reply;
    Exchange(settings, suffix, form, BoundedText(reply), true);
    return reply;
}

void PostServiceForm(const Settings& settings, const std::string& suffix, const ServiceForm& form, Stream& stream) {
    Exchange(settings, suffix, form, [&stream](const char* data, size_t size) { stream.Write(data, size); }, false);
}

std::string PostServiceForm(const std::string& suffix, const ServiceForm& form) {
    Settings settings = GetSettings();
    const WipeOnExit wipe(settings.Password, settings.ProxyPassword);
    return PostServiceForm(settings, suffix, form);
}

void PostServiceForm(const std::string& suffix, const ServiceForm& form, Stream& stream) {
    Settings settings = GetSettings();
    const WipeOnExit wipe(settings.Password, settings.ProxyPassword);
    PostServiceForm(settings, suffix, form, stream);
}

}  // namespace vellamont
