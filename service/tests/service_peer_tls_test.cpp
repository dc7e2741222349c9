// The exchange over HTTPS: nginx in front of the stand-in, Squid, and the TLS
// failure server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "common/cp1250.h"
#include "common/stream.h"
#include "log/operator_log.h"
#include "platform/files.h"
#include "platform/tls.h"
#include "resources/texts.h"
#include "service/md5.h"
#include "service/service_query.h"
#include "service/tests/service_peer.h"
#include "testing/peers/tls_peer_counts.h"
#include "testing/test_files.h"
#include "service/tls_wording.h"

namespace vellamont {
namespace {

using namespace peer_test;

// How often the test server's two revocation addresses were asked.
std::string RevocationFetches() {
    TcpConnection control;
    control.Connect("127.0.0.1", static_cast<uint16_t>(std::stoi(Env("VELLAMONT_TEST_TLS_CRLCONTROL_PORT"))), 5000);
    std::string text;
    char buffer[256];
    for (size_t got; (got = control.Receive(buffer, sizeof buffer, 5000)) > 0;) text.append(buffer, got);
    for (char& c : text) if (c == '\n') c = ' ';
    return text;
}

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
    static ServiceAccess ThroughSquid(ServiceAccess s, const std::string& user, const std::string& password) {
        s = ThroughProxy(std::move(s), user, password);
        s.ProxyPort = Env("VELLAMONT_TEST_SQUID_PORT");
        return s;
    }
};

TEST_F(ServicePeerTls, PollThroughNginxReadsTheDayCountByNameAndByAddress) {
    PutAccess(Account(HttpsUrl("VELLAMONT_TEST_HTTPS_PORT"), "tester", "heslo", false));
    EXPECT_EQ(QueryService(access_), 3);
    EXPECT_EQ(GetPollOutcome().LastError, "");
    // An address is matched against the certificate's iPAddress names (by
    // the program itself under SChannel, whose policy does not everywhere).
    PutAccess(Account(HttpsUrl("VELLAMONT_TEST_HTTPS_PORT", "", "127.0.0.1"), "dnes", "heslo", true));
    EXPECT_EQ(QueryService(access_), 0);
    EXPECT_EQ(GetPollOutcome().NextText, kDot + "Porada");
    // A certificate that names no address is for another name.
    PutAccess(Account(HttpsUrl("VELLAMONT_TEST_TLS_WRONGNAME_PORT", "", "127.0.0.1"), "tester", "heslo", false));
    EXPECT_EQ(QueryService(access_), kExchangeFailed);
    EXPECT_EQ(GetPollOutcome().LastError, TlsFailureMessage(TlsFailure::WrongName, "127.0.0.1", ""));
}

// nginx (OpenSSL) sends TLS 1.3 session tickets after the handshake: they are
// taken as they come, between the reply's records, and the reply is whole.
TEST_F(ServicePeerTls, SessionTicketsAfterTheHandshakeAreTaken) {
    TcpConnection connection;
    connection.Connect("127.0.0.1", static_cast<uint16_t>(std::stoi(Env("VELLAMONT_TEST_HTTPS_PORT"))), 10000);
    TlsSession session;
    session.Handshake(connection, "localhost", [] { return 10000; });
    const std::string request = "GET /nothing-here HTTP/1.0\r\nHost: localhost\r\n\r\n";
    session.SendAll(request.data(), request.size());
    std::string reply;
    char buffer[4096];
    for (size_t got; (got = session.Receive(buffer, sizeof buffer, 10000)) > 0;) reply.append(buffer, got);
    std::cout << "nginx: " << session.Protocol() << ", " << session.PostHandshakeMessages()
              << " handshake messages after the handshake" << std::endl;
    EXPECT_EQ(reply.compare(0, 9, "HTTP/1.1 "), 0) << reply;
    EXPECT_NE(reply.find("\r\n\r\n"), std::string::npos) << reply;
    // Wine's SChannel takes tickets inside GnuTLS and reports none; OpenSSL
    // shows each.
    if (!Env("VELLAMONT_TEST_UNDER_WINE").empty()) return;
    EXPECT_EQ(session.Protocol(), "TLS 1.3");
    EXPECT_GE(session.PostHandshakeMessages(), 1u);
}

TEST_F(ServicePeerTls, PhpReceivesTheSameFormOverTls) {
    const std::string user = "Dvo\xF8\xE1k";    // Dvořák
    const std::string password = "\x9Elu\x9D";  // žluť
    const ServiceAccess s = Account(HttpsUrl("VELLAMONT_TEST_HTTPS_PORT"), user, password, true);
    const std::string reply = PostServiceForm(s, kPollSuffix, PollForm(s));
    EXPECT_EQ(reply.substr(0, reply.find('\n')), "received nam=" + ToHex(user) + " pas=" +
                                                     ToHex(PasswordDigest(password)) + " zob=31 neco=580d0a fields=4");
}

// A dump of the given MiB through nginx (and Squid's tunnel when asked): the
// gzip member inflates whole, its CRC and length as the trailer says, and each
// MiB block carries its number.
void ExpectWholeDump(const ServiceAccess& s, int mebibytes) {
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
    const ServiceAccess direct = Account(HttpsUrl("VELLAMONT_TEST_HTTPS_PORT", "/db_zaloha.php/size/2"), "admin", "heslo", false);
    ExpectWholeDump(direct, 2);
    ExpectWholeDump(ThroughSquid(direct, Env("VELLAMONT_TEST_PROXY_USER"), Env("VELLAMONT_TEST_PROXY_PASSWORD")), 2);
}

// The 256 MiB dump over HTTPS is one whole automatic backup in the backup
// peer run (backup_run_test.cpp), its archive read by three readers.

TEST_F(ServicePeerTls, PollThroughSquidUsesConnectAndItsRefusalEndsAsTheStatusLine) {
    const ServiceAccess good = ThroughSquid(Account(HttpsUrl("VELLAMONT_TEST_HTTPS_PORT"), "tester", "heslo", false),
                                       Env("VELLAMONT_TEST_PROXY_USER"), Env("VELLAMONT_TEST_PROXY_PASSWORD"));
    PutAccess(good);
    EXPECT_EQ(QueryService(access_), 3);
    PutAccess(ThroughSquid(Account(HttpsUrl("VELLAMONT_TEST_HTTPS_PORT"), "tester", "heslo", false),
                             Env("VELLAMONT_TEST_PROXY_USER"), "wrong"));
    EXPECT_EQ(QueryService(access_), kExchangeFailed);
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
    // A folder of this run alone: the suites of other builds run this test
    // at the same time, and std::rand's first number is the same in each.
    const std::string logFolder = TempFolder() + kPathDelimiter + "vm-tls-log-" + std::to_string(std::random_device{}());
    SetLogFolder(logFolder);
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            PutAccess(Account(HttpsUrl(c.portVariable), "tester", "heslo", false));
            EXPECT_EQ(QueryService(access_), kExchangeFailed) << c.portVariable;
            EXPECT_EQ(GetPollOutcome().LastError, TlsFailureMessage(c.kind, "localhost", c.detail)) << c.portVariable;
        }
    }
    SetLogFolder("");
    const std::string log = test_support::ReadFileBytes(logFolder + kPathDelimiter + kLogFileName);
    for (const auto& c : cases) {
        const std::string line = "Certificate refused: " + Cp1250ToUtf8(TlsFailureMessage(c.kind, "localhost", c.detail));
        size_t count = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
        EXPECT_EQ(count, c.kind == TlsFailure::Handshake ? 0u : 1u) << c.portVariable << "\n" << log;
    }
    std::error_code ignored;
    std::filesystem::remove_all(logFolder, ignored);
    EXPECT_EQ(test_support::TlsPeerReceivedCounts(), test_support::kRefusedPeersReceivedNothing);
}

