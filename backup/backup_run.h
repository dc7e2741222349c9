// The database backup: download, unpack and archive in one stream, rename
// into place, prune.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "backup/backup_pipeline.h"
#include "backup/backup_report.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace vellamont {

struct Settings;

// Archives a backup run keeps in its folder, the new one included.
inline constexpr int kKeptBackups = 30;

// One guarded backup run. The archive is written under a temporary name in
// the backup folder ("yymmdd_hhnnss.zip.part"), flushed and renamed into
// place, then, with the exchange's guard given back, read back from the disk
// past the system's cache and compared byte for byte with what its writer
// wrote (ReadBackWritten); only a whole one lets the oldest archives be
// pruned, and until then it does not count. A damaged one is renamed
// "….zip.damaged" (tried again for a few seconds while another program holds
// it; when that fails, remembered as not counting) and fails the run.
// Any other failure stores its message as LastError and leaves the folder as
// it was (its own temporary files removed). Temporary files an earlier, killed run left are
// removed first. Does nothing when another exchange holds the guard.
BackupReport RunBackup(BackupProgress* progress);
inline void RunBackup() { RunBackup(nullptr); }

// RunBackup's two halves with the settings given: the backup's own time (the
// guarded exchange, the archive written and renamed into place), then, with
// the guard given back, the read-back and the pruning.
BackupReport WriteBackup(const Settings& settings, BackupProgress* progress);
BackupReport FinishBackup(BackupReport written, const Settings& settings, BackupProgress* progress);

// What a damaged archive's name gets, so that it counts no more.
inline constexpr char kDamagedSuffix[] = ".damaged";

// Called with the new archive's path just before it is read back; the test
// build changes the file there to show that a damaged read-back is caught.
using ReadBackHook = std::function<void(const std::string& path)>;
void SetReadBackHook(ReadBackHook hook);

// An archive named more than this after the clock is dated in the future: it
// is not taken for a backup already made, the pruning neither counts nor
// deletes it, and the operator is told of it. The margin keeps the hour that
// the end of summer time sets the clock back from looking like a wrong clock.
inline constexpr int64_t kFutureMarginSeconds = 2 * 3600;

// Whether an archive's name is dated in the future at `now`: it sorts after
// the name a run would give at now + kFutureMarginSeconds (case-insensitive,
// the order the pruning keeps).
bool DatedInFuture(const std::string& name, const LocalDateTime& now);

// Deletes the oldest backup archives of the folder (names of the form
// "yymmdd_hhnnss.zip" in any letter case, in case-insensitive name order) so
// that the kKeptBackups newest dated up to `now` remain; every other file,
// also one whose 8.3 short name ends in ".ZIP", is neither counted nor
// touched. Deletions that fail are skipped. The entry named `keep` (the
// archive just written) is never deleted, even when the clock went back and
// it is not among the newest. Archives dated in the future (DatedInFuture:
// a clock that ran ahead when they were made) are neither counted nor
// deleted, so they cannot hold the folder's size unbounded nor push out the
// runs made since; their names are returned, in name order.
std::vector<std::string> PruneBackups(const std::string& backupDir, const LocalDateTime& now,
                                      const std::string& keep = std::string());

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
