// Placeholder until the backup dialog lands; keeps the program linking.
#include "backup/backup_dialog_win32.h"

namespace vellamont {
void ShowBackupDialog(HWND) {}
}  // namespace vellamont
