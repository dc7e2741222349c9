// The automatic backup: at the first poll and then every pollsPerBackup polls,
// only for the operator with the switch on, steps of overlapping workers
// counted once; the retries of a failed run at 2, 10 and 30 minutes, then
// nothing until the six-hour mark, none for a failure that waiting cannot
// change, and the log's lines.
#include "backup/automatic_backup.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "backup/backup_messages.h"
#include "backup/tests/backup_fixtures.h"
#include "service/service_query.h"

namespace vellamont {
namespace {

using namespace backup_fixtures;
using test_support::ScratchFolder;

// ---- The automatic schedule ---------------------------------------------------

// Runs `steps` automatic-backup steps and gives the indices of those that
// ran a backup, told by the failure each attempt leaves against the closed
// port.
std::vector<int> StepsThatBackedUp(int steps, int32_t pollsPerBackup) {
    std::vector<int> ran;
    for (int i = 0; i < steps; ++i) {
        StoreLastError("");
        AutomaticBackupStep(pollsPerBackup, kAutomaticBackupSpanMs / pollsPerBackup);
        if (!LastError().empty()) ran.push_back(i);
    }
    return ran;
}

TEST_F(BackupRunTest, AutomaticBackupComesAtTheFirstPollAndThenEveryPollsPerBackup) {
    struct Case {
        int32_t pollsPerBackup;
        std::vector<int> backups;
    } const cases[] = {
        {360, {0, 360, 720}},   // 1-minute period: six hours of polls
        {36, {0, 36, 72}},      // 10 minutes
        {6, {0, 6, 12}},        // 1 hour
        {21600, {0}},           // the 1000 ms interval of an unknown period index
        {1, {0, 1, 2, 3}},
    };
    ScratchFolder folder;
    PutSettings(OperatorAccount(ClosedUrl(), folder.Path()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pollsPerBackup);
        ResetBackupCountdown();
        const int steps = c.backups.back() + 1;
        EXPECT_EQ(StepsThatBackedUp(steps, c.pollsPerBackup), c.backups);
        EXPECT_EQ(BackupCountdown(), c.pollsPerBackup - 1);
    }
}

TEST_F(BackupRunTest, AutomaticBackupOnlyForTheOperatorWithTheSwitchOn) {
    struct Case {
        const char* what;
        const char* user;
        bool autoBackup;
        bool operatorConfigured;
        bool backsUp;
    } const cases[] = {
        {"operator, switch on", "admin", true, true, true},
        {"switch off", "admin", false, true, false},
        {"other account", "tester", true, true, false},
        {"name compared with letter case", "Admin", true, true, false},
        {"name with a trailing space", "admin ", true, true, false},
        {"no operator configured, empty name", "", true, false, false},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings s = OperatorAccount(ClosedUrl(), folder.Path());
        s.UserName = c.user;
        s.AutoBackup = c.autoBackup;
        PutSettings(s);
        SetBackupOperator(c.operatorConfigured ? kOperator : "", c.operatorConfigured);
        ResetBackupCountdown();
        EXPECT_EQ(StepsThatBackedUp(3, 360), c.backsUp ? std::vector<int>{0} : std::vector<int>{});
        // A step that does not apply leaves the countdown alone.
        EXPECT_EQ(BackupCountdown(), c.backsUp ? 357 : 0);
    }
    SetBackupOperator(kOperator, true);
}

TEST_F(BackupRunTest, OverlappingWorkersNeitherLoseNorDoubleCountSteps) {
    ScratchFolder folder;
    Settings s = OperatorAccount(ClosedUrl(), folder.Path());
    PutSettings(s);
    // One backup first, so the countdown stands at 999 999.
    StepsThatBackedUp(1, 1000000);
    ASSERT_EQ(BackupCountdown(), 999999);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([] {
            for (int i = 0; i < 10000; ++i) AutomaticBackupStep(1000000, 21);
        });
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(BackupCountdown(), 999999 - 40000);
}

// ---- Retries of a failed run --------------------------------------------------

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

}  // namespace
}  // namespace vellamont
