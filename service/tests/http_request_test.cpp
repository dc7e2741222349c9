// The bytes we send: boundary, multipart body, request head direct and through
// the proxy, and how the service and proxy addresses are read.
#include <gtest/gtest.h>

#include <string>

#include "service/http_client.h"
#include "service/md5.h"

namespace vellamont {
namespace {

const std::string kBoundary = "--------031524143005123";

TEST(MakeBoundary, WritesEightHyphensAndMonthDayYearHourMinuteSecondMillis) {
    LocalDateTime t;
    t.year = 2024; t.month = 3; t.day = 15; t.hour = 14; t.minute = 30; t.second = 5; t.millisecond = 123;
    EXPECT_EQ(MakeBoundary(t), kBoundary);
    LocalDateTime early;
    early.year = 2009; early.month = 1; early.day = 2; early.hour = 0; early.minute = 4; early.second = 0;
    early.millisecond = 7;
    EXPECT_EQ(MakeBoundary(early), "--------010209000400007");
}

ServiceAccess Account(const std::string& user, const std::string& password, bool showTexts) {
    ServiceAccess s;
    s.UserName = user;
    s.Password = password;
    s.ShowTexts = showTexts;
    return s;
}

TEST(EncodeMultipart, PollFormIsByteExact) {
    const std::string body = EncodeMultipart(PollForm(Account("tester", "heslo", true)), kBoundary);
    const std::string expected =
        "----------031524143005123\r\n"
        "Content-Disposition: form-data; name=\"nam\"\r\n"
        "\r\n"
        "tester\r\n"
        "----------031524143005123\r\n"
        "Content-Disposition: form-data; name=\"pas\"\r\n"
        "\r\n"
        "955db0b81ef1989b4a4dfeae8061a9a6\r\n"
        "----------031524143005123\r\n"
        "Content-Disposition: form-data; name=\"zob\"\r\n"
        "\r\n"
        "1\r\n"
        "----------031524143005123\r\n"
        "Content-Disposition: form-data; name=\"neco\"\r\n"
        "\r\n"
        "X\r\n"
        "\r\n"
        "----------031524143005123--\r\n";
    EXPECT_EQ(body, expected);
}

TEST(EncodeMultipart, BackupFormHasNoZobAndSendsSingleByteNamesUnencoded) {
    const std::string user = "Dvo\xF8\xE1k";  // Dvořák in Windows-1250
    const std::string body = EncodeMultipart(BackupForm(Account(user, "", false)), kBoundary);
    const std::string expected =
        "----------031524143005123\r\n"
        "Content-Disposition: form-data; name=\"nam\"\r\n"
        "\r\n"
        "Dvo\xF8\xE1k\r\n"
        "----------031524143005123\r\n"
        "Content-Disposition: form-data; name=\"pas\"\r\n"
        "\r\n"
        "d41d8cd98f00b204e9800998ecf8427e\r\n"
        "----------031524143005123\r\n"
        "Content-Disposition: form-data; name=\"neco\"\r\n"
        "\r\n"
        "X\r\n"
        "\r\n"
        "----------031524143005123--\r\n";
    EXPECT_EQ(body, expected);
}

TEST(EncodeMultipart, BodyLengthsAre366And290PlusTheUserName) {
    for (const std::string& user : {std::string(), std::string("tester"), std::string(40, 'u')}) {
        for (bool showTexts : {false, true}) {
            const ServiceAccess s = Account(user, "any", showTexts);
            EXPECT_EQ(EncodeMultipart(PollForm(s), kBoundary).size(), 366 + user.size());
            EXPECT_EQ(EncodeMultipart(BackupForm(s), kBoundary).size(), 290 + user.size());
        }
    }
    EXPECT_EQ(PollForm(Account("", "", false))[2].value, "0");
}

struct AddressCase {
    std::string url;
    std::string host;
    uint16_t port;
    std::string path;
};

// The README's table of what the client does to an address, row by row: the
// request target (and Host) each address gives, straight and through a proxy.
TEST(ParseServiceAddress, RequestTargetsFollowTheAddressTable) {
    struct Row {
        std::string url;
        std::string target;
        std::string hostLine;
    };
    const Row rows[] = {
        {"http://h/a b/servis.php", "/a%20b/servis.php", "h"},
        {std::string("http://h/a\x01\x1F\x7F\0b", 15) + "/servis.php", "/a%01%1F%7F%00b/servis.php", "h"},
        {"http://h/\xE8/servis.php", "/%E8/servis.php", "h"},
        {"http://h/x#y/servis.php", "/x", "h"},
        {"http://h#y", "/", "h"},
        {"http://h?a=1/servis.php", "/?a=1/servis.php", "h"},
        {"http://jan:tajne@h/servis.php", "/servis.php", "h"},
        {"http://h:8080/servis.php", "/servis.php", "h:8080"},
        {"http://h:80/servis.php", "/servis.php", "h"},
        {"http://h//servis.php", "//servis.php", "h"},
        {"http://h/a%41?q=1&r=+~/servis.php", "/a%41?q=1&r=+~/servis.php", "h"},
    };
    ProxyConfig proxy;
    proxy.on = true;
    proxy.host = "proxy";
    for (const Row& row : rows) {
        const ServiceAddress address = ParseServiceAddress(row.url);
        const std::string direct = BuildRequest(address, ProxyConfig(), "b", "");
        EXPECT_EQ(direct.substr(0, direct.find("\r\n")), "POST " + row.target + " HTTP/1.0") << row.url;
        EXPECT_NE(direct.find("\r\nHost: " + row.hostLine + "\r\n"), std::string::npos) << row.url;
        EXPECT_EQ(direct.find("jan"), std::string::npos) << row.url;
        const std::string proxied = BuildRequest(address, proxy, "b", "");
        EXPECT_EQ(proxied.substr(0, proxied.find("\r\n")),
                  "POST http://h:" + std::to_string(address.port) + row.target + " HTTP/1.0")
            << row.url;
    }
}

TEST(ParseServiceAddress, SplitsHostPortAndPath) {
    const AddressCase cases[] = {
        {"http://upominky.example.cz/servis.php", "upominky.example.cz", 80, "/servis.php"},
        {"http://host:8080/servis.php", "host", 8080, "/servis.php"},
        {"http://host:80/a/servis.php", "host", 80, "/a/servis.php"},
        {"HTTP://Host/servis.php", "Host", 80, "/servis.php"},
        {"http://host//servis.php", "host", 80, "//servis.php"},  // ServiceUrl ending in a slash
        {"http:\\\\host\\dir\\servis.php", "host", 80, "/dir/servis.php"},
        {"http://host/dir/servis.php?x=1", "host", 80, "/dir/servis.php?x=1"},
        {"http://host?x=1", "host", 80, "/?x=1"},
        {"http://host", "host", 80, "/"},
        {"http://host:/servis.php", "host", 80, "/servis.php"},
        {"http://[::1]:8080/servis.php", "[::1]", 8080, "/servis.php"},
        {"http://user:secret@host/servis.php", "host", 80, "/servis.php"},
        {"http://host/a b/servis.php", "host", 80, "/a%20b/servis.php"},
        {"http://host/\xE8/x#frag", "host", 80, "/%E8/x"},
        {"https://upominky.example.cz/servis.php", "upominky.example.cz", 443, "/servis.php"},
        {"HTTPS://host:8443/a/servis.php", "host", 8443, "/a/servis.php"},
        {"https://host:80/servis.php", "host", 80, "/servis.php"},
        {"https:\\\\[::1]\\servis.php", "[::1]", 443, "/servis.php"},
    };
    for (const AddressCase& c : cases) {
        const ServiceAddress a = ParseServiceAddress(c.url);
        EXPECT_EQ(a.host, c.host) << c.url;
        EXPECT_EQ(a.port, c.port) << c.url;
        EXPECT_EQ(a.path, c.path) << c.url;
        EXPECT_EQ(a.secure, c.url.rfind("http:", 0) != 0 && c.url.rfind("HTTP:", 0) != 0) << c.url;
    }
}

TEST(ParseServiceAddress, RefusesOtherSchemesAndBrokenAddresses) {
    const std::pair<std::string, std::string> cases[] = {
        {"ftp://host/servis.php", "Unsupported protocol ftp: the service address must begin with http:// or https://"},
        {"httpss://host/servis.php", "Unsupported protocol httpss: the service address must begin with http:// or https://"},
        {"host/servis.php", "The service address must begin with http:// or https://"},
        {"", "The service address must begin with http:// or https://"},
        {"https:///servis.php", "The service address names no host."},
        {"http:///servis.php", "The service address names no host."},
        {"http://host:0/servis.php", "Invalid port in the service address."},
        {"http://host:65536/servis.php", "Invalid port in the service address."},
        {"http://host:80a/servis.php", "Invalid port in the service address."},
        {"http://ho st/servis.php", "Invalid host in the service address."},
        {"http://host\r\nX-Injected: 1/servis.php", "Invalid host in the service address."},
    };
    for (const auto& c : cases) {
        try {
            ParseServiceAddress(c.first);
            ADD_FAILURE() << "accepted " << c.first;
        } catch (const HttpError& e) {
            EXPECT_EQ(std::string(e.what()), c.second) << c.first;
        }
    }
}

TEST(Base64, EncodesRfc4648VectorsAndHighBytes) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {":", "Og=="},
        {"u\x9Eivatel:heslo", "dZ5pdmF0ZWw6aGVzbG8="},
    };
    for (const auto& c : cases) EXPECT_EQ(Base64(c.first), c.second) << c.first;
}

