// The backup dialog TBakForm with its folder picker, run modally.
#pragma once

#include <windows.h>

#include "platform/win32/forms.h"

namespace vellamont {

// TBakForm's controls in declaration order, which is also the tab order:
// "Vytvořit zálohu" first, so the keyboard focus starts there.
enum BakFormControl {
    kBakSavBtn = kFirstControlId,
    kBakLabel6,
    kBakBakEdt,
    kBakDirBtn,
    kBakBakBox,
    kBakStatus,  // the status line under "Vytvořit zálohu"; not a tab stop
};

extern const FormSpec kBakFormLayout;

// Where the folder browser opened by "...." puts its top-left corner.
inline constexpr int kBrowserLeft = 100;
inline constexpr int kBrowserTop = 100;

// Shows the backup dialog owned by `owner` (the program's hidden main window,
// which also owns the folder browser); whatever way it closes, the edited
// folder and switch are taken over and every setting is saved.
// "Vytvořit zálohu" runs the backup on a worker thread; closing the dialog
// meanwhile cancels it.
void ShowBackupDialog(HWND owner);

// The program's end: cancels a manual backup still running and waits up to
// waitMs for its thread, so that its temporary file is removed before the
// process ends. True when none runs any more. Main thread only.
bool EndManualBackup(DWORD waitMs);

}  // namespace vellamont
