// The kinds of failure of a backup run and whether waiting may mend them:
// the one table the retries of a failed automatic run follow, and the
// failure the run's own steps raise with a kind alone.
#pragma once

#include <cstddef>

#include "common/errors.h"

namespace vellamont {

enum class BackupFailure {
    Other,              // the network, the service, a full disk, a damaged read-back: anything not below
    FolderNotThereYet,  // missing on a share, a removable disk or a drive letter not there yet
    FolderNotFull,      // the folder is empty or relative
    FolderMissing,      // missing from a local fixed disk
    NoPassword,         // the account's password is empty
    AccountRefused,     // the service answered 401 or 403: not the operator there
    EncryptionUnknown,  // BackupEncryption names no cipher the program knows
    AesUnavailable,     // AES-256 chosen where the system has no AES (before Windows 7)
    // Kinds the run reports so that their message is worded at the top; to
    // the retries each is Other.
    Cancelled,          // the operator stopped the run
    SeveralMembers,     // the reply is a gzip file of more than one member
    ReadBackDamaged,    // the new archive read back damaged (BackupReport::readBack says how)
    OutOfMemory,        // memory ran out
    Unknown,            // a failure that carries no message of its own
};

struct BackupFailureRow {
    BackupFailure kind;
    bool mayPassOnRetry;  // whether waiting can change the outcome
};

// A share reconnects after logon and a USB disk is plugged in, the service
// comes back and a disk is emptied; nothing the settings or the system hold
// changes by waiting.
inline constexpr BackupFailureRow kBackupFailureTable[] = {
    {BackupFailure::Other, true},
    {BackupFailure::FolderNotThereYet, true},
    {BackupFailure::FolderNotFull, false},
    {BackupFailure::FolderMissing, false},
    {BackupFailure::NoPassword, false},
    {BackupFailure::AccountRefused, false},
    {BackupFailure::EncryptionUnknown, false},
    {BackupFailure::AesUnavailable, false},
};

// The table's word for a kind; a kind without a row (one of Other's) may pass.
constexpr bool MayPassOnRetry(BackupFailure kind) {
    for (const BackupFailureRow& row : kBackupFailureTable)
        if (row.kind == kind) return row.mayPassOnRetry;
    return true;
}

// The kind as the retries tell it apart: one without a row of the table is Other.
constexpr BackupFailure RetryKind(BackupFailure kind) {
    for (const BackupFailureRow& row : kBackupFailureTable)
        if (row.kind == kind) return kind;
    return BackupFailure::Other;
}

// A failure the run's own steps raise (the encryption setting refused, a
// reply of several members, a cancel): it carries its kind, and what() is a
// plain technical line; the message is worded from the kind at the top
// (backup/backup_failure_text.h).
class BackupStepError : public OperationError {
public:
    explicit BackupStepError(BackupFailure kind);
    BackupFailure Kind() const { return kind_; }

private:
    BackupFailure kind_;
};

}  // namespace vellamont
