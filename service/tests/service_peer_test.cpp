// The exchange against real peers on 127.0.0.1: the PHP stand-in service,
// tinyproxy with basic authentication and the scripted server. The driver
// run_with_peers.sh starts them and passes their ports; without it these tests
// are skipped.
#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <string>
#include <thread>

#include "common/stream.h"
#include "platform/files.h"
#include "platform/operator_log.h"
#include "platform/process_memory.h"
#include "service/exchange_guard.h"
#include "service/http_client.h"
#include "service/tests/tls_peer_counts.h"
#include "service/md5.h"
#include "platform/socket.h"
#include "platform/tls.h"
#include "service/tls_wording.h"
#include "service/service_query.h"
#include "resources/texts.h"
#include "settings/settings.h"

namespace vellamont {
namespace {

const std::string kStart("\x02\0\0\0\0", 5);
const std::string kEnd("\x03\0\0\0\0", 5);
const std::string kFirst("\x04\0\0\0\0", 5);
const std::string kSecond("\x05\0\0\0\0", 5);
const std::string kDot = "\xB7 ";

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        out += kDigits[static_cast<unsigned char>(c) >> 4];
        out += kDigits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

class ServicePeer : public ::testing::Test {
protected:
    void SetUp() override {
        if (Env("VELLAMONT_TEST_PHP_PORT").empty())
            GTEST_SKIP() << "real peers not running; ctest runs these through service/tests/run_with_peers.sh";
        SetExchangeTimeouts(5000, 8000);
        StoreLastError("");
    }
    void TearDown() override { SetExchangeTimeouts(kDefaultConnectTimeoutMs, kDefaultReadTimeoutMs); }

