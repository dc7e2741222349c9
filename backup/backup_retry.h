// The retries of a failed automatic backup: which failures may pass by
// waiting, and the schedule of the tries after one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "backup/backup_failure.h"
#include "backup/backup_run.h"
#include "platform/files.h"
#include "settings/settings.h"

namespace vellamont {

// What a failed run met, as the retries see it: the folder and the password
// as the settings hold them now, then what the run told apart (the
// encryption setting refused), then a refusal of the account (a 401 or 403
// status line: not the operator there), then a folder missing where it may
// yet appear; anything else is Other.
BackupFailure ClassifyBackupFailure(const Settings& settings, const BackupReport& report);

// Whether waiting can change a failed run's outcome: the kind's row in
// kBackupFailureTable. It cannot when the folder is empty or relative,
// missing on a local fixed disk, the password is empty, the service refused
// the account, or the installation's encryption setting cannot be met; every
// other failure (the network, the service, a full disk, a folder on a share
// or disk that is not there yet) may pass.
bool FailureMayPass(const Settings& settings, const BackupReport& report);

// Whether a missing backup folder on a drive of this kind may yet appear: a
// share reconnects after logon, a USB disk is plugged in, a letter with no
// drive now may be either; a folder missing from a local disk stays missing.
bool MissingFolderMayAppear(DriveKind kind);

// The tries after a failed automatic run, each measured from that failure.
// Kept under the automatic step's lock; times are milliseconds of a monotonic
// clock.
class BackupRetrySchedule {
public:
    using Delays = std::array<uint32_t, 3>;
    // 2, 10 and 30 minutes after the failure.
    static constexpr Delays kDefaultDelaysMs = {120000, 600000, 1800000};

    explicit BackupRetrySchedule(const Delays& delays = kDefaultDelaysMs) : delays_(delays) {}
    void SetDelays(const Delays& delays) { delays_ = delays; }

    // A scheduled (not retried) run ended at `now`: a failure that may pass
    // starts a new series of retries, anything else ends a series.
    void AfterScheduledRun(bool failed, bool mayPass, uint64_t now);
    // A retry ended: a good run or a lasting failure ends the series, a
    // failure that may pass leaves the next retry of the series (none after
    // the last).
    void AfterRetry(bool failed, bool mayPass);
    bool Pending() const { return next_ < delays_.size(); }
    // The time the next retry is due; only while Pending().
    uint64_t DueAt() const { return failedAt_ + delays_[next_]; }
    // A retry is due at `now`.
    bool Due(uint64_t now) const { return Pending() && now >= DueAt(); }
    // Milliseconds from now to the next retry; nothing when none is planned.
    std::optional<uint64_t> NextIn(uint64_t now) const;
    // The number (1 to 3) of the retry that is next or running.
    int Number() const { return static_cast<int>(next_) + 1; }
    static constexpr int kCount = 3;

    void Reset() { next_ = delays_.size(); }

private:
    Delays delays_;
    uint64_t failedAt_ = 0;
    size_t next_ = 3;  // index of the next retry's delay; 3: none planned
};

}  // namespace vellamont
