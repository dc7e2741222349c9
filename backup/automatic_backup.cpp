// The automatic-backup countdown the poll workers step, and the retries of a
// failed run.
#include "backup/automatic_backup.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include "backup/backup_messages.h"
#include "settings/settings.h"

namespace vellamont {

namespace {

// Poll workers may overlap, so the countdown is stepped atomically.
std::atomic<int32_t> gBackupCountdown{0};
// The retries of a failed automatic run; the lock is never held during a run.
std::mutex gRetryLock;
BackupRetrySchedule gRetries;

}  // namespace

uint64_t MonotonicNowMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

AutomaticBackupOutcome AutomaticBackupStepAt(int32_t pollsPerBackup, uint32_t pollIntervalMs, uint64_t nowMs) {
    bool due = false;
    {
        const SettingsSnapshot settings = CurrentSettings();
        due = settings->AutoBackup && IsBackupOperator(settings->UserName);
    }
    if (!due) return AutomaticBackupOutcome{};
    bool scheduled = false;
    int32_t left = gBackupCountdown.load();
    for (;;) {
        if (left == 0) {
            scheduled = true;
            break;
        }
        if (gBackupCountdown.compare_exchange_weak(left, left - 1)) break;
    }
    int retryNumber = 0;
    if (!scheduled) {
        std::lock_guard<std::mutex> lock(gRetryLock);
        if (!gRetries.Due(nowMs)) return AutomaticBackupOutcome{};
        retryNumber = gRetries.Number();
    }

    AutomaticBackupOutcome outcome;
    outcome.retry = !scheduled;
    const auto started = std::chrono::steady_clock::now();
    outcome.report = RunBackupLogged(nullptr, scheduled ? BackupKind::Automatic : BackupKind::Retry, retryNumber);
    const uint64_t endMs =
        nowMs + static_cast<uint64_t>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                        .count());
    const BackupStatus status = outcome.report.status;
    const bool good = status == BackupStatus::Done || status == BackupStatus::AlreadyThere;
    const bool failed = status == BackupStatus::Failed;
    bool mayPass = false;
    if (failed) mayPass = FailureMayPass(*CurrentSettings(), outcome.report.message);
    // After a scheduled run of any outcome (a failing service is not asked
    // for the whole dump at every poll), and after a good retry, the next
    // scheduled run is six hours of polls away. A countdown below 0 would
    // never come back to 0.
    if (scheduled || good) gBackupCountdown.store(std::max<int32_t>(pollsPerBackup - 1, 0));
    std::lock_guard<std::mutex> lock(gRetryLock);
    if (status == BackupStatus::NotTaken) return outcome;  // a retry stays due
    if (scheduled)
        gRetries.AfterScheduledRun(failed, mayPass, endMs);
    else
        gRetries.AfterRetry(failed, mayPass);
    if (!failed) return outcome;
    if (const auto next = gRetries.NextIn(endMs)) {
        outcome.nextTryInMs = *next;
        LogRetryPlanned(gRetries.Number(), *next);
    } else {
        // The six-hour mark: what is left of the countdown, at the poll
        // interval.
        outcome.nextTryInMs = static_cast<uint64_t>(gBackupCountdown.load()) * pollIntervalMs;
        LogNoRetry(mayPass, *outcome.nextTryInMs);
    }
    return outcome;
}

BackupReport AutomaticBackupStep(int32_t pollsPerBackup, uint32_t pollIntervalMs) {
    return AutomaticBackupStepAt(pollsPerBackup, pollIntervalMs, MonotonicNowMs()).report;
}

void SetBackupRetryDelays(const BackupRetrySchedule::Delays& delays) {
    std::lock_guard<std::mutex> lock(gRetryLock);
    gRetries.SetDelays(delays);
}

void ResetBackupRetries() {
    std::lock_guard<std::mutex> lock(gRetryLock);
    gRetries.Reset();
}

void ResetBackupCountdown() {
    gBackupCountdown.store(0);
    ResetBackupRetries();
}

int32_t BackupCountdown() { return gBackupCountdown.load(); }

}  // namespace vellamont
