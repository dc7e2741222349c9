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
// ShowStateMessage; lParam points to the balloon's text (a std::string of
// Windows-1250 text: the failure's message and when the next try comes),
// valid until the send returns.
constexpr UINT BackupFailedMessage = WM_USER + 104;
// Sent by the backup timer's worker when its try has ended (after
// BackupFailedMessage when it failed): the main thread arms the timer for
// the next try. No parameters.
constexpr UINT BackupTryDoneMessage = WM_USER + 108;
// The calendar day the reminder balloons count moves by wParam days (a
// signed number) from the system's: the test programs' way to let a day pass.
constexpr UINT ShiftDayMessage = WM_USER + 106;

// Balloon notices in the icon's callback message (shell 5.0 and later).
constexpr UINT kBalloonHide = WM_USER + 3;       // NIN_BALLOONHIDE
constexpr UINT kBalloonTimeout = WM_USER + 4;    // NIN_BALLOONTIMEOUT
constexpr UINT kBalloonUserClick = WM_USER + 5;  // NIN_BALLOONUSERCLICK

// Registered by the shell and broadcast when the taskbar (re)starts: every
// tray icon must be added again.
constexpr wchar_t kTaskbarCreatedName[] = L"TaskbarCreated";

// The control message a later start broadcasts is registered under the
// instance name (program_start.h); lParam kControlClose closes the program.

}  // namespace vellamont
