// The settings dialog (with its password check), run modally.
#pragma once

#include <windows.h>

namespace vellamont {

// Shows the settings dialog owned by `owner`. On OK copies the edited values
// into the current settings and returns true; otherwise changes nothing.
bool ShowSettingsDialog(HWND owner);

}  // namespace vellamont
