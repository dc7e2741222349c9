// The words of a failed backup run.
#include "backup/backup_failure_text.h"

#include "backup/archive_check_text.h"
#include "common/message_fill.h"
#include "resources/texts.h"

namespace vellamont {

namespace {

// What the read-back found, and what became of the damaged archive: renamed
// (nothing more to say), kept under its name, or gone with the rename's
// reason. An unreadable one was never renamed.
std::string ReadBackText(const BackupReport& report) {
    const std::string found = kTxtBackupReadBackFailed + ArchiveCheckText(report.readBack);
    if (report.readBack == ArchiveDamage::Unreadable || !report.damagedName.empty()) return found;
    if (!report.damagedKept.empty()) return found + ". " + FillMessage(kTxtBackupDamagedKept, report.archiveName);
    return found + " (" + report.renameReason + ")";
}

}  // namespace

std::string BackupFailureText(const BackupReport& report) {
    switch (report.failure) {
    case BackupFailure::Cancelled: return kTxtBackupCancelled;
    case BackupFailure::SeveralMembers: return kTxtBackupMultipleMembers;
    case BackupFailure::EncryptionUnknown: return kTxtBackupEncryptionUnknown;
    case BackupFailure::AesUnavailable: return kTxtBackupAesUnavailable;
    case BackupFailure::ReadBackDamaged: return ReadBackText(report);
    case BackupFailure::OutOfMemory: return kTxtBackupOutOfMemory;
    case BackupFailure::Unknown: return kTxtBackupUnknownFailure;
    // The kinds the retries tell apart by the settings and the status line
    // come with the message of the layer that failed.
    case BackupFailure::Other:
    case BackupFailure::FolderNotThereYet:
    case BackupFailure::FolderNotFull:
    case BackupFailure::FolderMissing:
    case BackupFailure::NoPassword:
    case BackupFailure::AccountRefused: break;
    }
    return report.cause.empty() ? std::string(kTxtBackupUnknownFailure) : report.cause;
}

}  // namespace vellamont
