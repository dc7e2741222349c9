// The failures a retry of an automatic backup may mend: not an empty,
// relative or missing folder, an empty password, a refused account or an
// encryption setting the system cannot meet; each kind of failure by the one
// table the retries follow.
#include "backup/backup_retry.h"

#include <gtest/gtest.h>

#include <string>

#include "backup/tests/backup_fixtures.h"
#include "resources/texts.h"

namespace vellamont {
namespace {

using namespace backup_fixtures;
using test_support::ScratchFolder;

BackupReport Failed(const std::string& message, BackupFailure failure = BackupFailure::Other) {
    BackupReport report;
    report.status = BackupStatus::Failed;
    report.message = message;
    report.failure = failure;
    return report;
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
    for (const Case& c : cases) EXPECT_EQ(FailureMayPass(good, Failed(c.message)), c.mayPass) << c.message;
}

// Every kind of failure, as a run meets it, and whether it is retried.
TEST(ClassifyBackupFailure, EachKindIsRetriedOnlyWhenWaitingCanChangeIt) {
    ScratchFolder folder;
    ScratchFolder network;
    DeclareDriveKindPrefix(network.Path(), DriveKind::Network);
    const Settings good = OperatorAccount(ClosedUrl(), folder.Path());
    const auto with = [&good](std::string backupDir, std::string password) {
        Settings s = good;
        s.BackupDir = std::move(backupDir);
        s.Password = std::move(password);
        return s;
    };
    struct Case {
        const char* what;
        Settings settings;
        BackupReport report;
        BackupFailure kind;
        bool retried;
    } const cases[] = {
        {"the network", good, Failed("Socket Error # 10061\r\nConnection refused."), BackupFailure::Other, true},
        {"a damaged read-back", good, Failed(std::string(kTxtBackupReadBackFailed) + "x"), BackupFailure::Other,
         true},
        {"a share not connected yet", with(network.File("absent"), kOperatorPassword),
         Failed("Directory does not exist"), BackupFailure::FolderNotThereYet, true},
        {"an empty folder", with("", kOperatorPassword), Failed("Full Path Required"), BackupFailure::FolderNotFull,
         false},
        {"a relative folder", with("zalohy", kOperatorPassword), Failed("Full Path Required"),
         BackupFailure::FolderNotFull, false},
        {"a folder missing from the local disk", with(folder.File("absent"), kOperatorPassword),
         Failed("Directory does not exist"), BackupFailure::FolderMissing, false},
        {"no password", with(folder.Path(), ""), Failed("HTTP/1.1 403 Forbidden"), BackupFailure::NoPassword, false},
        {"no password, share not there yet", with(network.File("absent"), ""), Failed("Directory does not exist"),
         BackupFailure::NoPassword, false},
        {"a refused account", good, Failed("HTTP/1.1 403 Forbidden"), BackupFailure::AccountRefused, false},
        {"an unknown encryption", good, Failed(kTxtBackupEncryptionUnknown, BackupFailure::EncryptionUnknown),
         BackupFailure::EncryptionUnknown, false},
        {"AES-256 before Windows 7", good, Failed(kTxtBackupAesUnavailable, BackupFailure::AesUnavailable),
         BackupFailure::AesUnavailable, false},
    };
    bool seen[sizeof kBackupFailureTable / sizeof kBackupFailureTable[0]] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ClassifyBackupFailure(c.settings, c.report), c.kind);
        EXPECT_EQ(MayPassOnRetry(c.kind), c.retried);
        EXPECT_EQ(FailureMayPass(c.settings, c.report), c.retried);
        for (size_t i = 0; i < sizeof seen / sizeof seen[0]; ++i) seen[i] |= kBackupFailureTable[i].kind == c.kind;
    }
    ClearRemovablePrefixes();
    for (size_t i = 0; i < sizeof seen / sizeof seen[0]; ++i)
        EXPECT_TRUE(seen[i]) << "no case for the table's row " << i;
}

}  // namespace
}  // namespace vellamont
