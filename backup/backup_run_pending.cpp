// Placeholder until the backup run lands; keeps the program linking.
#include "backup/backup_run.h"

namespace vellamont {
void RunBackup() {}
void AutomaticBackupStep(int32_t) {}
void ResetBackupCountdown() {}
}  // namespace vellamont