ServiceAccess ProxySettings(bool on, const std::string& host, const std::string& port) {
    ServiceAccess s;
    s.ProxyOn = on;
    s.ProxyHost = host;
    s.ProxyPort = port;
    s.ProxyUser = "pu";
    s.ProxyPassword = "pp";
    return s;
}

TEST(ProxyFromSettings, UsesTheProxyOnlyWhenSwitchedOnWithAHost) {
    EXPECT_FALSE(ProxyFromSettings(ProxySettings(false, "proxy", "8080")).on);
    EXPECT_FALSE(ProxyFromSettings(ProxySettings(true, "", "8080")).on);
    const ProxyConfig p = ProxyFromSettings(ProxySettings(true, "proxy", " 8080"));
    EXPECT_TRUE(p.on);
    EXPECT_EQ(p.host, "proxy");
    EXPECT_EQ(p.port, 8080);
    EXPECT_EQ(p.user, "pu");
    EXPECT_EQ(p.password, "pp");
    EXPECT_EQ(ProxyFromSettings(ProxySettings(true, "proxy", "8080 ")).port, 3128);
}

TEST(ProxyFromSettings, RefusesAPortOutsideTheTcpRange) {
    for (const char* port : {"0", "-1", "65536", "$7FFFFFFF"}) {
        try {
            ProxyFromSettings(ProxySettings(true, "proxy", port));
            ADD_FAILURE() << "accepted proxy port " << port;
        } catch (const HttpError& e) {
            EXPECT_NE(std::string(e.what()).find("Invalid proxy port"), std::string::npos);
        }
    }
}

