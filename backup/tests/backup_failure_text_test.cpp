// The message of a failed backup run: each kind the run reports in the
// program's words, the read-back's finding with what became of the damaged
// archive, and the layers' own messages passed on as they came.
#include "backup/backup_failure_text.h"

#include <gtest/gtest.h>

#include <string>

#include "backup/archive_check_text.h"
#include "resources/texts.h"

namespace vellamont {
namespace {

BackupReport Failed(BackupFailure kind, const std::string& cause = "") {
    BackupReport report;
    report.status = BackupStatus::Failed;
    report.failure = kind;
    report.cause = cause;
    report.archiveName = "261218_060000.zip";
    return report;
}

BackupReport DamagedReadBack(ArchiveDamage damage, const std::string& renamedTo, const std::string& kept,
                             const std::string& renameReason) {
    BackupReport report = Failed(BackupFailure::ReadBackDamaged);
    report.readBack = damage;
    report.damagedName = renamedTo;
    report.damagedKept = kept;
    report.renameReason = renameReason;
    return report;
}

TEST(BackupFailureText, EveryKindIsWordedOnce) {
    const std::string readBack = kTxtBackupReadBackFailed;
    struct Case {
        const char* what;
        BackupReport report;
        std::string message;
    } const cases[] = {
        {"cancelled", Failed(BackupFailure::Cancelled), kTxtBackupCancelled},
        {"several gzip members", Failed(BackupFailure::SeveralMembers), kTxtBackupMultipleMembers},
        {"unknown encryption", Failed(BackupFailure::EncryptionUnknown), kTxtBackupEncryptionUnknown},
        {"no AES", Failed(BackupFailure::AesUnavailable), kTxtBackupAesUnavailable},
        {"out of memory", Failed(BackupFailure::OutOfMemory), kTxtBackupOutOfMemory},
        {"no message of its own", Failed(BackupFailure::Unknown), kTxtBackupUnknownFailure},
        // The layers below word their own failures; an empty message is an
        // unknown failure.
        {"the network", Failed(BackupFailure::Other, "Socket Error # 10061\r\nConnection refused."),
         "Socket Error # 10061\r\nConnection refused."},
        {"the archive writer", Failed(BackupFailure::Other, "Directory does not exist"), "Directory does not exist"},
        {"an empty message", Failed(BackupFailure::Other), kTxtBackupUnknownFailure},
        {"a status line", Failed(BackupFailure::AccountRefused, "HTTP/1.1 403 Forbidden"), "HTTP/1.1 403 Forbidden"},
        // The read-back: renamed, never renamed (unreadable), kept under its
        // name, or gone when its rename failed.
        {"damaged and renamed",
         DamagedReadBack(ArchiveDamage::BadCrc, "261218_060000.zip.damaged", "", ""),
         readBack + ArchiveCheckText(ArchiveDamage::BadCrc)},
        {"unreadable", DamagedReadBack(ArchiveDamage::Unreadable, "", "", ""),
         readBack + ArchiveCheckText(ArchiveDamage::Unreadable)},
        {"damaged and kept", DamagedReadBack(ArchiveDamage::Changed, "", "/z/261218_060000.zip", ""),
         readBack + ArchiveCheckText(ArchiveDamage::Changed) + ". Po\x9Akozenou z\xE1lohu 261218_060000.zip nelze "
                                                               "p\xF8" "ejmenovat, nepo\xE8\xEDt\xE1 se jako z\xE1loha."},
        {"damaged and gone", DamagedReadBack(ArchiveDamage::Cut, "", "", "Access is denied."),
         readBack + ArchiveCheckText(ArchiveDamage::Cut) + " (Access is denied.)"},
    };
    for (const Case& c : cases) EXPECT_EQ(BackupFailureText(c.report), c.message) << c.what;
}

}  // namespace
}  // namespace vellamont
