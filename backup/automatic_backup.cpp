// The automatic-backup schedule: the countdown the poll workers step, the
// retries of a failed run and a run the busy exchange held back, which the
// backup timer's worker runs.
#include "backup/automatic_backup.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include "backup/logged_backup_run.h"
#include "settings/settings.h"

namespace vellamont {

namespace {

// The schedule, kept under one lock that is never held during a run: poll
// workers may overlap each other and the backup timer's worker.
struct Schedule {
    int32_t countdown = 0;         // polls still to go before the next scheduled run
    bool running = false;          // a run of the schedule is under way
    bool owed = false;             // a scheduled run the busy exchange did not take
    uint64_t notBefore = 0;        // a try the busy exchange held back waits until then
    int32_t pollsPerBackup = 0;    // of the last poll step
    uint32_t pollIntervalMs = 0;   // of the last poll step
    uint64_t lastPollAt = 0;       // the last poll step's time
    int manualRuns = 0;            // manual runs under way (RunManualBackup)
    BackupRetrySchedule retries;
};

std::mutex gScheduleLock;
Schedule gSchedule;
std::atomic<uint64_t (*)()> gClock{nullptr};

bool AppliesNow() { return AutomaticBackupOn(*CurrentSettings()); }

// The countdown a scheduled run restarts: six hours of polls. Below 0 it
// would never come back to 0.
int32_t RestartedCountdown(int32_t pollsPerBackup) { return std::max<int32_t>(pollsPerBackup - 1, 0); }

// Runs one claimed run (gSchedule.running is set) and records its outcome.
AutomaticBackupOutcome RunClaimed(bool scheduled, int retryNumber) {
    AutomaticBackupOutcome outcome;
    outcome.retry = !scheduled;
    try {
        outcome.report = RunBackupLogged(nullptr, scheduled ? BackupKind::Automatic : BackupKind::Retry, retryNumber);
    } catch (...) {
        // The run words its own failures; should anything else pass, the
        // schedule is not left waiting for a run that has ended.
        std::lock_guard<std::mutex> lock(gScheduleLock);
        gSchedule.running = false;
        throw;
    }
    const uint64_t endMs = BackupClockMs();
    const BackupStatus status = outcome.report.status;
    const bool good = status == BackupStatus::Done || status == BackupStatus::AlreadyThere;
    const bool failed = status == BackupStatus::Failed;
    const bool mayPass = failed && FailureMayPass(*CurrentSettings(), outcome.report);

    int plannedRetry = 0;  // the retry planned after a failure, 0: none left or none for it
    {
        std::lock_guard<std::mutex> lock(gScheduleLock);
        Schedule& s = gSchedule;
        s.running = false;
        if (status == BackupStatus::NotTaken) {
            // Nothing ran: a scheduled run stays owed (the countdown stays
            // at 0) and a retry stays due, both tried again once the
            // exchange is free.
            if (scheduled) s.owed = true;
            s.notBefore = endMs + kBusyRecheckMs;
            return outcome;
        }
        s.notBefore = 0;
        if (scheduled) {
            s.owed = false;
            // After a scheduled run of any outcome (a failing service is not
            // asked for the whole dump at every poll) the next one is six
            // hours of polls away.
            s.countdown = RestartedCountdown(s.pollsPerBackup);
            s.retries.AfterScheduledRun(failed, mayPass, endMs);
        } else {
            // A good retry restarts the six hours from itself, and stands
            // for a scheduled run that came due while it ran.
            if (good) {
                s.countdown = RestartedCountdown(s.pollsPerBackup);
                s.owed = false;
            }
            s.retries.AfterRetry(failed, mayPass);
        }
        if (!failed) return outcome;
        if (const auto next = s.retries.NextIn(endMs)) {
            outcome.nextTryInMs = *next;
            plannedRetry = s.retries.Number();
            outcome.retryPlanned = true;
        } else {
            // The six-hour mark: the poll after the countdown's last, at the
            // poll interval from the last poll.
            const uint64_t at = s.lastPollAt + (static_cast<uint64_t>(s.countdown) + 1) * s.pollIntervalMs;
            outcome.nextTryInMs = at > endMs ? at - endMs : 0;
        }
    }
    if (plannedRetry != 0)
        LogRetryPlanned(plannedRetry, *outcome.nextTryInMs);
    else
        LogNoRetry(mayPass, *outcome.nextTryInMs);
    return outcome;
}

}  // namespace

uint64_t MonotonicNowMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

uint64_t BackupClockMs() {
    const auto clock = gClock.load();
    return clock != nullptr ? clock() : MonotonicNowMs();
}

void SetBackupClock(uint64_t (*now)()) { gClock.store(now); }

AutomaticBackupOutcome AutomaticBackupPollStep(int32_t pollsPerBackup, uint32_t pollIntervalMs) {
    if (!AppliesNow()) return AutomaticBackupOutcome{};
    const uint64_t now = BackupClockMs();
    {
        std::lock_guard<std::mutex> lock(gScheduleLock);
        Schedule& s = gSchedule;
        s.pollsPerBackup = pollsPerBackup;
        s.pollIntervalMs = pollIntervalMs;
        s.lastPollAt = now;
        // A poll counts down while the countdown lasts; at 0 it runs the
        // scheduled backup unless another run of the schedule is under way.
        if (s.countdown > 0) {
            --s.countdown;
            return AutomaticBackupOutcome{};
        }
        if (s.running || s.manualRuns > 0) {
            // A retry holds the schedule: the scheduled run follows it on
            // the backup timer rather than a whole poll period later. A
            // manual run holds it too, and its good end settles the run.
            s.owed = true;
            return AutomaticBackupOutcome{};
        }
        s.running = true;
    }
    return RunClaimed(true, 0);
}

BackupReport AutomaticBackupStep(int32_t pollsPerBackup, uint32_t pollIntervalMs) {
    return AutomaticBackupPollStep(pollsPerBackup, pollIntervalMs).report;
}

AutomaticBackupOutcome BackupTryStep() {
    const bool applies = AppliesNow();
    const uint64_t now = BackupClockMs();
    bool scheduled = false;
    int retryNumber = 0;
    {
        std::lock_guard<std::mutex> lock(gScheduleLock);
        Schedule& s = gSchedule;
        if (!applies) {
            // Switched off or another account: nothing is owed any more (the
            // countdown at 0 backs up at the next poll that applies).
            s.owed = false;
            s.retries.Reset();
            return AutomaticBackupOutcome{};
        }
        if (s.running || now < s.notBefore) return AutomaticBackupOutcome{};
        if (!s.owed && !s.retries.Due(now)) return AutomaticBackupOutcome{};
        if (s.manualRuns > 0) {
            // Its good end would settle this try, so it waits, and looks
            // again shortly: the whole dump is not asked for twice.
            s.notBefore = now + kBusyRecheckMs;
            return AutomaticBackupOutcome{};
        }
        if (s.owed)
            scheduled = true;
        else
            retryNumber = s.retries.Number();
        s.running = true;
    }
    return RunClaimed(scheduled, retryNumber);
}

BackupReport RunManualBackup(BackupProgress* progress) {
    // Counted under way from before the exchange to after the read-back:
    // the archive is not good until it has been read back.
    struct UnderWay {
        UnderWay() {
            std::lock_guard<std::mutex> lock(gScheduleLock);
            ++gSchedule.manualRuns;
        }
        ~UnderWay() {
            std::lock_guard<std::mutex> lock(gScheduleLock);
            --gSchedule.manualRuns;
        }
    };
    BackupReport report;
    {
        UnderWay underWay;
        report = RunBackupLogged(progress, BackupKind::Manual);
        const BackupStatus status = report.status;
        if (status == BackupStatus::Done || status == BackupStatus::AlreadyThere) {
            // A good backup, as a scheduled run's would be: nothing is owed,
            // a failed run's retries end and the six hours start again.
            std::lock_guard<std::mutex> lock(gScheduleLock);
            Schedule& s = gSchedule;
            s.owed = false;
            s.notBefore = 0;
            s.retries.Reset();
            s.countdown = RestartedCountdown(s.pollsPerBackup);
        }
    }
    return report;
}

std::optional<uint64_t> NextBackupTryAtMs() {
    std::lock_guard<std::mutex> lock(gScheduleLock);
    const Schedule& s = gSchedule;
    if (s.running) return std::nullopt;
    if (s.owed) return s.notBefore;
    if (!s.retries.Pending()) return std::nullopt;
    return std::max(s.retries.DueAt(), s.notBefore);
}

void SetBackupRetryDelays(const BackupRetrySchedule::Delays& delays) {
    std::lock_guard<std::mutex> lock(gScheduleLock);
    gSchedule.retries.SetDelays(delays);
}

void ResetBackupRetries() {
    std::lock_guard<std::mutex> lock(gScheduleLock);
    gSchedule.retries.Reset();
    gSchedule.owed = false;
    gSchedule.notBefore = 0;
}

void ResetBackupCountdown() {
    ResetBackupRetries();
    std::lock_guard<std::mutex> lock(gScheduleLock);
    gSchedule.countdown = 0;
}

int32_t BackupCountdown() {
    std::lock_guard<std::mutex> lock(gScheduleLock);
    return gSchedule.countdown;
}

}  // namespace vellamont
