// The poll timer's interval and the automatic-backup schedule derived from it.
#pragma once

#include <cstdint>

#include "backup/automatic_backup.h"

namespace vellamont {

// Kept by the main thread; a worker receives PollsPerBackup as a value when
// it starts, so nothing here is shared between threads.
class PollSchedule {
public:
    static constexpr uint32_t kSoonMs = 1000;

    uint32_t Interval() const { return interval_; }
    // The interval of the period last applied (the first poll's second before).
    uint32_t Period() const { return period_; }
    // Six hours of polls between automatic backups, at Interval().
    int32_t PollsPerBackup() const { return pollsPerBackup_; }

    // The next poll about one second from now.
    void PollSoon() { interval_ = kSoonMs; }
    // The next poll after `ms` (a wake's polls); the next period applied
    // restores the period's interval.
    void PollIn(uint32_t ms) { interval_ = ms; }

    // The interval of period 0, 1 or 2 (1, 10 or 60 minutes); any other index
    // keeps the current interval. Recomputes PollsPerBackup either way.
    void ApplyPeriod(int32_t periodIndex);

private:
    uint32_t interval_ = kSoonMs;
    uint32_t period_ = kSoonMs;
    int32_t pollsPerBackup_ = kAutomaticBackupSpanMs / static_cast<int32_t>(kSoonMs);
};

}  // namespace vellamont
