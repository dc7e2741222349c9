// The program's entry: the single-instance rule, then the tray form.
#pragma once

#include <windows.h>

namespace vellamont {

// The single-instance check and a later start's message to the running
// program ("Exit" closes it), then the main window and its message loop.
// Returns the process exit code.
int VellamontMain(HINSTANCE instance);

}  // namespace vellamont
