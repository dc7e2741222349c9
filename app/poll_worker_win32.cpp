// TRemThread: one poll on a thread of its own, then a synchronous hand-over.
#include "app/poll_worker_win32.h"

#include <process.h>

#include <exception>
#include <memory>

#include "backup/automatic_backup.h"
#include "backup/backup_messages.h"
#include "backup/backup_run.h"
#include "backup/backup_state.h"
#include "service/service_query.h"
#include "service/settings_access.h"
#include "settings/settings.h"

namespace vellamont {

namespace {

struct TRemThread {
    HWND Form;
    int32_t PollsPerBackup;
    uint32_t PollIntervalMs;
};

unsigned __stdcall Execute(void* parameter) {
    std::unique_ptr<TRemThread> self(static_cast<TRemThread*>(parameter));
    // A failure of any kind ends as kExchangeFailed with its message, and the display
    // follows in every case: the tray never stays on a stale state.
    try {
        // One snapshot gives the form, the address and the proxy alike.
        QueryServiceCatchingAll(AccessFromSettings(*CurrentSettings()));
    } catch (...) {
        StoreFailedPoll(std::current_exception());
    }
    try {
        const AutomaticBackupOutcome backup =
            AutomaticBackupStepAt(self->PollsPerBackup, self->PollIntervalMs, MonotonicNowMs());
        WatchAutomaticStep(backup);
        // One balloon per failed run; the text is read during the send.
        if (backup.report.status == BackupStatus::Failed) {
            const std::string text = FailedBackupBalloonText(backup, LocalNow());
            SendMessageW(self->Form, BackupFailedMessage, 0, reinterpret_cast<LPARAM>(&text));
        }
    } catch (...) {
        StoreFailedPoll(std::current_exception());
    }
    // To a window already destroyed this returns at once.
    SendMessageW(self->Form, ShowStateMessage, 0, 0);
    return 0;
}

}  // namespace

void StartPollWorker(HWND form, int32_t pollsPerBackup, uint32_t pollIntervalMs) {
    auto* worker = new TRemThread{form, pollsPerBackup, pollIntervalMs};
    const uintptr_t handle = _beginthreadex(nullptr, 0, &Execute, worker, CREATE_SUSPENDED, nullptr);
    if (handle == 0) {
        delete worker;
        return;
    }
    HANDLE thread = reinterpret_cast<HANDLE>(handle);
    SetThreadPriority(thread, THREAD_PRIORITY_IDLE);
    ResumeThread(thread);
    CloseHandle(thread);
}

}  // namespace vellamont