TEST(BuildRequest, DirectRequestHasThePathTargetAndHeadersInOrder) {
    const ServiceAddress address = ParseServiceAddress("http://upominky.example.cz/servis.php");
    const std::string request = BuildRequest(address, ProxyConfig{}, kBoundary, "BODY");
    EXPECT_EQ(request,
              "POST /servis.php HTTP/1.0\r\n"
              "Connection: keep-alive\r\n"
              "Content-Type: multipart/form-data; boundary=--------031524143005123\r\n"
              "Content-Length: 4\r\n"
              "Host: upominky.example.cz\r\n"
              "Accept: text/html, */*\r\n"
              "User-Agent: Vellamont/1.0\r\n"
              "\r\n"
              "BODY");
}

TEST(BuildRequest, ProxyRequestWritesTheAbsoluteTargetWithPortAndAuthorization) {
    ProxyConfig proxy;
    proxy.on = true;
    proxy.host = "proxy";
    proxy.port = 3128;
    proxy.user = "jan";
    proxy.password = "tajne";
    const std::string request =
        BuildRequest(ParseServiceAddress("http://upominky.example.cz/db_zaloha.php"), proxy, kBoundary, "B");
    EXPECT_EQ(request,
              "POST http://upominky.example.cz:80/db_zaloha.php HTTP/1.0\r\n"
              "Content-Type: multipart/form-data; boundary=--------031524143005123\r\n"
              "Content-Length: 1\r\n"
              "Proxy-Connection: keep-alive\r\n"
              "Host: upominky.example.cz\r\n"
              "Accept: text/html, */*\r\n"
              "User-Agent: Vellamont/1.0\r\n"
              "Proxy-Authorization: Basic amFuOnRham5l\r\n"
              "\r\n"
              "B");
}

TEST(BuildRequest, HostLineCarriesANonDefaultPortAndEmptyProxyCredentialsStillAuthorize) {
    ProxyConfig proxy;
    proxy.on = true;
    proxy.host = "proxy";
    const std::string request = BuildRequest(ParseServiceAddress("http://h:8080/x/servis.php"), proxy, kBoundary, "");
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "POST http://h:8080/x/servis.php HTTP/1.0");
    EXPECT_NE(request.find("\r\nHost: h:8080\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nProxy-Authorization: Basic Og==\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nContent-Length: 0\r\n"), std::string::npos);
}

}  // namespace
}  // namespace vellamont