// A server that asks for a client certificate (optionally) gets none and
// the exchange goes on.
TEST_F(ServicePeerTls, ServerAskingForAClientCertificateGetsNoneAndAnswers) {
    const ServiceAccess asking = Account(HttpsUrl("VELLAMONT_TEST_TLS_ASKCERT_PORT"), "t", "h", false);
    EXPECT_EQ(PostServiceForm(asking, kPollSuffix, PollForm(asking)), "abc");
}

// A TLS 1.2 server that asks to renegotiate in the middle of the exchange
// is refused: OpenSSL declines with an alert and reads on (the server's
// certificate stays the one checked), SChannel ends the exchange.
TEST_F(ServicePeerTls, RenegotiationIsRefused) {
    const ServiceAccess asking = Account(HttpsUrl("VELLAMONT_TEST_TLS_RENEG_PORT"), "t", "h", false);
    if (Env("VELLAMONT_TEST_UNDER_WINE").empty()) {
        EXPECT_EQ(PostServiceForm(asking, kPollSuffix, PollForm(asking)), "abc");
        return;
    }
    try {
        PostServiceForm(asking, kPollSuffix, PollForm(asking));
        ADD_FAILURE() << "a renegotiation was taken";
    } catch (const SecureChannelError& e) {
        EXPECT_EQ(e.Kind(), TlsFailure::Protocol);
        EXPECT_EQ(std::string(e.what()), TlsFailureMessage(TlsFailure::Protocol, "localhost", "renegotiation"));
    }
}

// Exchanges with a server whose revocation list never comes leave at most
// one chain check behind, waiting on the silent address: the next handshakes
// with that server check revocation from what the system has at hand
// meanwhile, and another server's revoked certificate is still refused.
TEST_F(ServicePeerTls, ASilentRevocationAddressLeavesAtMostOneCheckBehind) {
    const ServiceAccess silent = Account(HttpsUrl("VELLAMONT_TEST_TLS_CRLSILENT_PORT"), "t", "h", false);
    for (int exchange = 1; exchange <= 3; ++exchange) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(PostServiceForm(silent, kPollSuffix, PollForm(silent)), "abc");
        std::cout << "exchange " << exchange << " with the revocation list silent: " << SecondsSince(start)
                  << " s, chain checks in the background: " << TlsChainChecksInBackground() << std::endl;
        EXPECT_LE(TlsChainChecksInBackground(), 1);
    }
}

