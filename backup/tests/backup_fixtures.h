// What the backup-run, automatic-backup and peer tests share: the operator's
// account, the closed port, folder listings, and the BackupRunTest and
// BackupRetryTest fixtures (settings, guard timeouts and countdown reset
// around each test).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

namespace vellamont::backup_fixtures {

inline constexpr char kOperator[] = "admin";
inline constexpr char kOperatorPassword[] = "heslo";

inline std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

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

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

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

    test_support::ScratchFolder log_;
};

}  // namespace vellamont::backup_fixtures
