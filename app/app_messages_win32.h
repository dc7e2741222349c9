// The messages of the program's main window, in one place: the private
// WM_USER ones and the names of the registered ones.
#pragma once

#include <windows.h>

namespace vellamont {

// Mouse events on the tray icon (the icon record's callback message).
constexpr UINT TrayCallbackMessage = WM_USER + 101;
// Posted once the window exists: the first poll starts from the message loop.
constexpr UINT StartMessage = WM_USER + 102;
// Sent by a poll worker when its poll is done; the worker waits until the
// main thread has shown the outcome.
constexpr UINT ShowStateMessage = WM_USER + 103;
// Sent by a poll worker whose automatic backup failed, before
// ShowStateMessage; lParam points to the failure's message (a std::string of
// Windows-1250 text), valid until the send returns.
constexpr UINT BackupFailedMessage = WM_USER + 104;

// Registered by the shell and broadcast when the taskbar (re)starts: every
// tray icon must be added again.
constexpr wchar_t kTaskbarCreatedName[] = L"TaskbarCreated";

// The control message a later start broadcasts is registered under the
// instance name (program_start.h); lParam kControlClose closes the program.

}  // namespace vellamont
