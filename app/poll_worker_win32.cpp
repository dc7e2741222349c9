// TRemThread: one poll on a thread of its own, then a synchronous hand-over.
#include "app/poll_worker_win32.h"

#include <process.h>

#include <exception>
#include <memory>

#include "app/hand_over.h"
#include "backup/automatic_backup.h"
#include "backup/backup_messages.h"
#include "backup/backup_run.h"
#include "service/service_query.h"
#include "service/settings_access.h"
#include "settings/settings.h"

namespace vellamont {

namespace {

// What the workers' messages hand over (see hand_over.h).
HandOverSlot<std::string> BackupFailedTexts;
HandOverCount ShowStateHandOvers;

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
        // One balloon per failed run; its text waits in the window's slot.
        if (backup.report.status == BackupStatus::Failed) {
            BackupFailedTexts.Put(FailedBackupBalloonText(backup, LocalNow()));
            SendMessageW(self->Form, BackupFailedMessage, 0, 0);
        }
    } catch (...) {
        StoreFailedPoll(std::current_exception());
    }
    // To a window already destroyed this returns at once.
    ShowStateHandOvers.Put();
    SendMessageW(self->Form, ShowStateMessage, 0, 0);
    return 0;
}

}  // namespace

std::optional<std::string> TakeBackupFailedText() { return BackupFailedTexts.Take(); }

bool TakeShowStateHandOver() { return ShowStateHandOvers.Take(); }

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
