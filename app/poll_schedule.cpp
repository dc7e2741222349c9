// Poll periods and the number of polls between automatic backups.
#include "app/poll_schedule.h"

namespace vellamont {

void PollSchedule::ApplyPeriod(int32_t periodIndex) {
    static constexpr uint32_t kPeriodMs[] = {60000, 600000, 3600000};
    if (periodIndex >= 0 && periodIndex < 3) interval_ = period_ = kPeriodMs[periodIndex];
    pollsPerBackup_ = kAutomaticBackupSpanMs / static_cast<int32_t>(interval_);
}

}  // namespace vellamont
