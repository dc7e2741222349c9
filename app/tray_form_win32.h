// The hidden main window TRemForm: tray icon and menu, the poll timer and its
// workers, and the program entry with the single-instance rule.
#pragma once

#include <windows.h>

namespace vellamont {

// The program: single-instance check, "Exit" handling, then the main window
// and its message loop. Returns the process exit code.
int VellamontMain(HINSTANCE instance);

// Creates TRemForm (FormCreate runs inside) and runs the message loop until
// the window is destroyed.
int RunTrayForm(HINSTANCE instance);

}  // namespace vellamont