// A certificate its root has revoked is refused with its own message; one
// whose revocation list never comes passes (soft-fail), within the poll's
// time. The native build does not check revocation (OpenSSL's default).
TEST_F(ServicePeerTls, RevokedCertificateIsRefusedAndUncheckableRevocationPasses) {
    const ServiceAccess silent = Account(HttpsUrl("VELLAMONT_TEST_TLS_CRLSILENT_PORT"), "t", "h", false);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PostServiceForm(silent, kPollSuffix, PollForm(silent)), "abc");
    std::cout << "revocation list not answering: the reply after " << SecondsSince(start) << " s" << std::endl;
    const ServiceAccess revoked = Account(HttpsUrl("VELLAMONT_TEST_TLS_REVOKED_PORT"), "t", "h", false);
    if (Env("VELLAMONT_TEST_UNDER_WINE").empty()) {
        EXPECT_EQ(PostServiceForm(revoked, kPollSuffix, PollForm(revoked)), "abc");
        return;
    }
    start = std::chrono::steady_clock::now();
    try {
        PostServiceForm(revoked, kPollSuffix, PollForm(revoked));
        ADD_FAILURE() << "a revoked certificate was taken";
    } catch (const SecureChannelError& e) {
        EXPECT_EQ(e.Kind(), TlsFailure::Revoked);
        EXPECT_EQ(std::string(e.what()), TlsFailureMessage(TlsFailure::Revoked, "localhost", ""));
    }
    std::cout << "revoked: refused after " << SecondsSince(start) << " s; revocation fetches: "
              << RevocationFetches() << std::endl;
}

// A reply read up to the close is whole only if the server said so with
// close_notify; a bare close there is a cut, not the end of the body.
TEST_F(ServicePeerTls, BodyUpToTheCloseNeedsCloseNotify) {
    const ServiceAccess clean = Account(HttpsUrl("VELLAMONT_TEST_TLS_CLEAN_PORT"), "t", "h", false);
    EXPECT_EQ(PostServiceForm(clean, kPollSuffix, PollForm(clean)), "abc");
    const ServiceAccess cut = Account(HttpsUrl("VELLAMONT_TEST_TLS_CUT_PORT"), "t", "h", false);
    try {
        PostServiceForm(cut, kPollSuffix, PollForm(cut));
        ADD_FAILURE() << "a cut reply was taken as whole";
    } catch (const SecureChannelError& e) {
        EXPECT_EQ(e.Kind(), TlsFailure::Cut);
        EXPECT_EQ(std::string(e.what()), TlsFailureMessage(TlsFailure::Cut, "localhost", ""));
    }
}

// An empty application record is data like any other: a cut after it is
// still a cut. (Under wine an empty last record stands for close_notify, as
// wine's SChannel reports it so.)
TEST_F(ServicePeerTls, CutAfterAnEmptyRecordIsACut) {
    if (!Env("VELLAMONT_TEST_UNDER_WINE").empty()) GTEST_SKIP() << "wine reports close_notify as an empty record";
    const ServiceAccess cut = Account(HttpsUrl("VELLAMONT_TEST_TLS_EMPTYCUT_PORT"), "t", "h", false);
    try {
        PostServiceForm(cut, kPollSuffix, PollForm(cut));
        ADD_FAILURE() << "a reply cut after an empty record was taken as whole";
    } catch (const SecureChannelError& e) {
        EXPECT_EQ(e.Kind(), TlsFailure::Cut);
    }
}

// Windows XP and Vista offer TLS 1.0 alone, which nginx no longer takes: the
// poll fails at once with the words README promises. Runs under wine told to
// be XP (service_peer_old_windows_tls_tests).
class OldWindowsPeerTls : public ServicePeerTls {
protected:
    void SetUp() override {
        ServicePeerTls::SetUp();
        if (IsSkipped()) return;
        if (Env("VELLAMONT_TEST_OLD_WINDOWS").empty()) GTEST_SKIP() << "needs wine set to Windows XP";
    }
};

TEST_F(OldWindowsPeerTls, Tls12ServerMeansNoCommonVersion) {
    PutAccess(Account(HttpsUrl("VELLAMONT_TEST_HTTPS_PORT"), "tester", "heslo", false));
    EXPECT_EQ(QueryService(access_), kExchangeFailed);
    EXPECT_EQ(GetPollOutcome().LastError,
              TlsFailureMessage(TlsFailure::Handshake, "localhost", kTxtTlsNoCommonVersion));
}

}  // namespace
}  // namespace vellamont
