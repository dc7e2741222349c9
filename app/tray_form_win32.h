// TRemForm: the hidden main window behind the tray icon, with its menu, the
// poll timer and the refresh after a wake or an unlock.
#pragma once

#include <windows.h>

namespace vellamont {

// The main window's class: a later start finds the running program by it.
constexpr wchar_t kFormClass[] = L"TRemForm";

// Creates TRemForm (FormCreate runs inside) and runs the message loop until
// the window is destroyed. Returns the process exit code.
int RunTrayForm(HINSTANCE instance);

}  // namespace vellamont
