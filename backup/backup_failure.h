// The kinds of failure of a backup run and whether waiting may mend them:
// the one table the retries of a failed automatic run follow.
#pragma once

#include <cstddef>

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

// The table's word for a kind; a kind without a row (none) may pass.
constexpr bool MayPassOnRetry(BackupFailure kind) {
    for (const BackupFailureRow& row : kBackupFailureTable)
        if (row.kind == kind) return row.mayPassOnRetry;
    return true;
}

}  // namespace vellamont
