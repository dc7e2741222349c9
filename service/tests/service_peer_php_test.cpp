// The exchange against the PHP stand-in service: polls, the forms as PHP
// parses them, backups, a stopped and a stalled service.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/stream.h"
#include "service/exchange_guard.h"
#include "service/md5.h"
#include "service/service_query.h"
#include "service/tests/service_peer.h"

namespace vellamont {
namespace {

using namespace peer_test;

using ServicePeerPhp = ServicePeer;

TEST_F(ServicePeerPhp, PollReadsTheDayCountOfTheAccount) {
    PutAccess(Account(Url("VELLAMONT_TEST_PHP_PORT"), "tester", "heslo", false));
    EXPECT_EQ(QueryService(access_), 3);
    const PollOutcome o = GetPollOutcome();
    EXPECT_EQ(o.LastResult, 3);
    EXPECT_EQ(o.NearText, "");
    EXPECT_EQ(o.NextText, "");
    EXPECT_EQ(o.LastError, "");
}

TEST_F(ServicePeerPhp, PhpParserReceivesNamPasZobAndNecoByteForByte) {
    const std::string user = "Dvo\xF8\xE1k";       // Dvořák
    const std::string password = "\x9Elu\x9D";     // žluť
    const ServiceAccess s = Account(Url("VELLAMONT_TEST_PHP_PORT"), user, password, true);
    PutAccess(s);
    const std::string reply = PostServiceForm(access_, kPollSuffix, PollForm(s));
    // The CR LF before the closing delimiter line belongs to the last value as
    // a MIME parser reads the body, so PHP sees neco as "X" CR LF.
    EXPECT_EQ(reply.substr(0, reply.find('\n')), "received nam=" + ToHex(user) + " pas=" +
                                                     ToHex(PasswordDigest(password)) + " zob=31 neco=580d0a fields=4");
    EXPECT_EQ(QueryService(access_), 7);
}

TEST_F(ServicePeerPhp, ReminderTodayBringsBothTextsWhenUnlocked) {
    PutAccess(Account(Url("VELLAMONT_TEST_PHP_PORT"), "dnes", "heslo", true));
    EXPECT_EQ(QueryService(access_), 0);
    const PollOutcome o = GetPollOutcome();
    EXPECT_EQ(o.NearText, kDot + "Zaplatit n\xE1jem\r\n" + kDot + "Odeslat hl\xE1\x9A" "en\xED");
    EXPECT_EQ(o.NextText, kDot + "Porada");
}

TEST_F(ServicePeerPhp, LockedTextsAreNeitherAskedForNorKept) {
    PutAccess(Account(Url("VELLAMONT_TEST_PHP_PORT"), "dnes", "heslo", true));
    ASSERT_EQ(QueryService(access_), 0);
    PutAccess(Account(Url("VELLAMONT_TEST_PHP_PORT"), "dnes", "heslo", false));
    EXPECT_EQ(QueryService(access_), 0);
    EXPECT_EQ(GetPollOutcome().NearText, "");
    EXPECT_EQ(GetPollOutcome().NextText, "");
}

TEST_F(ServicePeerPhp, EmptyNumberBeforeTheTextsMeansNoReminder) {
    PutAccess(Account(Url("VELLAMONT_TEST_PHP_PORT"), "nikdo", "heslo", true));
    EXPECT_EQ(QueryService(access_), kNoReminder);
}

TEST_F(ServicePeerPhp, WrongPasswordEndsAsTheStatusLine) {
    PutAccess(Account(Url("VELLAMONT_TEST_PHP_PORT"), "tester", "spatne", false));
    EXPECT_EQ(QueryService(access_), kExchangeFailed);
    EXPECT_EQ(GetPollOutcome().LastError, "HTTP/1.0 403 Forbidden");
}

TEST_F(ServicePeerPhp, ServiceUrlEndingInSlashStillReachesTheService) {
    // PHP's server maps the doubled slash onto the same script.
    PutAccess(Account(Url("VELLAMONT_TEST_PHP_PORT", "/"), "tester", "heslo", false));
    EXPECT_EQ(QueryService(access_), 3);
}

TEST_F(ServicePeerPhp, BackupFormBringsTheGzipDumpAfterTheStreamPosition) {
    const ServiceAccess s = Account(Url("VELLAMONT_TEST_PHP_PORT"), "admin", "heslo", false);
    PutAccess(s);
    MemoryStream stream;
    stream.WriteText("keep");
    PostServiceForm(access_, kBackupSuffix, BackupForm(s), stream);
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
    const ServiceAccess plain = Account(Url("VELLAMONT_TEST_PHP_PORT"), "admin", "heslo", false);
    const ServiceAccess chunked = Account(Url("VELLAMONT_TEST_PHP_PORT", "/db_zaloha.php/chunked"), "admin", "heslo", false);
    MemoryStream plainStream;
    PostServiceForm(plain, kBackupSuffix, BackupForm(plain), plainStream);
    MemoryStream chunkedStream;
    PostServiceForm(chunked, kBackupSuffix, BackupForm(chunked), chunkedStream);
    ASSERT_GT(plainStream.Size(), 1000u);
    EXPECT_TRUE(chunkedStream.Bytes() == plainStream.Bytes());
    EXPECT_EQ(Gunzip(chunkedStream.Bytes()).rfind("-- Vellamont test database dump\n", 0), 0u);
}

// PHP compressing its output puts a content coding over the replies (the
// stand-in's addresses ".../gzip" and ".../deflate"): the poll parses, and the
// backup receives, what is inside it. "br" we cannot undo: the exchange
// fails with its name and the poll shows the red "E" with it.
TEST_F(ServicePeerPhp, RepliesInAContentCodingAreReadThroughItOrRefusedByName) {
    const ServiceAccess plain = Account(Url("VELLAMONT_TEST_PHP_PORT"), "admin", "heslo", false);
    MemoryStream plainStream;
    PostServiceForm(plain, kBackupSuffix, BackupForm(plain), plainStream);
    for (const std::string coding : {"gzip", "deflate"}) {
        SCOPED_TRACE(coding);
        const ServiceAccess coded = Account(Url("VELLAMONT_TEST_PHP_PORT", "/" + coding), "admin", "heslo", false);
        PutAccess(coded);
        EXPECT_EQ(QueryService(access_), 12);
        MemoryStream codedStream;
        PostServiceForm(coded, kBackupSuffix, BackupForm(coded), codedStream);
        EXPECT_TRUE(codedStream.Bytes() == plainStream.Bytes()) << "the backup did not receive the dump's member";
    }
    PutAccess(Account(Url("VELLAMONT_TEST_PHP_PORT", "/br"), "admin", "heslo", false));
    StoreLastError("");
    EXPECT_EQ(QueryService(access_), kExchangeFailed);
    EXPECT_EQ(GetPollOutcome().LastError, "Server poslal odpov\xEC\xEF v nepodporovan\xE9m k\xF3" "dov\xE1n\xED br.");
}

// A service that sends gzencode($sql) labelled "Content-Encoding: gzip" (the
// stand-in's address ".../labelled"): undoing that coding would leave the SQL
// text, so the backup receives the member as it came, the same bytes as the
// unlabelled reply.
TEST_F(ServicePeerPhp, BackupOfAGzipMemberLabelledAsACodingReceivesTheMember) {
    const ServiceAccess plain = Account(Url("VELLAMONT_TEST_PHP_PORT"), "admin", "heslo", false);
    MemoryStream plainStream;
    PostServiceForm(plain, kBackupSuffix, BackupForm(plain), plainStream);
    const ServiceAccess labelled = Account(Url("VELLAMONT_TEST_PHP_PORT", "/labelled"), "admin", "heslo", false);
    MemoryStream labelledStream;
    PostServiceForm(labelled, kBackupSuffix, BackupForm(labelled), labelledStream);
    ASSERT_GT(plainStream.Size(), 1000u);
    EXPECT_TRUE(labelledStream.Bytes() == plainStream.Bytes()) << "the backup did not receive the dump's member";
    EXPECT_EQ(Gunzip(labelledStream.Bytes()).rfind("-- Vellamont test database dump\n", 0), 0u);
}

TEST_F(ServicePeerPhp, BackupIsRefusedToAnAccountThatIsNotTheOperator) {
    const ServiceAccess s = Account(Url("VELLAMONT_TEST_PHP_PORT"), "tester", "heslo", false);
    PutAccess(s);
    MemoryStream stream;
    try {
        PostServiceForm(access_, kBackupSuffix, BackupForm(s), stream);
        ADD_FAILURE() << "backup accepted";
    } catch (const HttpError& e) {
        EXPECT_EQ(std::string(e.what()), "HTTP/1.0 403 Forbidden");
    }
}

TEST_F(ServicePeerPhp, StoppedServiceGivesConnectionRefused) {
    PutAccess(Account(Url("VELLAMONT_TEST_CLOSED_PORT"), "tester", "heslo", false));
    EXPECT_EQ(QueryService(access_), kExchangeFailed);
    EXPECT_EQ(GetPollOutcome().LastError, "Socket Error # 10061\r\nConnection refused.");
    // The guard was released: the next poll reaches the service.
    PutAccess(Account(Url("VELLAMONT_TEST_PHP_PORT"), "tester", "heslo", false));
    EXPECT_EQ(QueryService(access_), 3);
}

TEST_F(ServicePeerPhp, StalledServiceTimesOutWhileOverlappingPollsReportBusy) {
    SetExchangeTimeouts(5000, 1500);
    PutAccess(Account(Url("VELLAMONT_TEST_PHP_PORT"), "pomalu", "heslo", false));
    StoreLastError("before");
    int32_t stalled = 0;
    std::thread worker([this, &stalled] { stalled = QueryService(access_); });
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
    EXPECT_EQ(QueryService(access_), kExchangeFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(500));
    worker.join();
    EXPECT_EQ(stalled, kExchangeFailed);
    EXPECT_EQ(GetPollOutcome().LastError, "Read timed out.");
    PutAccess(Account(Url("VELLAMONT_TEST_PHP_PORT"), "tester", "heslo", false));
    EXPECT_EQ(QueryService(access_), 3);
}

}  // namespace
}  // namespace vellamont
