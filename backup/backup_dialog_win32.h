// The backup dialog with its folder picker, run modally.
#pragma once

#include <windows.h>

namespace vellamont {

// Shows the backup dialog owned by `owner`; whatever way it closes, the
// edited folder and switch are taken over and every setting is saved.
void ShowBackupDialog(HWND owner);

}  // namespace vellamont
