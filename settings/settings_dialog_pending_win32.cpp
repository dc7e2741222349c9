// Placeholder until the settings dialog lands; keeps the program linking.
#include "settings/settings_dialog_win32.h"

namespace vellamont {
bool ShowSettingsDialog(HWND) { return false; }
}  // namespace vellamont