    static std::string Url(const char* portVariable, const std::string& path = "") {
        return "http://127.0.0.1:" + Env(portVariable) + path;
    }
    static Settings Account(const std::string& url, const std::string& user, const std::string& password,
                            bool showTexts) {
        Settings s;
        s.ServiceUrl = url;
        s.UserName = user;
        s.Password = password;
        s.ShowTexts = showTexts;
        return s;
    }
    static Settings ThroughProxy(Settings s, const std::string& user, const std::string& password) {
        s.ProxyOn = true;
        s.ProxyHost = "127.0.0.1";
        s.ProxyPort = Env("VELLAMONT_TEST_PROXY_PORT");
        s.ProxyUser = user;
        s.ProxyPassword = password;
        return s;
    }
    // The message a failing exchange throws.
    static std::string FailureOf(const std::string& suffix, const ServiceForm& form) {
        try {
            PostServiceForm(suffix, form);
        } catch (const PlatformError& e) {
            return e.what();
        }
        return "no failure";
    }
};

// ---- The PHP stand-in service -------------------------------------------------

using ServicePeerPhp = ServicePeer;

TEST_F(ServicePeerPhp, PollReadsTheDayCountOfTheAccount) {
    PutSettings(Account(Url("VELLAMONT_TEST_PHP_PORT"), "tester", "heslo", false));
    EXPECT_EQ(QueryService(), 3);
    const PollOutcome o = GetPollOutcome();
    EXPECT_EQ(o.LastResult, 3);
    EXPECT_EQ(o.NearText, "");
    EXPECT_EQ(o.NextText, "");
    EXPECT_EQ(o.LastError, "");
}

TEST_F(ServicePeerPhp, PhpParserReceivesNamPasZobAndNecoByteForByte) {
    const std::string user = "Dvo\xF8\xE1k";       // Dvořák
    const std::string password = "\x9Elu\x9D";     // žluť
    const Settings s = Account(Url("VELLAMONT_TEST_PHP_PORT"), user, password, true);
    PutSettings(s);
    const std::string reply = PostServiceForm(kPollSuffix, PollForm(s));
    // The CR LF before the closing delimiter line belongs to the last value as
    // a MIME parser reads the body, so PHP sees neco as "X" CR LF.
    EXPECT_EQ(reply.substr(0, reply.find('\n')), "received nam=" + Hex(user) + " pas=" +
                                                     Hex(PasswordDigest(password)) + " zob=31 neco=580d0a fields=4");
    EXPECT_EQ(QueryService(), 7);
}

TEST_F(ServicePeerPhp, ReminderTodayBringsBothTextsWhenUnlocked) {
    PutSettings(Account(Url("VELLAMONT_TEST_PHP_PORT"), "dnes", "heslo", true));
    EXPECT_EQ(QueryService(), 0);
    const PollOutcome o = GetPollOutcome();
    EXPECT_EQ(o.NearText, kDot + "Zaplatit n\xE1jem\r\n" + kDot + "Odeslat hl\xE1\x9A" "en\xED");
    EXPECT_EQ(o.NextText, kDot + "Porada");
}

TEST_F(ServicePeerPhp, LockedTextsAreNeitherAskedForNorKept) {
    PutSettings(Account(Url("VELLAMONT_TEST_PHP_PORT"), "dnes", "heslo", true));
    ASSERT_EQ(QueryService(), 0);
    PutSettings(Account(Url("VELLAMONT_TEST_PHP_PORT"), "dnes", "heslo", false));
    EXPECT_EQ(QueryService(), 0);
    EXPECT_EQ(GetPollOutcome().NearText, "");
    EXPECT_EQ(GetPollOutcome().NextText, "");
}

TEST_F(ServicePeerPhp, EmptyNumberBeforeTheTextsMeansNoReminder) {
    PutSettings(Account(Url("VELLAMONT_TEST_PHP_PORT"), "nikdo", "heslo", true));
    EXPECT_EQ(QueryService(), kNoReminder);
}

TEST_F(ServicePeerPhp, WrongPasswordEndsAsTheStatusLine) {
    PutSettings(Account(Url("VELLAMONT_TEST_PHP_PORT"), "tester", "spatne", false));
    EXPECT_EQ(QueryService(), kExchangeFailed);
    EXPECT_EQ(GetPollOutcome().LastError, "HTTP/1.0 403 Forbidden");
}

TEST_F(ServicePeerPhp, ServiceUrlEndingInSlashStillReachesTheService) {
    // PHP's server maps the doubled slash onto the same script.
    PutSettings(Account(Url("VELLAMONT_TEST_PHP_PORT", "/"), "tester", "heslo", false));
    EXPECT_EQ(QueryService(), 3);
}

std::string Gunzip(const std::string& data) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
    std::string out;
    char buffer[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    int r = Z_OK;
    while (r == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        r = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    EXPECT_EQ(r, Z_STREAM_END);
    inflateEnd(&z);
    return out;
}

TEST_F(ServicePeerPhp, BackupFormBringsTheGzipDumpAfterTheStreamPosition) {
    const Settings s = Account(Url("VELLAMONT_TEST_PHP_PORT"), "admin", "heslo", false);
    PutSettings(s);
    MemoryStream stream;
    stream.WriteText("keep");
    PostServiceForm(kBackupSuffix, BackupForm(s), stream);
    const std::string bytes = stream.Bytes();
    ASSERT_GT(bytes.size(), 6u);
    EXPECT_EQ(bytes.substr(0, 4), "keep");
    EXPECT_EQ(stream.Position(), bytes.size());
    EXPECT_EQ(bytes.substr(4, 2), "\x1F\x8B");
    const std::string dump = Gunzip(bytes.substr(4));
    EXPECT_EQ(dump.rfind("-- Vellamont test database dump\n", 0), 0u);
    EXPECT_NE(dump.find("INSERT INTO upominky VALUES (500, "), std::string::npos);
}

// PHP's built-in server never chunks a reply by itself (it closes every
// connection), so the stand-in's backup script frames the chunks when asked
// through its address; PHP passes them through as a real server's reply.
TEST_F(ServicePeerPhp, BackupSentChunkedByPhpIsTheSameGzipMember) {
    const Settings plain = Account(Url("VELLAMONT_TEST_PHP_PORT"), "admin", "heslo", false);
    const Settings chunked = Account(Url("VELLAMONT_TEST_PHP_PORT", "/db_zaloha.php/chunked"), "admin", "heslo", false);
    MemoryStream plainStream;
    PostServiceForm(plain, kBackupSuffix, BackupForm(plain), plainStream);
    MemoryStream chunkedStream;
    PostServiceForm(chunked, kBackupSuffix, BackupForm(chunked), chunkedStream);
    ASSERT_GT(plainStream.Size(), 1000u);
    EXPECT_TRUE(chunkedStream.Bytes() == plainStream.Bytes());
    EXPECT_EQ(Gunzip(chunkedStream.Bytes()).rfind("-- Vellamont test database dump\n", 0), 0u);
}

TEST_F(ServicePeerPhp, BackupIsRefusedToAnAccountThatIsNotTheOperator) {
    const Settings s = Account(Url("VELLAMONT_TEST_PHP_PORT"), "tester", "heslo", false);
    PutSettings(s);
    MemoryStream stream;
    try {
        PostServiceForm(kBackupSuffix, BackupForm(s), stream);
        ADD_FAILURE() << "backup accepted";
    } catch (const HttpError& e) {
        EXPECT_EQ(std::string(e.what()), "HTTP/1.0 403 Forbidden");
    }
}

TEST_F(ServicePeerPhp, StoppedServiceGivesConnectionRefused) {
    PutSettings(Account(Url("VELLAMONT_TEST_CLOSED_PORT"), "tester", "heslo", false));
    EXPECT_EQ(QueryService(), kExchangeFailed);
    EXPECT_EQ(GetPollOutcome().LastError, "Socket Error # 10061\r\nConnection refused.");
    // The guard was released: the next poll reaches the service.
    PutSettings(Account(Url("VELLAMONT_TEST_PHP_PORT"), "tester", "heslo", false));
    EXPECT_EQ(QueryService(), 3);
}

TEST_F(ServicePeerPhp, StalledServiceTimesOutWhileOverlappingPollsReportBusy) {
    SetExchangeTimeouts(5000, 1500);
    PutSettings(Account(Url("VELLAMONT_TEST_PHP_PORT"), "pomalu", "heslo", false));
    StoreLastError("before");
    int32_t stalled = 0;
    std::thread worker([&stalled] { stalled = QueryService(); });
    // Wait until the worker holds the guard, then poll from here: busy at once.
    // The wait only looks at the guard: a probe that took it could meet the
    // worker's own attempt and turn the worker away.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ExchangeRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!ExchangeRunning()) {
        worker.join();
        FAIL() << "the worker's poll never took the exchange guard";
    }
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(QueryService(), kExchangeFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(500));
    worker.join();
    EXPECT_EQ(stalled, kExchangeFailed);
    EXPECT_EQ(GetPollOutcome().LastError, "Read timed out.");
    PutSettings(Account(Url("VELLAMONT_TEST_PHP_PORT"), "tester", "heslo", false));
    EXPECT_EQ(QueryService(), 3);
}

// ---- tinyproxy with basic authentication --------------------------------------

using ServicePeerProxy = ServicePeer;

TEST_F(ServicePeerProxy, RightCredentialsPassTheFormThrough) {
    const Settings s = ThroughProxy(Account(Url("VELLAMONT_TEST_PHP_PORT"), "tester", "heslo", true),
                                    Env("VELLAMONT_TEST_PROXY_USER"), Env("VELLAMONT_TEST_PROXY_PASSWORD"));
    PutSettings(s);
    EXPECT_EQ(QueryService(), 3);
    const std::string reply = PostServiceForm(kPollSuffix, PollForm(s));
    EXPECT_EQ(reply.substr(0, reply.find('\n')),
              "received nam=" + Hex("tester") + " pas=" + Hex(PasswordDigest("heslo")) +
                  " zob=31 neco=580d0a fields=4");
}

TEST_F(ServicePeerProxy, PortWithLeadingSpacesIsStillTheProxyPort) {
    Settings s = ThroughProxy(Account(Url("VELLAMONT_TEST_PHP_PORT"), "tester", "heslo", false),
                              Env("VELLAMONT_TEST_PROXY_USER"), Env("VELLAMONT_TEST_PROXY_PASSWORD"));
    s.ProxyPort = "   " + s.ProxyPort;
    PutSettings(s);
    EXPECT_EQ(QueryService(), 3);
}

TEST_F(ServicePeerProxy, WrongOrMissingCredentialsEndAsTheProxysStatusLine) {
    const std::pair<std::string, std::string> credentials[] = {
        {Env("VELLAMONT_TEST_PROXY_USER"), "wrong"}, {"", ""}, {"nobody", Env("VELLAMONT_TEST_PROXY_PASSWORD")}};
    for (const auto& c : credentials) {
        PutSettings(ThroughProxy(Account(Url("VELLAMONT_TEST_PHP_PORT"), "tester", "heslo", false), c.first,
                                 c.second));
        EXPECT_EQ(QueryService(), kExchangeFailed);
        // tinyproxy answers 407 without credentials and 401 for wrong ones.
        const std::string error = GetPollOutcome().LastError;
        EXPECT_TRUE(error == "HTTP/1.0 407 Proxy Authentication Required" || error == "HTTP/1.0 401 Unauthorized")
            << error;
    }
}

TEST_F(ServicePeerProxy, ProxySwitchedOffOrWithoutHostGoesStraightToTheService) {
    Settings off = ThroughProxy(Account(Url("VELLAMONT_TEST_PHP_PORT"), "tester", "heslo", false), "x", "y");
    off.ProxyOn = false;
    off.ProxyPort = Env("VELLAMONT_TEST_CLOSED_PORT");
    PutSettings(off);
    EXPECT_EQ(QueryService(), 3);
    Settings noHost = off;
    noHost.ProxyOn = true;
    noHost.ProxyHost = "";
    PutSettings(noHost);
    EXPECT_EQ(QueryService(), 3);
}

// ---- The scripted server ------------------------------------------------------

using ServicePeerScripted = ServicePeer;

std::string PollRequestText(const std::string& target, const std::string& boundary, const std::string& body,
                            const std::string& hostLine, bool proxy, const std::string& authorization) {
    std::string r = "POST " + target + " HTTP/1.0\r\n";
    if (!proxy) r += "Connection: keep-alive\r\n";
    r += "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n";
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (proxy) r += "Proxy-Connection: keep-alive\r\n";
    r += "Host: " + hostLine + "\r\n";
    r += "Accept: text/html, */*\r\n";
    r += "User-Agent: Vellamont/1.0\r\n";
    if (proxy) r += "Proxy-Authorization: Basic " + authorization + "\r\n";
    return r + "\r\n" + body;
}

std::string PollBody(const std::string& boundary, const std::string& user, const std::string& digest,
                     const std::string& zob) {
    std::string b;
    const std::pair<std::string, std::string> fields[] = {{"nam", user}, {"pas", digest}, {"zob", zob}, {"neco", "X"}};
    for (const auto& f : fields)
        b += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + f.first + "\"\r\n\r\n" + f.second + "\r\n";
    return b + "\r\n--" + boundary + "--\r\n";
}

// The boundary the client chose, checked for its shape: 8 hyphens and 15 digits.
std::string BoundaryOf(const std::string& request) {
    const std::string key = "boundary=";
    const size_t at = request.find(key);
    if (at == std::string::npos) return "";
    const std::string boundary = request.substr(at + key.size(), request.find("\r\n", at) - at - key.size());
    EXPECT_EQ(boundary.size(), 23u);
    EXPECT_EQ(boundary.substr(0, 8), "--------");
    for (size_t i = 8; i < boundary.size(); ++i) EXPECT_TRUE(boundary[i] >= '0' && boundary[i] <= '9') << boundary;
    return boundary;
}

TEST_F(ServicePeerScripted, DirectPollRequestIsByteExact) {
    const std::string port = Env("VELLAMONT_TEST_SCRIPTED_PORT");
    const Settings s = Account(Url("VELLAMONT_TEST_SCRIPTED_PORT", "/echo"), "tester", "heslo", true);
    PutSettings(s);
    const std::string request = PostServiceForm(kPollSuffix, PollForm(s));
    const std::string boundary = BoundaryOf(request);
    const std::string body = PollBody(boundary, "tester", "955db0b81ef1989b4a4dfeae8061a9a6", "1");
    EXPECT_EQ(body.size(), 366u + 6u);
    EXPECT_EQ(request, PollRequestText("/echo/servis.php", boundary, body, "127.0.0.1:" + port, false, ""));
}

TEST_F(ServicePeerScripted, ProxyRequestIsByteExactWithAbsoluteTargetAndCredentials) {
    Settings s = Account("http://upominky.example.cz/echo", "", "", false);
    s.ProxyOn = true;
    s.ProxyHost = "127.0.0.1";
    s.ProxyPort = Env("VELLAMONT_TEST_SCRIPTED_PORT");
    s.ProxyUser = "jan";
    s.ProxyPassword = "tajn\xE9";  // tajné
    PutSettings(s);
    const std::string request = PostServiceForm(kPollSuffix, PollForm(s));
    const std::string boundary = BoundaryOf(request);
    const std::string body = PollBody(boundary, "", "d41d8cd98f00b204e9800998ecf8427e", "0");
    EXPECT_EQ(body.size(), 366u);
    EXPECT_EQ(request, PollRequestText("http://upominky.example.cz:80/echo/servis.php", boundary, body,
                                       "upominky.example.cz", true, "amFuOnRham7p"));
}

TEST_F(ServicePeerScripted, BackupRequestBodyIs290PlusTheUserName) {
    const std::string user(40, 'u');
    const Settings s = Account(Url("VELLAMONT_TEST_SCRIPTED_PORT", "/echo"), user, "heslo", true);
    PutSettings(s);
    MemoryStream stream;
    PostServiceForm(kBackupSuffix, BackupForm(s), stream);
    const std::string request = stream.Bytes();
    EXPECT_EQ(request.rfind("POST /echo/db_zaloha.php HTTP/1.0\r\n", 0), 0u);
    EXPECT_NE(request.find("\r\nContent-Length: 330\r\n"), std::string::npos);
    const size_t bodyStart = request.find("\r\n\r\n") + 4;
    EXPECT_EQ(request.size() - bodyStart, 330u);
    EXPECT_EQ(request.find("name=\"zob\""), std::string::npos);
}

struct ScriptedCase {
    const char* scenario;
    bool ok;
    std::string bodyOrMessage;
};

TEST_F(ServicePeerScripted, UnusualRepliesGiveTheirBodyOrExactMessage) {
    const std::string five = kStart + "5" + kEnd;
    std::string binary = std::string("pre\0\xFF", 5) + kStart + "4" + kFirst;
    for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
    binary += kSecond + "\xB7\x8A" + kEnd + std::string("\0post", 5);
    const ScriptedCase cases[] = {
        {"chunked", true, "noise" + kStart + "6" + kFirst + "dnes" + kSecond + "z\xEDtra" + kEnd},
        {"nocontent", true, ""},
        {"zerolength", true, ""},
        {"continue", true, five},
        {"shortbody", true, five},
        {"untilclose", true, std::string(70000, 'x') + five},
        {"bareLF", true, five},
        {"binary", true, binary},
        {"redirect", false, "HTTP/1.1 302 Found"},
        {"located", false, "HTTP/1.1 200 OK"},
        {"switching", false, "HTTP/1.1 101 Switching Protocols"},
        {"notfound", false, "HTTP/1.1 404 Not Found"},
        {"servererror", false, "HTTP/1.0 500 Internal Server Error"},
        {"nostatus", false, "garbage"},
        {"headclose", false, "Connection Closed Gracefully."},
        {"silentclose", false, "Connection Closed Gracefully."},
        {"badchunk", false, "Malformed chunked reply."},
        {"cutchunk", false, "Connection closed inside a chunked reply."},
    };
    for (const ScriptedCase& c : cases) {
        const Settings s = Account(Url("VELLAMONT_TEST_SCRIPTED_PORT", std::string("/") + c.scenario), "t", "h", true);
        PutSettings(s);
        try {
            const std::string body = PostServiceForm(kPollSuffix, PollForm(s));
            EXPECT_TRUE(c.ok) << c.scenario << " succeeded";
            if (c.ok) {
                EXPECT_EQ(body, c.bodyOrMessage) << c.scenario;
            }
        } catch (const PlatformError& e) {
            EXPECT_FALSE(c.ok) << c.scenario << " failed with " << e.what();
            if (!c.ok) {
                EXPECT_EQ(std::string(e.what()), c.bodyOrMessage) << c.scenario;
            }
        }
    }
}

TEST_F(ServicePeerScripted, ResetByThePeerIsSocketError10054) {
    PutSettings(Account(Url("VELLAMONT_TEST_SCRIPTED_PORT", "/reset"), "t", "h", false));
    EXPECT_EQ(QueryService(), kExchangeFailed);
    const std::string error = GetPollOutcome().LastError;
    if (!Env("VELLAMONT_TEST_UNDER_WINE").empty() && error == "Connection Closed Gracefully.") {
        // wine 8 turns a pending reset into an orderly end of the stream
        // before recv() sees it; real Windows reports WSAECONNRESET.
        return;
    }
    EXPECT_EQ(error, "Socket Error # 10054\r\nConnection reset by peer.");
}

TEST_F(ServicePeerScripted, PollParsesChunkedAndBinaryRepliesAndAn204) {
    PutSettings(Account(Url("VELLAMONT_TEST_SCRIPTED_PORT", "/chunked"), "t", "h", true));
    EXPECT_EQ(QueryService(), 6);
    EXPECT_EQ(GetPollOutcome().NearText, kDot + "dnes");
    EXPECT_EQ(GetPollOutcome().NextText, kDot + "z\xEDtra");

    PutSettings(Account(Url("VELLAMONT_TEST_SCRIPTED_PORT", "/binary"), "t", "h", true));
    EXPECT_EQ(QueryService(), 4);
    std::string high;
    for (int i = 0x21; i < 256; ++i) high += static_cast<char>(i);
    EXPECT_EQ(GetPollOutcome().NearText, kDot + high);
    EXPECT_EQ(GetPollOutcome().NextText, kDot + "\xB7\x8A");

    PutSettings(Account(Url("VELLAMONT_TEST_SCRIPTED_PORT", "/nocontent"), "t", "h", true));
    EXPECT_EQ(QueryService(), kNoFrame);
    EXPECT_EQ(GetPollOutcome().NearText, "");
}

TEST_F(ServicePeerScripted, ReplyThatNeverEndsTimesOutAndFreesTheGuard) {
    SetExchangeTimeouts(5000, 1000);
    PutSettings(Account(Url("VELLAMONT_TEST_SCRIPTED_PORT", "/hang"), "t", "h", false));
    EXPECT_EQ(QueryService(), kExchangeFailed);
    EXPECT_EQ(GetPollOutcome().LastError, "Read timed out.");
    PutSettings(Account(Url("VELLAMONT_TEST_SCRIPTED_PORT", "/continue"), "t", "h", false));
    EXPECT_EQ(QueryService(), 5);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// 1-byte chunks: about six bytes of framing per byte of the member, some
// 3.5 MB in all, far past the head's 1 MiB that the framing was once counted
// against.
TEST_F(ServicePeerScripted, BackupOfA2MiBDumpsGzipMemberIn1ByteChunksArrivesWhole) {
    const Settings plain = Account(Url("VELLAMONT_TEST_SCRIPTED_PORT", "/bigdump"), "admin", "heslo", false);
    const Settings chunked = Account(Url("VELLAMONT_TEST_SCRIPTED_PORT", "/bigdump-chunked"), "admin", "heslo", false);
    MemoryStream plainStream;
    PostServiceForm(plain, kBackupSuffix, BackupForm(plain), plainStream);
    MemoryStream chunkedStream;
    PostServiceForm(chunked, kBackupSuffix, BackupForm(chunked), chunkedStream);
    EXPECT_GT(chunkedStream.Size(), 350u * 1024);
    EXPECT_EQ(chunkedStream.Size(), plainStream.Size());
    EXPECT_TRUE(chunkedStream.Bytes() == plainStream.Bytes());
    EXPECT_EQ(Gunzip(chunkedStream.Bytes()).size(), 2u * 1024 * 1024);
}

// The reply never ends and never pauses: without a bound the text grew until
// memory ran out, and no time-out ever fired.
TEST_F(ServicePeerScripted, PollReplyThatStreamsWithoutEndIsRefusedWithMemoryFlat) {
    PutSettings(Account(Url("VELLAMONT_TEST_SCRIPTED_PORT", "/endless"), "t", "h", false));
    const size_t peakBefore = PeakMemoryBytes();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(QueryService(), kExchangeFailed);
    const double seconds = SecondsSince(start);
    const size_t peakAfter = PeakMemoryBytes();
    EXPECT_EQ(GetPollOutcome().LastError, "The reply is too large.");
    std::cout << "endless poll reply refused after " << seconds << " s; peak memory " << peakBefore / 1024
              << " KiB before, " << peakAfter / 1024 << " KiB after" << std::endl;
    RecordProperty("PeakMemoryGrowthKiB", std::to_string((peakAfter - peakBefore) / 1024));
    // The body is held up to its 1 MiB bound (a string that doubles as it
    // grows): a few MiB at most, however long the server goes on.
    EXPECT_LT(peakAfter - peakBefore, size_t{32} * 1024 * 1024);
    PutSettings(Account(Url("VELLAMONT_TEST_SCRIPTED_PORT", "/continue"), "t", "h", false));
    EXPECT_EQ(QueryService(), 5);
}

// A byte every quarter second keeps the silence limit from ever firing; the
// poll's overall deadline (shortened here to 1 s) ends it, while a backup of
// the same reply, which has no overall limit, takes it whole.
TEST_F(ServicePeerScripted, PollDeadlineEndsATrickleThatABackupTakesWhole) {
    SetExchangeTimeouts(5000, 2000, 1000);
    const Settings s = Account(Url("VELLAMONT_TEST_SCRIPTED_PORT", "/tricklefast"), "t", "h", false);
    PutSettings(s);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(QueryService(), kExchangeFailed);
    std::cout << "trickling poll cut after " << SecondsSince(start) << " s (deadline 1 s)" << std::endl;
    EXPECT_EQ(GetPollOutcome().LastError, "The reply took too long.");
    MemoryStream stream;
    PostServiceForm(s, kBackupSuffix, BackupForm(s), stream);
    EXPECT_EQ(stream.Bytes(), "012345678901");
    PutSettings(Account(Url("VELLAMONT_TEST_SCRIPTED_PORT", "/continue"), "t", "h", false));
    EXPECT_EQ(QueryService(), 5);
}

[[noreturn]] void ThrowBadAlloc() { throw std::bad_alloc(); }

// A failure that is not the platform's kind passes QueryService by, as it
// always has; the tray's poll turns it into -2 with its message instead of
// swallowing it and leaving the tray stale.
TEST_F(ServicePeerScripted, BadAllocInsideTheExchangeEndsAsMinusTwoWithItsMessage) {
    PutSettings(Account(Url("VELLAMONT_TEST_SCRIPTED_PORT", "/continue"), "t", "h", false));
    ASSERT_EQ(QueryService(), 5);
    SetReplyPieceHook(&ThrowBadAlloc);
    StoreLastError("before");
    EXPECT_THROW(QueryService(), std::bad_alloc);
    EXPECT_EQ(GetPollOutcome().LastError, "before");
    EXPECT_EQ(QueryServiceCatchingAll(), kExchangeFailed);
    SetReplyPieceHook(nullptr);
    EXPECT_EQ(GetPollOutcome().LastResult, kExchangeFailed);
    EXPECT_EQ(GetPollOutcome().LastError, "Out of memory.");
    EXPECT_TRUE(TakeBusy());
    ReleaseBusy();
    EXPECT_EQ(QueryServiceCatchingAll(), 5);
    EXPECT_EQ(GetPollOutcome().LastResult, 5);
}

TEST_F(ServicePeerScripted, ConnectThatNeverCompletesEndsInTimedOut) {
    SetExchangeTimeouts(1000, 5000);
    PutSettings(Account(Url("VELLAMONT_TEST_FULL_PORT"), "t", "h", false));
    EXPECT_EQ(QueryService(), kExchangeFailed);
    EXPECT_EQ(GetPollOutcome().LastError, "Socket Error # 10060\r\nConnection timed out.");
    EXPECT_TRUE(TakeBusy());
    ReleaseBusy();
}

TEST_F(ServicePeerScripted, UnresolvableHostGivesHostNotFound) {
    PutSettings(Account("http://nonexistent.invalid", "t", "h", false));
    EXPECT_EQ(QueryService(), kExchangeFailed);
    EXPECT_EQ(GetPollOutcome().LastError, "Socket Error # 11001\r\nHost not found.");
}

// ---- HTTPS: nginx in front of the stand-in, Squid, the TLS failure server ----

class ServicePeerTls : public ServicePeer {
protected:
    void SetUp() override {
        ServicePeer::SetUp();
        if (IsSkipped()) return;
        if (Env("VELLAMONT_TEST_HTTPS_PORT").empty()) GTEST_SKIP() << "HTTPS peers not running";
        if (!Env("VELLAMONT_TEST_UNDER_WINE").empty() && Env("VELLAMONT_TEST_WINE_TRUSTS_ROOT").empty())
            GTEST_SKIP() << "wine trusts the test root only in the mount namespace run_with_peers.sh makes as root";
    }
    static std::string HttpsUrl(const char* portVariable, const std::string& path = "",
                                const std::string& host = "localhost") {
        return "https://" + host + ":" + Env(portVariable) + path;
    }
    static Settings ThroughSquid(Settings s, const std::string& user, const std::string& password) {
        s = ThroughProxy(std::move(s), user, password);
        s.ProxyPort = Env("VELLAMONT_TEST_SQUID_PORT");
        return s;
    }
};

TEST_F(ServicePeerTls, PollThroughNginxReadsTheDayCountByNameAndByAddress) {
    PutSettings(Account(HttpsUrl("VELLAMONT_TEST_HTTPS_PORT"), "tester", "heslo", false));
    EXPECT_EQ(QueryService(), 3);
    EXPECT_EQ(GetPollOutcome().LastError, "");
    // Wine's certificate policy matches DNS names only, Windows and OpenSSL
    // also the certificate's IP addresses.
    if (!Env("VELLAMONT_TEST_UNDER_WINE").empty()) return;
    PutSettings(Account(HttpsUrl("VELLAMONT_TEST_HTTPS_PORT", "", "127.0.0.1"), "dnes", "heslo", true));
    EXPECT_EQ(QueryService(), 0);
    EXPECT_EQ(GetPollOutcome().NextText, kDot + "Porada");
}

TEST_F(ServicePeerTls, PhpReceivesTheSameFormOverTls) {
    const std::string user = "Dvo\xF8\xE1k";    // Dvořák
    const std::string password = "\x9Elu\x9D";  // žluť
    const Settings s = Account(HttpsUrl("VELLAMONT_TEST_HTTPS_PORT"), user, password, true);
    const std::string reply = PostServiceForm(s, kPollSuffix, PollForm(s));
    EXPECT_EQ(reply.substr(0, reply.find('\n')), "received nam=" + Hex(user) + " pas=" +
                                                     Hex(PasswordDigest(password)) + " zob=31 neco=580d0a fields=4");
}

// A dump of the given MiB through nginx (and Squid's tunnel when asked): the
// gzip member inflates whole, its CRC and length as the trailer says, and each
// MiB block carries its number.
void ExpectWholeDump(const Settings& s, int mebibytes) {
    MemoryStream stream;
    const auto start = std::chrono::steady_clock::now();
    PostServiceForm(s, kBackupSuffix, BackupForm(s), stream);
    std::cout << mebibytes << " MiB dump over HTTPS" << (s.ProxyOn ? " through Squid" : "") << ": "
              << stream.Size() << " bytes in " << SecondsSince(start) << " s" << std::endl;
    const std::string member = stream.Bytes();
    z_stream z{};
    ASSERT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data()));
    z.avail_in = static_cast<uInt>(member.size());
    std::string block(1048576 + 12, '\0');
    uint64_t total = 0;
    int r = Z_OK;
    int wrongHeaders = 0;
    while (r == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(&block[0]);
        z.avail_out = static_cast<uInt>(block.size());
        r = inflate(&z, Z_FINISH);
        if (r == Z_BUF_ERROR && z.avail_out == 0) r = Z_OK;
        const size_t produced = block.size() - z.avail_out;
        if (produced == block.size()) {
            char header[16];
            std::snprintf(header, sizeof header, "-- %08d\n", static_cast<int>(total / block.size()));
            if (block.compare(0, 12, header) != 0) ++wrongHeaders;
        }
        total += produced;
    }
    inflateEnd(&z);
    EXPECT_EQ(r, Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u);
    EXPECT_EQ(total, uint64_t(mebibytes) * (1048576 + 12));
    EXPECT_EQ(wrongHeaders, 0);
}

TEST_F(ServicePeerTls, BackupOfTwoMebibytesArrivesWholeDirectAndThroughSquid) {
    const Settings direct = Account(HttpsUrl("VELLAMONT_TEST_HTTPS_PORT", "/db_zaloha.php/size/2"), "admin", "heslo", false);
    ExpectWholeDump(direct, 2);
    ExpectWholeDump(ThroughSquid(direct, Env("VELLAMONT_TEST_PROXY_USER"), Env("VELLAMONT_TEST_PROXY_PASSWORD")), 2);
}

// The 256 MiB dump over HTTPS is one whole automatic backup in the backup
// peer run (backup_run_test.cpp), its archive read by three readers.

TEST_F(ServicePeerTls, PollThroughSquidUsesConnectAndItsRefusalEndsAsTheStatusLine) {
    const Settings good = ThroughSquid(Account(HttpsUrl("VELLAMONT_TEST_HTTPS_PORT"), "tester", "heslo", false),
                                       Env("VELLAMONT_TEST_PROXY_USER"), Env("VELLAMONT_TEST_PROXY_PASSWORD"));
    PutSettings(good);
    EXPECT_EQ(QueryService(), 3);
    PutSettings(ThroughSquid(Account(HttpsUrl("VELLAMONT_TEST_HTTPS_PORT"), "tester", "heslo", false),
                             Env("VELLAMONT_TEST_PROXY_USER"), "wrong"));
    EXPECT_EQ(QueryService(), kExchangeFailed);
    EXPECT_EQ(GetPollOutcome().LastError, "HTTP/1.1 407 Proxy Authentication Required");
}

// Each refused server gets its own message naming the host, and not one byte
// of the request: the form with the digest never leaves before the check.
TEST_F(ServicePeerTls, RefusedServersGetTheirOwnMessageAndNoRequestByte) {
    const struct {
        const char* portVariable;
        TlsFailure kind;
        std::string detail;
    } cases[] = {
        {"VELLAMONT_TEST_TLS_UNTRUSTED_PORT", TlsFailure::Untrusted, ""},
        {"VELLAMONT_TEST_TLS_WRONGNAME_PORT", TlsFailure::WrongName, ""},
        {"VELLAMONT_TEST_TLS_EXPIRED_PORT", TlsFailure::Expired, ""},
        {"VELLAMONT_TEST_TLS_NOTLS_PORT", TlsFailure::Handshake, kTxtTlsNotTls},
    };
    // The operator's log gets each refused certificate once, however many
    // polls meet it; a server that speaks no TLS refused no certificate.
    const std::string logFolder = TempFolder() + kPathDelimiter + "vm-tls-log-" + std::to_string(std::rand());
    SetLogFolder(logFolder);
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            PutSettings(Account(HttpsUrl(c.portVariable), "tester", "heslo", false));
            EXPECT_EQ(QueryService(), kExchangeFailed) << c.portVariable;
            EXPECT_EQ(GetPollOutcome().LastError, TlsFailureMessage(c.kind, "localhost", c.detail)) << c.portVariable;
        }
    }
    SetLogFolder("");
    std::string log;
    {
        std::ifstream in(logFolder + kPathDelimiter + kLogFileName, std::ios::binary);
        log.assign(std::istreambuf_iterator<char>(in), {});
    }
    for (const auto& c : cases) {
        const std::string line = "Certificate refused: " + Cp1250ToUtf8(TlsFailureMessage(c.kind, "localhost", c.detail));
        size_t count = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
        EXPECT_EQ(count, c.kind == TlsFailure::Handshake ? 0u : 1u) << c.portVariable << "\n" << log;
    }
    std::error_code ignored;
    std::filesystem::remove_all(logFolder, ignored);
    EXPECT_EQ(testing::TlsPeerReceivedCounts(), "untrusted 0\nwrongname 0\nexpired 0\nnotls 0\ncut 0\nclean 0\n");
}

