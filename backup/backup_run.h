// The database backup: download, unpack, prune, archive; and its schedule.
#pragma once

#include <cstdint>

namespace vellamont {

// One guarded backup run; a failure's message goes to the poll outcome's
// LastError. Does nothing when another exchange holds the guard.
void RunBackup();

// The automatic-backup step a poll worker runs after its poll: for the
// operator with automatic backup on, backs up when the countdown is 0 and
// then restarts it at pollsPerBackup - 1; otherwise counts down.
void AutomaticBackupStep(int32_t pollsPerBackup);

// Sets the countdown to 0 (program start).
void ResetBackupCountdown();

}  // namespace vellamont
