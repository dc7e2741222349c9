// The messages of the program's main window, in one place: the private
// WM_USER ones and the names of the registered ones.
#pragma once

#include <windows.h>

namespace vellamont {

// Any program can post or send the private messages, with any parameters, or
// broadcast them to every window: none carries a pointer, and the window
// honours each only where it makes sense (what a worker sends, only when the
// worker left something in the window's slots: hand_over.h).

// Mouse events on the tray icon (the icon record's callback message): wParam
// the icon's id, lParam the mouse message or balloon notice.
constexpr UINT TrayCallbackMessage = WM_USER + 101;
// Posted once the window exists: the first poll starts from the message loop.
constexpr UINT StartMessage = WM_USER + 102;
// Sent by a poll worker when its poll is done; the worker waits until the
// main thread has shown the outcome.
constexpr UINT ShowStateMessage = WM_USER + 103;
// Sent by a poll worker whose automatic backup failed, before
// ShowStateMessage; the balloon's text (the failure's message and when the
// next try comes) waits in the window's slot (TakeBackupFailedText).
constexpr UINT BackupFailedMessage = WM_USER + 104;
// Sent by the backup timer's worker when its try has ended (after
// BackupFailedMessage when it failed): the main thread arms the timer for
// the next try. No parameters; a hand-over waits (TakeBackupTryHandOver).
constexpr UINT BackupTryDoneMessage = WM_USER + 108;
#ifdef VELLAMONT_TEST_SEAMS
// Test build only: the calendar day the reminder balloons count moves by
// wParam days (a signed number) from the system's, to let a day pass.
constexpr UINT ShiftDayMessage = WM_USER + 106;
#endif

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