// A reply read up to the close is whole only if the server said so with
// close_notify; a bare close there is a cut, not the end of the body.
TEST_F(ServicePeerTls, BodyUpToTheCloseNeedsCloseNotify) {
    const Settings clean = Account(HttpsUrl("VELLAMONT_TEST_TLS_CLEAN_PORT"), "t", "h", false);
    EXPECT_EQ(PostServiceForm(clean, kPollSuffix, PollForm(clean)), "abc");
    const Settings cut = Account(HttpsUrl("VELLAMONT_TEST_TLS_CUT_PORT"), "t", "h", false);
    try {
        PostServiceForm(cut, kPollSuffix, PollForm(cut));
        ADD_FAILURE() << "a cut reply was taken as whole";
    } catch (const SecureChannelError& e) {
        EXPECT_EQ(e.Kind(), TlsFailure::Cut);
        EXPECT_EQ(std::string(e.what()), TlsFailureMessage(TlsFailure::Cut, "localhost", ""));
    }
}

// ---- The real poll deadline (about two minutes; a ctest entry of its own) ----

class SlowServicePeer : public ServicePeer {};

// One byte every 10 s: never 60 s of silence, so only the poll's overall
// deadline of 120 s ends the exchange and frees the guard.
TEST_F(SlowServicePeer, PollOfAServerSendingAByteEvery10sIsCutAt120s) {
    SetExchangeTimeouts(kDefaultConnectTimeoutMs, kDefaultReadTimeoutMs, kDefaultPollDeadlineMs);
    PutSettings(Account(Url("VELLAMONT_TEST_SCRIPTED_PORT", "/trickle"), "t", "h", false));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(QueryService(), kExchangeFailed);
    const double seconds = SecondsSince(start);
    std::cout << "poll of a server sending a byte every 10 s ended after " << seconds << " s" << std::endl;
    EXPECT_EQ(GetPollOutcome().LastError, "The reply took too long.");
    // Not cut by anything sooner (the silence limit) nor much later.
    EXPECT_GE(seconds, 119.0);
    EXPECT_LT(seconds, 180.0);
    PutSettings(Account(Url("VELLAMONT_TEST_SCRIPTED_PORT", "/continue"), "t", "h", false));
    EXPECT_EQ(QueryService(), 5);
}

}  // namespace
}  // namespace vellamont
