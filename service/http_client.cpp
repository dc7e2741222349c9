// The HTTP/1.0 exchange with the reminder service over one TCP connection.
#include "service/http_client.h"

#include <atomic>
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

// Guards against a peer that sends endless header bytes.
constexpr size_t kMaxHeaderLine = 64 * 1024;
constexpr size_t kMaxHeaderBytes = 1024 * 1024;

using BodySink = std::function<void(const char*, size_t)>;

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
    // peer closed before the line feed came.
    bool ReadLine(std::string& line) {
        line.clear();
        for (;;) {
            if (position_ == buffer_.size() && !Fill()) return false;
            const size_t lf = buffer_.find('\n', position_);
            const size_t end = lf == std::string::npos ? buffer_.size() : lf;
            line.append(buffer_, position_, end - position_);
            // Count each byte once, however many reads the line spans.
            headerBytes_ += end - position_;
            position_ = end;
            if (line.size() > kMaxHeaderLine || headerBytes_ > kMaxHeaderBytes)
                throw HttpError("The reply's header is too long.");
            if (lf != std::string::npos) {
                ++position_;
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return true;
            }
        }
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
    size_t headerBytes_ = 0;
};

struct ReplyHead {
    std::string statusLine;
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

// Status line and headers; a 100 is passed over.
ReplyHead ReadHead(ReplyReader& reader) {
    for (;;) {
        ReplyHead head;
        if (!reader.ReadLine(head.statusLine)) throw HttpError(kConnectionClosedGracefully);
        std::string line;
        for (;;) {
            if (!reader.ReadLine(line)) throw HttpError(kConnectionClosedGracefully);
            if (line.empty()) break;
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            const std::string name = Lower(Trim(line.substr(0, colon)));
            const std::string value = Trim(line.substr(colon + 1));
            if (name == "location") {
                head.hasLocation = true;
            } else if (name == "transfer-encoding") {
                if (Lower(value).find("chunked") != std::string::npos) head.chunked = true;
            } else if (name == "content-length" && !head.hasLength) {
                // A length that does not read as a number counts as absent.
                head.hasLength = ParseLength(value, head.contentLength);
            }
        }
        const bool readable = ParseStatusCode(head.statusLine, head.status);
        if (readable && head.status == 100) continue;
        if (!readable || head.status < 200 || head.status > 299 || head.hasLocation)
            throw HttpError(head.statusLine);
        return head;
    }
}

void ReadChunked(ReplyReader& reader, const BodySink& sink) {
    std::string line;
    for (;;) {
        if (!reader.ReadLine(line)) throw HttpError("Connection closed inside a chunked reply.");
        const std::string sizeText = Trim(line.substr(0, line.find(';')));
        uint64_t size = 0;
        if (sizeText.empty() || sizeText.size() > 15) throw HttpError("Malformed chunked reply.");
        for (char c : sizeText) {
            const char d = LowerAscii(c);
            if (d >= '0' && d <= '9') size = size * 16 + unsigned(d - '0');
            else if (d >= 'a' && d <= 'f') size = size * 16 + unsigned(d - 'a' + 10);
            else throw HttpError("Malformed chunked reply.");
        }
        if (size == 0) break;
        if (reader.ReadBody(size, sink) != size) throw HttpError("Connection closed inside a chunked reply.");
        if (!reader.ReadLine(line)) throw HttpError("Connection closed inside a chunked reply.");
        if (!line.empty()) throw HttpError("Malformed chunked reply.");
    }
    // Trailer lines up to the empty line; a close here loses nothing.
    while (reader.ReadLine(line) && !line.empty()) {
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

void ReadReply(const ReceiveBytes& receive, const BodySink& sink) {
    ReplyReader reader(receive);
    const ReplyHead head = ReadHead(reader);
    ReadBody(reader, head, sink);
}

void Exchange(const std::string& suffix, const ServiceForm& form, const BodySink& sink) {
    Settings settings = GetSettings();
    ProxyConfig proxy;
    std::string request;
    try {
        proxy = ProxyFromSettings(settings);
        SecureWipe(settings.Password);
        SecureWipe(settings.ProxyPassword);
        const ServiceAddress address = ParseServiceAddress(settings.ServiceUrl + suffix);
        const std::string boundary = MakeBoundary(LocalNow());
        std::string body = EncodeMultipart(form, boundary);
        request = BuildRequest(address, proxy, boundary, body);
        SecureWipe(body);
        SecureWipe(proxy.password);
        SecureWipe(proxy.user);

        const int connectTimeout = gConnectTimeoutMs.load();
        const int readTimeout = gReadTimeoutMs.load();
        TcpConnection connection;
        if (proxy.on)
            connection.Connect(ConnectHost(proxy.host), static_cast<uint16_t>(proxy.port), connectTimeout);
        else
            connection.Connect(ConnectHost(address.host), address.port, connectTimeout);
        connection.SendAll(request.data(), request.size());
        SecureWipe(request);

        ReadReply([&connection, readTimeout](char* buffer, size_t size) {
                      return connection.Receive(buffer, size, readTimeout);
                  },
                  sink);
    } catch (...) {
        SecureWipe(settings.Password);
        SecureWipe(settings.ProxyPassword);
        SecureWipe(proxy.password);
        SecureWipe(request);
        throw;
    }
}

}  // namespace

void SetExchangeTimeouts(int connectTimeoutMs, int readTimeoutMs) {
    gConnectTimeoutMs = connectTimeoutMs;
    gReadTimeoutMs = readTimeoutMs;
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

std::string PostServiceForm(const std::string& suffix, const ServiceForm& form) {
    std::string reply;
    Exchange(suffix, form, [&reply](const char* data, size_t size) { reply.append(data, size); });
    return reply;
}

std::string ReadReplyBody(const ReceiveBytes& receive) {
    std::string body;
    ReadReply(receive, [&body](const char* data, size_t size) { body.append(data, size); });
    return body;
}

void PostServiceForm(const std::string& suffix, const ServiceForm& form, Stream& stream) {
    Exchange(suffix, form, [&stream](const char* data, size_t size) { stream.Write(data, size); });
}

}  // namespace vellamont
