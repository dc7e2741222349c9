// TBakForm: the backup folder, the automatic-backup switch and "Vytvořit
// zálohu"; its layout and its two handlers.
#include "backup/backup_dialog_win32.h"

#include <atomic>
#include <memory>
#include <string>

#include "backup/automatic_backup.h"
#include "backup/backup_failure_text.h"
#include "backup/backup_run.h"
#include "backup/backup_status_text.h"
#include "backup/folder_picker_win32.h"
#include "platform/win32/dialog_slot.h"
#include "platform/win32/worker_thread.h"
#include "resources/texts.h"
#include "settings/settings.h"
#include "settings/settings_store.h"

namespace vellamont {

namespace {

using K = ControlKind;

// Pixel positions at 96 dpi with "MS Sans Serif" 8 pt. No button closes the
// form and none is the default or cancel button: Enter presses the focused
// button and Esc does nothing.
const ControlSpec kBakControls[] = {
    {K::Button, kBakSavBtn, "SavBtn", 0, 165, 96, 113, 25, kTxtMakeBackup},
    {K::Label, kBakLabel6, "Label6", 0, 7, 26, 73, 13, kTxtBackupFolder, kRightAligned},
    {K::Edit, kBakBakEdt, "BakEdt", 0, 83, 23, 278, 20, ""},
    {K::Button, kBakDirBtn, "DirBtn", 0, 372, 23, 22, 21, kTxtBrowseButton},
    {K::CheckBox, kBakBakBox, "BakBox", 0, 83, 61, 246, 17, kTxtAutoBackup},
    {K::Label, kBakStatus, "StaLbl", 0, 7, 128, 418, 13, ""},
};

// How often the status line reads the running backup's counters.
constexpr UINT_PTR kStaTimId = 1;
constexpr UINT kStaTimMs = 250;

// One backup started with "Vytvořit zálohu". The worker thread and the main
// thread share it: the worker writes `report` and then sets `finished`; the
// main thread reads the report only after seeing `finished`, and reads the
// progress counters at any time.
struct ManualBackup {
    BackupProgress progress;
    BackupReport report;
    std::atomic<bool> finished{false};
    KernelHandle thread;  // main thread only
};

// The manual backup started last, until the main thread has seen it end.
// Main thread only. It outlives the dialog that started it, so that the
// program's end can still cancel it and wait for it.
std::shared_ptr<ManualBackup> Running;

void Forget() {
    Running.reset();
}

bool StillRunning() {
    if (Running && Running->finished.load(std::memory_order_acquire)) Forget();
    return Running != nullptr;
}

// A report of a run that did not start, or whose worker failed outside the
// run (a failure worded as the run words its own).
BackupReport Outcome(BackupStatus status, BackupFailure failure = BackupFailure::Other) {
    BackupReport report;
    report.status = status;
    report.failure = failure;
    if (status == BackupStatus::Failed) report.message = BackupFailureText(report);
    return report;
}

// The worker never touches a window: it leaves its outcome in the shared
// state, which the dialog's timer picks up (or nobody, once it is closed).
unsigned __stdcall ManualBackupThread(void* parameter) {
    std::unique_ptr<std::shared_ptr<ManualBackup>> owner(static_cast<std::shared_ptr<ManualBackup>*>(parameter));
    ManualBackup& run = **owner;
    BackupReport report;
    try {
        report = RunManualBackup(&run.progress);
    } catch (...) {
        report = Outcome(BackupStatus::Failed, BackupFailure::Unknown);
    }
    run.report = std::move(report);
    run.finished.store(true, std::memory_order_release);
    return 0;
}

// Replaces BackupDir (and AutoBackup when given) in the current settings.
void TakeOver(const std::string& folder, const bool* autoBackup) {
    Settings settings = *CurrentSettings();
    settings.BackupDir = CutText(folder, kBackupDirCapacity);
    if (autoBackup != nullptr) settings.AutoBackup = *autoBackup;
    PutSettings(settings);
}

// Status line: the running backup's progress, or its outcome once it ended;
// the button comes back with the outcome. The focus goes back to it if
// disabling it moved the focus and the user has not moved it since.
void StaTimTimer(Form& form, const std::shared_ptr<ManualBackup>& run, HWND focusMovedTo) {
    if (run->finished.load(std::memory_order_acquire)) {
        form.StopTimer(kStaTimId);
        form.SetText(kBakStatus, BackupOutcomeText(run->report));
        if (Running == run) Forget();
        form.SetEnabled(kBakSavBtn, true);
        if (focusMovedTo != nullptr && GetFocus() == focusMovedTo) form.Focus(kBakSavBtn);
        return;
    }
    const BackupProgress& p = run->progress;
    form.SetText(kBakStatus, BackupProgressText(p.received.load(), p.unpacked.load(), p.archived.load(),
                                                p.downloaded.load()));
}

// "Vytvořit zálohu": the folder takes effect at once (not yet saved), then
// the backup runs on a worker thread while the dialog stays responsive; the
// button is disabled until it ends. A backup still running from a closed
// dialog holds the service like a poll would.
void SavBtnClick(Form& form) {
    if (!form.Enabled(kBakSavBtn)) return;
    TakeOver(form.Text(kBakBakEdt), nullptr);
    if (StillRunning()) {
        form.SetText(kBakStatus, BackupOutcomeText(Outcome(BackupStatus::NotTaken)));
        return;
    }
    auto run = std::make_shared<ManualBackup>();
    auto* handOver = new std::shared_ptr<ManualBackup>(run);
    KernelHandle thread = StartThread(&ManualBackupThread, handOver);
    if (!thread) {
        delete handOver;
        form.SetText(kBakStatus,
                     BackupOutcomeText(Outcome(BackupStatus::Failed, BackupFailure::Unknown)));
        return;
    }
    run->thread = std::move(thread);
    Running = run;
    const bool hadFocus = GetFocus() == form.Control(kBakSavBtn);
    form.SetText(kBakStatus, BackupProgressText(0, 0, 0, false));
    form.SetEnabled(kBakSavBtn, false);
    HWND focusMovedTo = hadFocus ? GetFocus() : nullptr;
    form.StartTimer(kStaTimId, kStaTimMs, [&form, run, focusMovedTo] { StaTimTimer(form, run, focusMovedTo); });
}

// "....": the browser starts at the edit's folder; a choice replaces the
// edit's text, BackupDir itself waits for "Vytvořit zálohu" or the close.
void DirBtnClick(Form& form) {
    std::string folder = form.Text(kBakBakEdt);
    if (BrowseForFolder(kTxtBackupFolderTitle, folder, kBrowserLeft, kBrowserTop)) form.SetText(kBakBakEdt, folder);
}

}  // namespace

const FormSpec kBakFormLayout = {"TBakForm", kTxtBackupCaption, 432, 146, FormPosition::ScreenCenter,
                                 kBakControls, sizeof kBakControls / sizeof kBakControls[0]};

void ShowBackupDialog(HWND owner) {
    DialogSlot slot;
    if (!slot.TakenOrOpenShown()) return;
    SetFolderPickerOwner(owner);
    Form form(kBakFormLayout, owner);
    slot.Hold(form.Handle());
    {
        const SettingsSnapshot settings = CurrentSettings();
        form.SetText(kBakBakEdt, settings->BackupDir);
        form.SetChecked(kBakBakBox, settings->AutoBackup);
    }
    form.OnClick(kBakSavBtn, [&form] { SavBtnClick(form); });
    form.OnClick(kBakDirBtn, [&form] { DirBtnClick(form); });
    // Closing while a backup runs would throw it away: the user is asked
    // first, and "No" (the default) keeps the dialog and the backup.
    form.OnCloseQuery([&form] {
        if (!Running || Running->finished.load(std::memory_order_acquire)) return true;
        return AskYesNo(form.Handle(), kTxtBackupRunningCancel, kTxtBackupCaption);
    });
    // The only way out is the window frame (close box, system menu, Alt+F4);
    // however it closed, the folder and the switch are taken over and saved.
    form.ShowModal();
    // Closed while its backup runs (the user said so): the backup is
    // cancelled. It stops at the next bytes that arrive and removes its temporary file; nothing waits
    // for that here (a stalled service would hang the tray). After the
    // download the archive is only being finished, and completes.
    form.StopTimer(kStaTimId);
    if (Running && !Running->finished.load(std::memory_order_acquire))
        Running->progress.cancel.store(true);
    // The window is gone only when its owner was destroyed under it (the
    // program ending meanwhile); its empty controls must not replace the
    // folder then.
    if (form.Handle() != nullptr) {
        const bool autoBackup = form.Checked(kBakBakBox);
        TakeOver(form.Text(kBakBakEdt), &autoBackup);
    }
    SaveSettings();
}

bool EndManualBackup(DWORD waitMs) {
    if (!StillRunning()) return true;
    Running->progress.cancel.store(true);
    const bool ended = WaitForSingleObject(Running->thread.Get(), waitMs) == WAIT_OBJECT_0;
    if (ended) Forget();
    return ended;
}

}  // namespace vellamont
