// What a backup run reports: how it ended, the archive it left, and for a
// failed run its kind of failure with the parts its message is worded from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backup/archive_check_result.h"
#include "backup/backup_failure.h"
#include "backup/written_digest.h"
#include "platform/files.h"

namespace vellamont {

enum class BackupStatus {
    NotDue,         // the automatic step had nothing to do
    NotTaken,       // another exchange held the guard; nothing ran
    Done,           // a new archive is in place
    AlreadyThere,   // an archive of this second's name existed; it was left as it was
    Failed,         // nothing was written or deleted (a damaged new archive is
                    // renamed); the message is LastError
};

struct BackupReport {
    BackupStatus status = BackupStatus::NotDue;
    std::string archiveName;   // "yymmdd_hhnnss.zip" (Done, AlreadyThere)
    uint64_t archiveSize = 0;  // bytes (Done)
    // Failed: the failure's message, worded from the parts below
    // (BackupFailureText) once the run ends; it is also LastError.
    std::string message;
    // Failed: what the run itself tells apart (the installation's encryption
    // setting refused, a cancel, a reply of several members, a damaged
    // read-back, a lack of memory); Other for the rest, which the retries
    // tell apart further (ClassifyBackupFailure).
    BackupFailure failure = BackupFailure::Other;
    // Failed with Other: the message of the failure that ended the run, as
    // the layer below gave it (the service's, the archive writer's, the
    // files').
    std::string cause;
    // Done: the folder's archives dated in the future, which the pruning
    // neither counted nor deleted (see PruneBackups), in name order.
    std::vector<std::string> futureArchives;
    // The new archive read back from the disk (Done, and Failed by it):
    // None when whole, Cancelled when the run's cancel stopped the check.
    ArchiveDamage readBack = ArchiveDamage::None;
    std::string readBackDetail;  // for the log
    std::string damagedName;     // what a damaged archive was renamed to
    // Why the rename of a damaged archive failed, where the archive was then
    // gone as well.
    std::string renameReason;
    // A damaged archive every rename of which was refused: its path, now
    // remembered as not counting (see uncounted_archives.h).
    std::string damagedKept;
    WrittenDigest written;  // the new archive as its writer wrote it (Done)
    ReadBackSource readBackSource = ReadBackSource::Storage;  // where the read-back's bytes came from
};

}  // namespace vellamont
