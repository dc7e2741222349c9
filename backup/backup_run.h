// The database backup: download, unpack, prune, archive; and its schedule.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace vellamont {

// Archives a backup run keeps in its folder, the new one included.
inline constexpr int kKeptBackups = 30;
// The one entry of every backup archive.
inline constexpr char kBackupEntryName[] = "zaloha.sql";

// One guarded backup run; a failure's message goes to the poll outcome's
// LastError. Does nothing when another exchange holds the guard.
void RunBackup();

// The automatic-backup step a poll worker runs after its poll: for the
// operator with automatic backup on, backs up when the countdown is 0 and
// then restarts it at pollsPerBackup - 1; otherwise counts down.
void AutomaticBackupStep(int32_t pollsPerBackup);

// Sets the countdown to 0 (program start).
void ResetBackupCountdown();

// Polls still to go before the next automatic backup.
int32_t BackupCountdown();

// Deletes the oldest "*.zip" entries of the backup folder (case-insensitive
// name order) so that kKeptBackups - 1 remain; deletions that fail are skipped.
void PruneBackups(const std::string& backupDir);

// "yymmdd_hhnnss.zip" for the given local time.
std::string BackupArchiveName(const LocalDateTime& when);

// The archive's path: the folder, the system's path delimiter, the name.
std::string BackupArchivePath(const std::string& backupDir, const LocalDateTime& when);

}  // namespace vellamont
