// Building the service request: the two forms, the multipart body, the
// service and proxy addresses, the request head and the proxy's CONNECT.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "service/http_reply.h"
#include "service/service_access.h"

namespace vellamont {

inline constexpr char kPollSuffix[] = "/servis.php";
inline constexpr char kBackupSuffix[] = "/db_zaloha.php";
inline constexpr char kUserAgent[] = "Vellamont/1.0";
inline constexpr int32_t kDefaultProxyPort = 3128;

struct FormField {
    std::string name;   // short lower-case ASCII
    std::string value;  // single-byte text, sent as its bytes
};
using ServiceForm = std::vector<FormField>;

// nam, pas (the password's digest), zob, neco: the poll form.
ServiceForm PollForm(const ServiceAccess& access);
// nam, pas, neco: the backup form.
ServiceForm BackupForm(const ServiceAccess& access);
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
// a 31-byte closing delimiter. Its buffer is reserved at its final size, so
// no partial copy holding a value is ever freed.
std::string EncodeMultipart(const ServiceForm& form, const std::string& boundary);

struct ServiceAddress {
    bool secure = false;   // https://
    std::string host;      // as written, IPv6 literals with their brackets
    uint16_t port = 80;    // 443 for https:// when the address names none
    std::string path;      // from the first slash after the host; "/" at least
};
// Reads an http:// or https:// address; backslashes count as slashes. Throws
// HttpError for another scheme, a missing host or a bad port.
ServiceAddress ParseServiceAddress(const std::string& url);
// The host as the socket layer wants it: IPv6 literals without brackets.
std::string ConnectHost(const std::string& host);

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
ProxyConfig ProxyFromSettings(const ServiceAccess& access);

// RFC 4648 Base64 with padding.
std::string Base64(const std::string& bytes);

// The request head (request line, headers, empty line) and body, byte for
// byte. An https:// request goes through the proxy's tunnel and is written as
// a direct one whatever the proxy setting.
std::string BuildRequest(const ServiceAddress& address, const ProxyConfig& proxy, const std::string& boundary,
                         const std::string& body);
// The proxy's CONNECT request for the address's host and port, with the
// proxy's basic credentials.
std::string BuildConnectRequest(const ServiceAddress& address, const ProxyConfig& proxy);

}  // namespace vellamont
