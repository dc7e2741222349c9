// The database backup: download, unpack and archive in one stream, rename
// into place, prune.
#pragma once

#include <cstdint>
#include <string>

#include "backup/backup_pipeline.h"
#include "platform/clock.h"

namespace vellamont {

// Archives a backup run keeps in its folder, the new one included.
inline constexpr int kKeptBackups = 30;
// The one entry of every backup archive.
inline constexpr char kBackupEntryName[] = "zaloha.sql";

enum class BackupStatus {
    NotDue,         // the automatic step had nothing to do
    NotTaken,       // another exchange held the guard; nothing ran
    Done,           // a new archive is in place
    AlreadyThere,   // an archive of this second's name existed; it was left as it was
    Failed,         // nothing was written or deleted; the message is LastError
};

struct BackupReport {
    BackupStatus status = BackupStatus::NotDue;
    std::string archiveName;   // "yymmdd_hhnnss.zip" (Done, AlreadyThere)
    uint64_t archiveSize = 0;  // bytes (Done)
    std::string message;       // the failure's message (Failed)
    // Done: the newest archive of the folder named after the new one, which
    // held the pruning back (see PruneBackups); empty when it went ahead.
    std::string newerArchive;
};

// One guarded backup run. The archive is written under a temporary name in
// the backup folder ("yymmdd_hhnnss.zip.part"), flushed and renamed into
// place; only then are the oldest archives pruned. A failure of any kind
// stores its message as LastError and leaves the folder as it was (its own
// temporary files removed). Temporary files an earlier, killed run left are
// removed first. Does nothing when another exchange holds the guard.
BackupReport RunBackup(BackupProgress* progress);
inline void RunBackup() { RunBackup(nullptr); }

// Deletes the oldest backup archives of the folder (names of the form
// "yymmdd_hhnnss.zip" in any letter case, in case-insensitive name order) so
// that kKeptBackups remain; every other file, also one whose 8.3 short name
// ends in ".ZIP", is neither counted nor touched. Deletions that fail are
// skipped. The entry named `keep` (the archive just written) is never
// deleted. When an archive is named after `keep`, the clock ran ahead when it
// was made (or runs behind now): the names no longer tell the oldest runs
// from the ones made since the clock went back, so nothing is deleted and
// the newest such name is returned. Otherwise the result is empty.
std::string PruneBackups(const std::string& backupDir, const std::string& keep = std::string());

// Whether a file's (long) name is one the backup run gives its archives
// ("yymmdd_hhnnss.zip", six digits, an underscore, six digits, any case of
// ".zip"), and one it gives its temporary files (the same + ".part" or
// ".stored.part").
bool IsBackupArchiveName(const std::string& name);
bool IsBackupTemporaryName(const std::string& name);

// "yymmdd_hhnnss.zip" for the given local time.
std::string BackupArchiveName(const LocalDateTime& when);

// The archive's path: the folder, the system's path delimiter, the name.
std::string BackupArchivePath(const std::string& backupDir, const LocalDateTime& when);

// The temporary name an archive is written under until it is complete, and
// the pattern every such name matches (and no archive does).
std::string BackupTemporaryPath(const std::string& archivePath);
inline constexpr char kBackupTemporaryPattern[] = "??????_??????.zip*.part";

// Removes the temporary files of earlier runs from the folder (only names
// IsBackupTemporaryName accepts).
void RemoveLeftoverTemporaries(const std::string& backupDir);

}  // namespace vellamont