namespace vellamont {
namespace {

// Inside the proxy's tunnel the service gets the request it would get
// directly: origin target, no proxy headers, no credentials of the proxy.
TEST(BuildRequest, HttpsRequestIsTheDirectOneWithOrWithoutTheProxy) {
    ProxyConfig proxy;
    proxy.on = true;
    proxy.host = "proxy";
    proxy.user = "jan";
    proxy.password = "tajne";
    const ServiceAddress address = ParseServiceAddress("https://upominky.example.cz/servis.php");
    const std::string expected =
        "POST /servis.php HTTP/1.0\r\n"
        "Connection: keep-alive\r\n"
        "Content-Type: multipart/form-data; boundary=" + kBoundary + "\r\n"
        "Content-Length: 1\r\n"
        "Host: upominky.example.cz\r\n"
        "Accept: text/html, */*\r\n"
        "User-Agent: Vellamont/1.0\r\n"
        "\r\n"
        "B";
    EXPECT_EQ(BuildRequest(address, ProxyConfig(), kBoundary, "B"), expected);
    EXPECT_EQ(BuildRequest(address, proxy, kBoundary, "B"), expected);
}

TEST(BuildRequest, HostLineOfHttpsNamesEveryPortBut443) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://h/servis.php", "h"},
        {"https://h:443/servis.php", "h"},
        {"https://h:80/servis.php", "h:80"},
        {"https://h:8443/servis.php", "h:8443"},
        {"https://[::1]:8443/servis.php", "[::1]:8443"},
        {"http://h:443/servis.php", "h:443"},
    };
    for (const auto& c : cases) {
        const std::string request = BuildRequest(ParseServiceAddress(c.first), ProxyConfig(), kBoundary, "");
        EXPECT_NE(request.find("\r\nHost: " + c.second + "\r\n"), std::string::npos) << c.first;
    }
}

TEST(BuildConnectRequest, NamesHostAndPortAndCarriesTheProxyCredentials) {
    ProxyConfig proxy;
    proxy.on = true;
    proxy.host = "proxy";
    proxy.user = "jan";
    proxy.password = "tajne";
    EXPECT_EQ(BuildConnectRequest(ParseServiceAddress("https://upominky.example.cz/servis.php"), proxy),
              "CONNECT upominky.example.cz:443 HTTP/1.1\r\n"
              "Host: upominky.example.cz:443\r\n"
              "User-Agent: Vellamont/1.0\r\n"
              "Proxy-Authorization: Basic amFuOnRham5l\r\n"
              "\r\n");
    proxy.user.clear();
    proxy.password.clear();
    EXPECT_EQ(BuildConnectRequest(ParseServiceAddress("https://[::1]:8443/x"), proxy),
              "CONNECT [::1]:8443 HTTP/1.1\r\n"
              "Host: [::1]:8443\r\n"
              "User-Agent: Vellamont/1.0\r\n"
              "Proxy-Authorization: Basic Og==\r\n"
              "\r\n");
}

// The body used to grow by appending, each step freeing a buffer that held
// the digest; reserved at its final size it is written in one buffer only.
TEST(EncodeMultipart, BodyIsWrittenIntoOneBufferOfItsFinalSize) {
    for (const std::string& user : {std::string(), std::string("tester"), std::string(40, 'u')}) {
        ServiceAccess s;
        s.UserName = user;
        s.Password = "heslo";
        for (const ServiceForm& form : {PollForm(s), BackupForm(s)}) {
            const std::string body = EncodeMultipart(form, kBoundary);
            EXPECT_EQ(body.capacity(), body.size()) << user;
        }
    }
}

// The forms used to be built from an initializer list, which copies every
// field and frees the digest's first buffer unwiped; the form built in place
// holds one buffer per value, with room for no more fields.
TEST(PollForm, FieldsAreBuiltInPlaceInAVectorOfTheirNumber) {
    ServiceAccess s;
    s.Password = "heslo";
    const ServiceForm poll = PollForm(s);
    EXPECT_EQ(poll.capacity(), 4u);
    EXPECT_EQ(BackupForm(s).capacity(), 3u);
    EXPECT_EQ(poll[1].value, PasswordDigest("heslo"));
}

}  // namespace
}  // namespace vellamont
