// What the backup-run, automatic-backup and peer tests share: the operator's
// account, the closed port, folder listings, and the BackupRunTest and
// BackupRetryTest fixtures (settings, guard timeouts and countdown reset
// around each test).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "backup/automatic_backup.h"
#include "backup/tests/zip_test_support.h"
#include "log/operator_log.h"
#include "service/http_client.h"
#include "service/service_query.h"
#include "settings/settings.h"
#include "testing/test_env.h"
#include "testing/test_files.h"

namespace vellamont::backup_fixtures {

inline constexpr char kOperator[] = "admin";
inline constexpr char kOperatorPassword[] = "heslo";

using test_support::Env;

inline std::string LastError() { return GetPollOutcome().LastError; }

// Nothing listens there: the driver script gives a port it let go of; without
// it, port 1 on the loopback address.
inline std::string ClosedUrl() {
    const std::string port = Env("VELLAMONT_TEST_CLOSED_PORT");
    return "http://127.0.0.1:" + (port.empty() ? std::string("1") : port);
}

inline std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline void Touch(const std::string& path) { test_support::WriteFileBytes(path, "x"); }

// n dated archive names that sort before anything written this century:
// "190001_120000.zip", "190002_120000.zip", ...
inline std::vector<std::string> OldArchiveNames(int n) {
    std::vector<std::string> names;
    for (int i = 1; i <= n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "19%04d_120000.zip", i);
        names.push_back(name);
    }
    return names;
}

inline void FillFolder(const test_support::ScratchFolder& folder, const std::vector<std::string>& files) {
    for (const std::string& name : files) Touch(folder.File(name));
}

inline Settings OperatorAccount(const std::string& url, const std::string& backupDir) {
    Settings s;
    s.ServiceUrl = url;
    s.UserName = kOperator;
    s.Password = kOperatorPassword;
    s.BackupDir = backupDir;
    s.AutoBackup = true;
    return s;
}

inline bool IsArchiveName(const std::string& name) {
    static const std::regex pattern("[0-9]{6}_[0-9]{6}\\.zip");
    return std::regex_match(name, pattern);
}

using test_support::ReadFileBytes;

// The fixtures are shared by several test files, so they live outside any
// unnamed namespace: GoogleTest requires one fixture type per test suite.
class BackupRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetExchangeTimeouts(5000, 8000);
        SetBackupOperator(kOperator, true);
        ResetBackupCountdown();
        StoreLastError("");
    }
    void TearDown() override {
        SetExchangeTimeouts(kDefaultConnectTimeoutMs, kDefaultReadTimeoutMs);
        PutSettings(Settings());
        ResetBackupCountdown();
        StoreLastError("");
    }
};

// The schedule's clock in the retry tests: it stands still while a backup
// runs and moves only when the test moves it.
inline std::atomic<uint64_t>& TestClock() {
    static std::atomic<uint64_t> now{0};
    return now;
}
inline uint64_t TestClockNow() { return TestClock().load(); }

// One run of the automatic schedule on the test clock.
struct ScheduleRun {
    uint64_t at = 0;
    bool byTimer = false;  // started by the backup timer, not by a poll
    AutomaticBackupOutcome outcome;
};

class BackupRetryTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetExchangeTimeouts(5000, 8000);
        SetBackupOperator(kOperator, true);
        TestClock().store(0);
        SetBackupClock(&TestClockNow);
        ResetBackupCountdown();
        SetLogFolder(log_.Path());
    }
    void TearDown() override {
        SetLogFolder("");
        SetExchangeTimeouts(kDefaultConnectTimeoutMs, kDefaultReadTimeoutMs);
        PutSettings(Settings());
        ResetBackupCountdown();
        SetBackupClock(nullptr);
        StoreLastError("");
    }
    std::string Log() const { return ReadFileBytes(log_.File(kLogFileName)); }

    // The program's schedule on the test clock, as the tray drives it: a
    // poll every `intervalMs` from `fromMs` (the first one at `fromMs`), and
    // the backup timer firing at each NextBackupTryAtMs(), until `untilMs`.
    // Gives every run that took place (also one the busy exchange did not
    // take).
    static std::vector<ScheduleRun> RunSchedule(uint64_t intervalMs, uint64_t untilMs, uint64_t fromMs = 0) {
        const int32_t pollsPerBackup = static_cast<int32_t>(kAutomaticBackupSpanMs / intervalMs);
        std::vector<ScheduleRun> runs;
        uint64_t nextPoll = fromMs;
        for (;;) {
            const std::optional<uint64_t> nextTry = NextBackupTryAtMs();
            const bool byTimer = nextTry && *nextTry < nextPoll;
            const uint64_t at = byTimer ? std::max(*nextTry, TestClockNow()) : nextPoll;
            if (at > untilMs) break;
            TestClock().store(at);
            ScheduleRun run;
            run.at = at;
            run.byTimer = byTimer;
            if (byTimer) {
                run.outcome = BackupTryStep();
            } else {
                run.outcome = AutomaticBackupPollStep(pollsPerBackup, static_cast<uint32_t>(intervalMs));
                nextPoll += intervalMs;
            }
            if (run.outcome.report.status != BackupStatus::NotDue) runs.push_back(run);
        }
        return runs;
    }
    static std::vector<uint64_t> RunTimes(const std::vector<ScheduleRun>& runs) {
        std::vector<uint64_t> times;
        for (const ScheduleRun& run : runs) times.push_back(run.at);
        return times;
    }

    test_support::ScratchFolder log_;
};

}  // namespace vellamont::backup_fixtures
