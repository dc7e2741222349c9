// TRemThread: one poll on a thread of its own, then a synchronous hand-over.
#include "app/poll_worker_win32.h"

#include <exception>
#include <memory>

#include "app/hand_over.h"
#include "backup/automatic_backup.h"
#include "backup/backup_balloon_text.h"
#include "backup/backup_run.h"
#include "backup/backup_state.h"
#include "backup/service_access_from_settings.h"
#include "service/service_query.h"
#include "platform/win32/worker_thread.h"
#include "settings/settings.h"

namespace vellamont {

namespace {

// What the workers' messages hand over (see hand_over.h).
HandOverSlot<std::string> BackupFailedTexts;
HandOverCount ShowStateHandOvers;
HandOverCount BackupTryHandOvers;

struct TRemThread {
    HWND Form;
    int32_t PollsPerBackup;
    uint32_t PollIntervalMs;
};

// The operator's backup state follows every automatic step; a failed run
// gets one balloon, its text waiting in the window's slot.
void TellFailedBackup(HWND form, const AutomaticBackupOutcome& backup) {
    WatchAutomaticStep(backup);
    if (backup.report.status != BackupStatus::Failed) return;
    BackupFailedTexts.Put(FailedBackupBalloonText(backup, LocalNow()));
    SendMessageW(form, BackupFailedMessage, 0, 0);
}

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
        TellFailedBackup(self->Form, AutomaticBackupPollStep(self->PollsPerBackup, self->PollIntervalMs));
    } catch (...) {
        StoreFailedPoll(std::current_exception());
    }
    // To a window already destroyed this returns at once.
    ShowStateHandOvers.Put();
    SendMessageW(self->Form, ShowStateMessage, 0, 0);
    return 0;
}

// The backup timer's worker: the form's handle is all it takes.
unsigned __stdcall ExecuteBackupTry(void* parameter) {
    const HWND form = static_cast<HWND>(parameter);
    try {
        TellFailedBackup(form, BackupTryStep());
    } catch (...) {
        // Not a poll: the failure becomes LastError and the tray's state
        // stays the last poll's.
        try {
            StoreLastError(FailureMessage(std::current_exception()));
        } catch (...) {
        }
    }
    BackupTryHandOvers.Put();
    SendMessageW(form, BackupTryDoneMessage, 0, 0);
    return 0;
}

}  // namespace

std::optional<std::string> TakeBackupFailedText() { return BackupFailedTexts.Take(); }

bool TakeShowStateHandOver() { return ShowStateHandOvers.Take(); }

bool TakeBackupTryHandOver() { return BackupTryHandOvers.Take(); }

void StartPollWorker(HWND form, int32_t pollsPerBackup, uint32_t pollIntervalMs) {
    auto* worker = new TRemThread{form, pollsPerBackup, pollIntervalMs};
    if (!StartDetachedThread(&Execute, worker, THREAD_PRIORITY_IDLE)) delete worker;
}

bool StartBackupTryWorker(HWND form) { return StartDetachedThread(&ExecuteBackupTry, form, THREAD_PRIORITY_IDLE); }

}  // namespace vellamont
