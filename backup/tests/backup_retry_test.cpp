// Retries of a failed automatic backup: at the first poll 2, 10 and 30
// minutes after the failure, then nothing until the six-hour mark; none for
// a failure that waiting cannot change; a good retry ends them and restarts
// the six-hour countdown; the balloon's next-try line and the log's lines.
#include "backup/backup_retry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "backup/automatic_backup.h"
#include "backup/backup_messages.h"
#include "backup/tests/zip_test_support.h"
#include "platform/operator_log.h"
#include "service/http_client.h"
#include "service/service_query.h"
#include "settings/settings.h"

namespace vellamont {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

constexpr char kOperator[] = "admin";

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string ClosedUrl() {
    const std::string port = Env("VELLAMONT_TEST_CLOSED_PORT");
    return "http://127.0.0.1:" + (port.empty() ? std::string("1") : port);
}

Settings OperatorAccount(const std::string& url, const std::string& backupDir) {
    Settings s;
    s.ServiceUrl = url;
    s.UserName = kOperator;
    s.Password = "heslo";
    s.BackupDir = backupDir;
    s.AutoBackup = true;
    return s;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class BackupRetryTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetExchangeTimeouts(5000, 8000);
        SetBackupOperator(kOperator, true);
        ResetBackupCountdown();
        SetLogFolder(log_.Path());
    }
    void TearDown() override {
        SetLogFolder("");
        SetExchangeTimeouts(kDefaultConnectTimeoutMs, kDefaultReadTimeoutMs);
        PutSettings(Settings());
        ResetBackupCountdown();
        StoreLastError("");
    }
    std::string Log() const { return ReadFile(log_.File(kLogFileName)); }

    // Steps polls `intervalMs` apart from tick 0 until `untilMs` and gives
    // the ticks of the polls that ran a backup.
    static std::vector<uint64_t> RunsOfSteps(uint64_t intervalMs, uint64_t untilMs) {
        const int32_t pollsPerBackup = static_cast<int32_t>(kAutomaticBackupSpanMs / intervalMs);
        std::vector<uint64_t> runs;
        for (uint64_t now = 0; now <= untilMs; now += intervalMs)
            if (AutomaticBackupStepAt(pollsPerBackup, static_cast<uint32_t>(intervalMs), now).report.status !=
                BackupStatus::NotDue)
                runs.push_back(now);
        return runs;
    }

    ScratchFolder log_;
};

