// TRemThread: the short-lived worker that runs one poll.
#pragma once

#include <windows.h>

#include <cstdint>

namespace vellamont {

// Sent by a worker to the main window when its poll is done; the worker waits
// until the main thread has shown the outcome.
constexpr UINT ShowStateMessage = WM_USER + 103;

// Starts one worker at idle priority: it polls, runs the automatic-backup
// step with pollsPerBackup, then sends ShowStateMessage to form and ends.
// The thread frees itself; nothing waits for it.
void StartPollWorker(HWND form, int32_t pollsPerBackup);

}  // namespace vellamont
