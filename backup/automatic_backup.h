// The automatic backup: the countdown of polls to the next scheduled run, the
// retries of a failed one, and the step a poll worker takes after its poll.
#pragma once

#include <cstdint>
#include <optional>

#include "backup/backup_retry.h"
#include "backup/backup_run.h"

namespace vellamont {

// Six hours between two scheduled automatic backups; the poll schedule turns
// it into a number of polls.
inline constexpr int32_t kAutomaticBackupSpanMs = 21600000;

// What one automatic-backup step did.
struct AutomaticBackupOutcome {
    BackupReport report;                  // status NotDue when nothing ran
    bool retry = false;                   // the run was a retry of a failed one
    std::optional<uint64_t> nextTryInMs;  // after a failed run: when the next try comes
};

// The automatic-backup step a poll worker runs after its poll, its polls
// `pollIntervalMs` apart: for the operator with automatic backup on, backs up
// when the countdown is 0 and then restarts it at pollsPerBackup - 1 (also
// after a failed run, so a failing service is not asked for the whole dump at
// every poll); in between, runs the retries of a failed run when due;
// otherwise counts down and reports NotDue. A retry leaves the countdown
// alone; a good run of either kind restarts it. `nowMs` is MonotonicNowMs().
AutomaticBackupOutcome AutomaticBackupStepAt(int32_t pollsPerBackup, uint32_t pollIntervalMs, uint64_t nowMs);
// The step at the present time, for its report alone.
BackupReport AutomaticBackupStep(int32_t pollsPerBackup, uint32_t pollIntervalMs);

// Milliseconds of the monotonic clock the step's times are taken from.
uint64_t MonotonicNowMs();

// The test programs shorten the retry delays; the program itself keeps the
// default.
void SetBackupRetryDelays(const BackupRetrySchedule::Delays& delays);

// Clears the retries (program start, and the tests).
void ResetBackupRetries();

// Sets the countdown to 0 and forgets pending retries (program start).
void ResetBackupCountdown();

// Polls still to go before the next automatic backup.
int32_t BackupCountdown();

}  // namespace vellamont
