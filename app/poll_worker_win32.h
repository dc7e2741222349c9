// TRemThread: the short-lived worker that runs one poll, and the one that
// runs a backup try of the backup timer.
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

// Starts one worker at idle priority for the backup timer: it runs the try
// that is due (a retry, or a scheduled run the busy exchange held back),
// sends BackupFailedMessage when that run failed, then BackupTryDoneMessage,
// and ends. A backup blocks for as long as its download: it never runs on
// the main thread. False when no thread could be started (nothing runs and
// nothing will be sent).
bool StartBackupTryWorker(HWND form);

// The window's side of the workers' messages, which carry no data. A worker
// leaves the failed backup's balloon text (Windows-1250) before it sends
// BackupFailedMessage, and a hand-over before ShowStateMessage and
// BackupTryDoneMessage; the handler takes it, and ignores a message that
// finds nothing: a stranger's.
std::optional<std::string> TakeBackupFailedText();
bool TakeShowStateHandOver();
bool TakeBackupTryHandOver();

}  // namespace vellamont
