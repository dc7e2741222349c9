// The failure the backup run's own steps raise, with a technical line for
// what().
#include "backup/backup_failure.h"

namespace vellamont {

namespace {

const char* KindName(BackupFailure kind) {
    switch (kind) {
    case BackupFailure::Other: break;
    case BackupFailure::FolderNotThereYet: return "backup folder not there yet";
    case BackupFailure::FolderNotFull: return "backup folder not a full path";
    case BackupFailure::FolderMissing: return "backup folder missing";
    case BackupFailure::NoPassword: return "no password";
    case BackupFailure::AccountRefused: return "account refused";
    case BackupFailure::EncryptionUnknown: return "unknown backup encryption setting";
    case BackupFailure::AesUnavailable: return "AES-256 unavailable";
    case BackupFailure::Cancelled: return "backup cancelled";
    case BackupFailure::SeveralMembers: return "reply of several gzip members";
    case BackupFailure::ReadBackDamaged: return "archive read back damaged";
    case BackupFailure::OutOfMemory: return "out of memory";
    case BackupFailure::Unknown: break;
    }
    return "backup failure";
}

}  // namespace

BackupStepError::BackupStepError(BackupFailure kind) : OperationError(KindName(kind)), kind_(kind) {}

}  // namespace vellamont
