// TRemThread: the short-lived worker that runs one poll.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "app/app_messages_win32.h"

namespace vellamont {

// Starts one worker at idle priority: it polls, runs the automatic-backup
// step with pollsPerBackup and the poll interval (sending BackupFailedMessage
// when that backup failed), then sends ShowStateMessage to form and ends.
// The thread frees itself; nothing waits for it.
void StartPollWorker(HWND form, int32_t pollsPerBackup, uint32_t pollIntervalMs);

// The window's side of the workers' messages, which carry no data. A worker
// leaves the failed backup's balloon text (Windows-1250) before it sends
// BackupFailedMessage, and a hand-over before ShowStateMessage; the handler
// takes it, and ignores a message that finds nothing: a stranger's.
std::optional<std::string> TakeBackupFailedText();
bool TakeShowStateHandOver();

}  // namespace vellamont