TEST_F(BackupRetryTest, AFailingServiceIsTriedAt2And10And30MinutesThenAtTheSixHourMark) {
    struct Case {
        const char* what;
        uint64_t intervalMs;
    } const cases[] = {
        {"polls every second", 1000},
        {"polls every minute", 60000},
        {"polls every 10 minutes", 600000},
    };
    ScratchFolder folder;
    PutSettings(OperatorAccount(ClosedUrl(), folder.Path()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetBackupCountdown();
        const std::vector<uint64_t> runs = RunsOfSteps(c.intervalMs, 21600000);
        // The first poll at or after each time (a run takes a few
        // milliseconds, so it may be the poll after).
        const uint64_t expected[] = {0, 120000, 600000, 1800000, 21600000};
        ASSERT_EQ(runs.size(), 5u);
        for (size_t i = 0; i < 5; ++i) {
            const uint64_t at = ((expected[i] + c.intervalMs - 1) / c.intervalMs) * c.intervalMs;
            EXPECT_GE(runs[i], at) << i;
            EXPECT_LE(runs[i], at + c.intervalMs) << i;
        }
        EXPECT_EQ(runs.back(), 21600000u) << "the six-hour mark is the failure's, not the retries'";
    }
}

TEST_F(BackupRetryTest, TheBalloonSaysWhenTheNextTryComes) {
    ScratchFolder folder;
    PutSettings(OperatorAccount(ClosedUrl(), folder.Path()));
    const AutomaticBackupOutcome first = AutomaticBackupStepAt(360, 60000, 0);
    ASSERT_EQ(first.report.status, BackupStatus::Failed);
    EXPECT_FALSE(first.retry);
    ASSERT_TRUE(first.nextTryInMs.has_value());
    EXPECT_LE(*first.nextTryInMs, 120000u);
    EXPECT_GE(*first.nextTryInMs, 119000u);
    // Every later try fails too; after the third the six-hour mark is next.
    std::vector<AutomaticBackupOutcome> retries;
    for (uint64_t now = 60000; now <= 1860000; now += 60000) {
        AutomaticBackupOutcome o = AutomaticBackupStepAt(360, 60000, now);
        if (o.report.status != BackupStatus::NotDue) retries.push_back(o);
    }
    ASSERT_EQ(retries.size(), 3u);
    for (const AutomaticBackupOutcome& o : retries) EXPECT_TRUE(o.retry);
    EXPECT_NEAR(static_cast<double>(*retries[0].nextTryInMs), 480000.0, 61000.0);  // at 10 minutes
    EXPECT_NEAR(static_cast<double>(*retries[1].nextTryInMs), 1200000.0, 61000.0);  // at 30 minutes
    // The countdown of the first failure: six hours after it, 30 polls gone.
    EXPECT_NEAR(static_cast<double>(*retries[2].nextTryInMs), 21600000.0 - 1860000.0, 121000.0);

    const std::string log = Log();
    for (const char* line : {"Backup (automatic) started", "Backup (automatic) failed after",
                             "Automatic backup: retry 1 of 3 in 120 s", "Backup (retry 1 of 3) started",
                             "Backup (retry 3 of 3) failed after", "Automatic backup: no retries left, next run in"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("heslo"), std::string::npos);
}

TEST_F(BackupRetryTest, AFailureThatWaitingCannotChangeIsNotRetried) {
    ScratchFolder folder;
    struct Case {
        const char* what;
        Settings settings;
    } const cases[] = {
        {"missing folder", OperatorAccount(ClosedUrl(), folder.File("absent"))},
        {"relative folder", OperatorAccount(ClosedUrl(), "zalohy")},
        {"empty folder", OperatorAccount(ClosedUrl(), "")},
        {"no password", [&] {
             Settings s = OperatorAccount(ClosedUrl(), folder.Path());
             s.Password.clear();
             return s;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutSettings(c.settings);
        ResetBackupCountdown();
        EXPECT_EQ(RunsOfSteps(60000, 3600000), std::vector<uint64_t>{0});
    }
    EXPECT_NE(Log().find("Automatic backup: no retry for this failure"), std::string::npos);
}

TEST(FailureMayPass, OnlyFailuresThatWaitingCanChange) {
    ScratchFolder folder;
    Settings good = OperatorAccount(ClosedUrl(), folder.Path());
    struct Case {
        const char* message;
        bool mayPass;
    } const cases[] = {
        {"Socket Error # 10054\r\nConnection reset by peer.", true},
        {"Connection Closed Gracefully.", true},
        {"HTTP/1.1 500 Internal Server Error", true},
        {"HTTP/1.1 503 Service Unavailable", true},
        {"HTTP/1.1 403 Forbidden", false},  // the service refuses the account
        {"HTTP/1.0 401 Unauthorized", false},
        {"HTTP/1.1 4030 Odd", true},        // not a status line
        {"data error", true},
        {"Stream write error", true},       // a full disk empties
    };
    for (const Case& c : cases) EXPECT_EQ(FailureMayPass(good, c.message), c.mayPass) << c.message;
}

TEST(NextTryText, LocalTimeOfTheNextTry) {
    struct Case {
        int hour, minute, second;
        uint64_t inMs;
        const char* expected;
    } const cases[] = {
        {18, 30, 5, 120000, "18:32"},
        {23, 59, 0, 120000, "00:01"},
        {12, 0, 0, 21600000, "18:00"},
        {12, 0, 59, 500, "12:01"},  // a part of a second rounds up
    };
    for (const Case& c : cases) {
        LocalDateTime now;
        now.hour = c.hour;
        now.minute = c.minute;
        now.second = c.second;
        EXPECT_EQ(NextTryText(now, c.inMs), std::string("Dal\x9A\xED pokus v ") + c.expected);
    }
}

TEST(FailedBackupBalloonText, TheNextTryLineAlwaysFits) {
    LocalDateTime now;
    now.hour = 18;
    now.minute = 30;
    AutomaticBackupOutcome o;
    o.report.status = BackupStatus::Failed;
    o.report.message = "Socket Error # 10054\r\nConnection reset by peer.";
    o.nextTryInMs = 120000;
    EXPECT_EQ(FailedBackupBalloonText(o, now),
              "Socket Error # 10054\r\nConnection reset by peer.\r\nDal\x9A\xED pokus v 18:32");
    o.report.message = std::string(400, 'm');
    const std::string cut = FailedBackupBalloonText(o, now);
    EXPECT_EQ(cut.size(), 255u);
    EXPECT_EQ(cut.substr(cut.size() - 23), "..\r\nDal\x9A\xED pokus v 18:32");
}

// Against the PHP stand-in (run by backup_peer_check.sh with the other
// BackupPeer tests).
class BackupPeerRetry : public BackupRetryTest {
protected:
    void SetUp() override {
        if (Env("VELLAMONT_TEST_PHP_PORT").empty())
            GTEST_SKIP() << "real peers not running; ctest runs these through backup/tests/backup_peer_check.sh";
        BackupRetryTest::SetUp();
    }
};

TEST_F(BackupPeerRetry, AGoodRetryTwoMinutesLaterWritesTheArchiveAndRestartsTheSixHours) {
    ScratchFolder folder;
    PutSettings(OperatorAccount(ClosedUrl(), folder.Path()));
    ASSERT_EQ(AutomaticBackupStepAt(21600, 1000, 0).report.status, BackupStatus::Failed);
    // The service is back.
    PutSettings(OperatorAccount("http://127.0.0.1:" + Env("VELLAMONT_TEST_PHP_PORT"), folder.Path()));
    std::vector<uint64_t> runs;
    int32_t countdownAfterRun = -1;
    for (uint64_t now = 1000; now <= 200000; now += 1000) {
        const AutomaticBackupOutcome o = AutomaticBackupStepAt(21600, 1000, now);
        if (o.report.status == BackupStatus::NotDue) continue;
        runs.push_back(now);
        countdownAfterRun = BackupCountdown();
        EXPECT_EQ(o.report.status, BackupStatus::Done);
        EXPECT_TRUE(o.retry);
    }
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_GE(runs[0], 120000u);
    EXPECT_LE(runs[0], 121000u);
    EXPECT_EQ(folder.Count(), 1u);
    // The six-hour countdown starts again at the good run.
    EXPECT_EQ(countdownAfterRun, 21599);
    EXPECT_NE(Log().find("Backup (retry 1 of 3) done: "), std::string::npos) << Log();
}

TEST_F(BackupPeerRetry, ARefusedAccountIsNotRetried) {
    ScratchFolder folder;
    Settings s = OperatorAccount("http://127.0.0.1:" + Env("VELLAMONT_TEST_PHP_PORT"), folder.Path());
    s.UserName = "tester";  // a real account of the service, not its operator
    SetBackupOperator("tester", true);
    PutSettings(s);
    const AutomaticBackupOutcome first = AutomaticBackupStepAt(360, 60000, 0);
    ASSERT_EQ(first.report.status, BackupStatus::Failed);
    EXPECT_NE(first.report.message.find(" 403 "), std::string::npos) << first.report.message;
    EXPECT_EQ(RunsOfSteps(60000, 3600000), std::vector<uint64_t>{});
    SetBackupOperator(kOperator, true);
}

}  // namespace
}  // namespace vellamont
