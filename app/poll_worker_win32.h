// TRemThread: the short-lived worker that runs one poll.
#pragma once

#include <windows.h>

#include <cstdint>

namespace vellamont {

// Sent by a worker to the main window when its poll is done; the worker waits
// until the main thread has shown the outcome.
constexpr UINT ShowStateMessage = WM_USER + 103;

// Sent by a worker whose automatic backup failed, before ShowStateMessage;
// lParam points to the failure's message (a std::string of Windows-1250
// text), valid until the send returns.
constexpr UINT BackupFailedMessage = WM_USER + 104;

// Starts one worker at idle priority: it polls, runs the automatic-backup
// step with pollsPerBackup (sending BackupFailedMessage when that backup
// failed), then sends ShowStateMessage to form and ends.
// The thread frees itself; nothing waits for it.
void StartPollWorker(HWND form, int32_t pollsPerBackup);

}  // namespace vellamont
