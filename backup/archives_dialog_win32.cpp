// TArcForm: the program's archives in the backup folder, newest first, each
// with the outcome of its last check in this session; "Ověřit" checks the
// selected ones (or all) on a worker thread, "Rozbalit…" writes the selected
// one's dump into a chosen folder on another, "Otevřít složku" shows the
// folder in Explorer.
#include "backup/archives_dialog_win32.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backup/archive_check.h"
#include "backup/archive_check_text.h"
#include "backup/archive_jobs.h"
#include "backup/archive_list.h"
#include "backup/archive_listing_win32.h"
#include "backup/archive_restore.h"
#include "backup/archive_restore_text.h"
#include "backup/backup_status_text.h"
#include "backup/folder_picker_win32.h"
#include "backup/other_password_text.h"
#include "common/message_fill.h"
#include "common/secure_wipe.h"
#include "log/operator_log.h"
#include "platform/files.h"
#include "platform/win32/dialog_slot.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/worker_thread.h"
#include "resources/texts.h"
#include "settings/password_dialog_win32.h"
#include "settings/settings.h"

namespace vellamont {

namespace {

using K = ControlKind;
using R = ModalResult;

// Pixel positions at 96 dpi with "MS Sans Serif" 8 pt. Enter checks (unless
// another button has the focus), Esc closes.
const ControlSpec kArcControls[] = {
    {K::ListView, kArcList, "ArcLst", 0, 8, 26, 440, 198, nullptr},
    {K::Button, kArcChkBtn, "ChkBtn", 0, 8, 254, 100, 25, kTxtArchivesCheck, kDefaultButton},
    {K::Button, kArcDirBtn, "DirBtn", 0, 116, 254, 100, 25, kTxtArchivesOpenFolder},
    {K::Button, kArcResBtn, "ResBtn", 0, 224, 254, 100, 25, kTxtArchivesRestore},
    {K::Button, kArcClsBtn, "ClsBtn", 0, 348, 254, 100, 25, kTxtArchivesClose, kCancelButton, R::Cancel},
    {K::Label, kArcStatus, "StaLbl", 0, 8, 232, 440, 13, ""},
    {K::Label, kArcFolder, "DirLbl", 0, 8, 8, 440, 13, "", kPathLabel},
};

// 416 pixels of columns leave room for the frame and a vertical scroll bar.
const std::vector<ListColumn> kArcColumns = {
    {kTxtArchivesColumnTime, 120},
    {kTxtArchivesColumnSize, 70, true},
    {kTxtArchivesColumnCheck, 226},
};

// How often the status line reads the running check's or restore's counters.
constexpr UINT_PTR kChkTimId = 1;
constexpr UINT kChkTimMs = 200;
constexpr UINT_PTR kResTimId = 2;
// How often the window looks whether a slow folder's listing has come, and
// how long it waits for it before it opens without it.
constexpr UINT_PTR kLstTimId = 3;
constexpr UINT kLstTimMs = 200;
constexpr DWORD kListingWaitMs = 500;

// The last outcome of each archive checked in this session, by name; kept
// while the program runs, so the window shows it again when reopened. Main
// thread only.
std::map<std::string, std::string>& SessionOutcomes() {
    static std::map<std::string, std::string> outcomes;
    return outcomes;
}

// The worker never touches a window and never waits for the main thread.
// It takes no guard: checking only reads the folder, so polls and backups go
// on beside it.
unsigned __stdcall CheckThread(void* parameter) {
    std::unique_ptr<std::shared_ptr<ArchiveCheckRun>> owner(static_cast<std::shared_ptr<ArchiveCheckRun>*>(parameter));
    RunArchiveCheck(**owner);
    return 0;
}

// Like the check's worker: never touches a window, never waits for the main
// thread, takes no guard (it reads an archive and writes only its own file).
unsigned __stdcall RestoreThread(void* parameter) {
    std::unique_ptr<std::shared_ptr<ArchiveRestoreRun>> owner(
        static_cast<std::shared_ptr<ArchiveRestoreRun>*>(parameter));
    RunArchiveRestore(**owner);
    return 0;
}

// The folder the last restore went to while the program runs (main thread
// only); Documents at first. Not stored: the day a dump is needed is rarely
// the day of the last one.
std::string& LastRestoreFolder() {
    static std::string folder = [] {
        wchar_t documents[MAX_PATH] = {};
        if (SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents) != S_OK) return std::string();
        return WideToCp1250(documents);
    }();
    return folder;
}

// Starts `body` on a worker with a shared owner of `run`, which the worker
// frees. False when no thread could be had: the run's password copy is wiped
// and nothing else is left behind.
template <typename Run>
bool StartRun(unsigned(__stdcall* body)(void*), const std::shared_ptr<Run>& run) {
    auto* handOver = new std::shared_ptr<Run>(run);
    // Below the window's priority, so the list stays quick while the disk
    // works; nobody waits for the thread.
    if (StartDetachedThread(body, handOver, THREAD_PRIORITY_BELOW_NORMAL)) return true;
    delete handOver;
    SecureWipe(run->password);
    return false;
}

std::string SizeText(const BackupArchiveFile& archive) { return archive.sizeKnown ? MegabytesText(archive.size) : ""; }

class ArchivesWindow {
public:
    explicit ArchivesWindow(HWND owner) : form_(kArcFormLayout, owner) {}

    void Run(DialogSlot& slot) {
        slot.Hold(form_.Handle());
        form_.SetListColumns(kArcList, kArcColumns);
        Fill();
        form_.OnClick(kArcChkBtn, [this] { ChkBtnClick(); });
        form_.OnClick(kArcDirBtn, [this] { DirBtnClick(); });
        form_.OnClick(kArcResBtn, [this] { ResBtnClick(); });
        form_.ShowModal();
        // Closed during a check or a restore: it is cancelled and left to
        // end by itself; what it still finds is dropped with it, and a
        // restore removes its temporary file.
        form_.StopTimer(kChkTimId);
        form_.StopTimer(kResTimId);
        form_.StopTimer(kLstTimId);
        if (run_) run_->cancel.store(true);
        if (restore_) restore_->cancel.store(true);
    }

private:
    // The folder's listing runs on a worker; one that answers at once is
    // shown before the window opens, a slow one when it comes.
    void Fill() {
        folder_ = CurrentSettings()->BackupDir;
        // The folder in effect: the user's choice, or the default when there
        // is none (one in the profile when the program's own cannot be written).
        form_.SetText(kArcFolder, kTxtArchivesFolder + folder_);
        names_.clear();
        listing_ = StartArchiveListing(folder_, kListingWaitMs);
        if (listing_->finished.load(std::memory_order_acquire)) {
            ShowListing();
            return;
        }
        form_.SetText(kArcStatus, kTxtArchivesListing);
        form_.StartTimer(kLstTimId, kLstTimMs, [this] { LstTimTimer(); });
    }

    void LstTimTimer() {
        if (!listing_->finished.load(std::memory_order_acquire)) return;
        form_.StopTimer(kLstTimId);
        ShowListing();
    }

    void ShowListing() {
        const BackupArchiveListing& listing = listing_->listing;
        std::vector<std::vector<std::string>> rows;
        for (const BackupArchiveFile& archive : listing.archives) {
            const auto outcome = SessionOutcomes().find(archive.name);
            rows.push_back({ArchiveTimeText(archive.name), SizeText(archive),
                            outcome != SessionOutcomes().end() ? outcome->second : std::string()});
            names_.push_back(archive.name);
        }
        form_.SetListRows(kArcList, rows);
        if (listing.kind == ArchiveFolderKind::Unreachable)
            LogEvent("Archives window: the backup folder " + folder_ + " cannot be reached: " + listing.error);
        form_.SetText(kArcStatus, EmptyListText());
        // The first row is current, so the arrows start from the top.
        if (HWND list = form_.Control(kArcList); list != nullptr && !names_.empty()) {
            LVITEMW state{};
            state.stateMask = LVIS_FOCUSED;
            state.state = LVIS_FOCUSED;
            SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
        }
    }

    // What the status line says while the list has no row: the listing still
    // coming, an empty folder, or one that cannot be reached.
    std::string EmptyListText() const {
        if (!listing_ || !listing_->finished.load(std::memory_order_acquire)) return kTxtArchivesListing;
        return ListingStatusText(listing_->listing, folder_, form_.Control(kArcStatus));
    }

    // "Ověřit": the selected rows, or every row when none is selected. While
    // a check runs the same button reads "Zrušit" and cancels it.
    void ChkBtnClick() {
        if (run_) {
            run_->cancel.store(true);
            return;
        }
        if (restore_) return;  // one operation at a time
        std::vector<int> rows = form_.SelectedRows(kArcList);
        if (rows.empty())
            for (int r = 0; r < static_cast<int>(names_.size()); ++r) rows.push_back(r);
        if (rows.empty()) {
            form_.SetText(kArcStatus, EmptyListText());
            return;
        }
        std::string password;
        {
            const SettingsSnapshot settings = CurrentSettings();
            password = settings->Password;
        }
        StartCheck(rows, password, false);
    }

    // Checks the archives of `rows` on a worker with `password` (the
    // account's, or one the operator gave for them), which the run takes
    // over: it is wiped here.
    void StartCheck(const std::vector<int>& rows, std::string& password, bool otherPassword) {
        auto run = std::make_shared<ArchiveCheckRun>();
        run->folder = folder_;
        run->password = password;
        SecureWipe(password);
        run->otherPassword = otherPassword;
        for (int r : rows) {
            if (r < 0 || r >= static_cast<int>(names_.size())) continue;
            run->names.push_back(names_[static_cast<size_t>(r)]);
            run->rows.push_back(r);
        }
        run->results.assign(run->names.size(), ArchiveDamage::Cancelled);
        // A new check begins: the outcomes it replaces no longer hold.
        for (size_t i = 0; i < run->rows.size(); ++i) {
            form_.SetListCell(kArcList, run->rows[i], kArcCheckColumn, "");
            SessionOutcomes().erase(run->names[i]);
        }
        if (!StartRun(&CheckThread, run)) {
            form_.SetText(kArcStatus, kTxtArchivesStopped);
            return;
        }
        run_ = run;
        form_.SetText(kArcChkBtn, kTxtArchivesStop);
        form_.SetEnabled(kArcResBtn, false);
        ShowProgress();
        form_.StartTimer(kChkTimId, kChkTimMs, [this] { ChkTimTimer(); });
    }

    void ShowProgress() {
        const size_t at = std::min(run_->completed.load(std::memory_order_acquire) + 1, run_->names.size());
        const uint64_t total = run_->total.load();
        const uint64_t done = std::min(run_->done.load(), total);
        const uint64_t percent = total > 0 ? done * 100 / total : 0;
        form_.SetText(kArcStatus, kTxtArchivesChecking + std::to_string(at) + "/" +
                                      std::to_string(run_->names.size()) + ": " + std::to_string(percent) + " %");
    }

    // Outcomes as they arrive, then the summary once the worker has ended.
    void ChkTimTimer() {
        const bool finished = run_->finished.load(std::memory_order_acquire);
        const size_t completed = run_->completed.load(std::memory_order_acquire);
        for (; run_->shown < completed; ++run_->shown) {
            const ArchiveDamage damage = run_->results[run_->shown];
            const std::string text = run_->otherPassword ? OtherPasswordCheckText(damage) : ArchiveCheckText(damage);
            form_.SetListCell(kArcList, run_->rows[run_->shown], kArcCheckColumn, text);
            // A cancelled check found nothing out about the archive.
            if (damage != ArchiveDamage::Cancelled) SessionOutcomes()[run_->names[run_->shown]] = text;
        }
        if (!finished) {
            ShowProgress();
            return;
        }
        form_.StopTimer(kChkTimId);
        size_t checked = 0;
        size_t good = 0;
        for (size_t i = 0; i < completed; ++i) {
            if (run_->results[i] == ArchiveDamage::Cancelled) continue;
            ++checked;
            if (run_->results[i] == ArchiveDamage::None) ++good;
        }
        if (run_->cancel.load())
            form_.SetText(kArcStatus, kTxtArchivesStopped);
        else
            form_.SetText(kArcStatus, kTxtArchivesCheckedCount + std::to_string(checked) + kTxtArchivesGoodCount +
                                          std::to_string(good));
        form_.SetText(kArcChkBtn, kTxtArchivesCheck);
        form_.SetEnabled(kArcResBtn, true);
        const std::shared_ptr<ArchiveCheckRun> ended = std::move(run_);
        OfferOtherPasswordForCheck(*ended);
    }

    // A check with the account's password that archives made before a
    // change of it refused ("chybné heslo"): the operator may give the
    // password they were made with, once per check, and those archives are
    // checked again with it, for that check only.
    void OfferOtherPasswordForCheck(const ArchiveCheckRun& ended) {
        if (ended.otherPassword || ended.cancel.load()) return;
        const std::vector<size_t> wrong = WrongPasswordArchives(ended);
        if (wrong.empty()) return;
        std::vector<int> rows;
        for (size_t i : wrong) rows.push_back(ended.rows[i]);
        std::string password;
        if (AskPassword(form_.Handle(), OtherPasswordCaption(ended.names[wrong.front()]),
                        OtherPasswordPrompt(OtherPasswordFor::Check, wrong.size()), password))
            StartCheck(rows, password, true);
    }

    // "Rozbalit…": the selected archive's dump into a folder the operator
    // chooses, as "<archive name>.sql". While it runs the same button reads
    // "Zrušit" and cancels it, and "Ověřit" waits.
    void ResBtnClick() {
        if (restore_) {
            restore_->cancel.store(true);
            return;
        }
        if (run_) return;  // one operation at a time
        const std::vector<int> rows = form_.SelectedRows(kArcList);
        if (rows.size() != 1 || rows[0] < 0 || rows[0] >= static_cast<int>(names_.size())) {
            form_.SetText(kArcStatus, names_.empty() ? EmptyListText() : kTxtArchivesRestoreSelect);
            return;
        }
        const std::string name = names_[static_cast<size_t>(rows[0])];
        std::string folder = LastRestoreFolder();
        RECT frame{};
        GetWindowRect(form_.Handle(), &frame);
        const bool chosen = BrowseForFolder(kTxtArchivesRestoreTitle, folder, frame.left, frame.top);
        // The browser belongs to the program's hidden window, which the
        // system activates when the browser closes: the keyboard comes back
        // here.
        SetActiveWindow(form_.Handle());
        form_.Focus(kArcResBtn);
        if (!chosen) return;
        LastRestoreFolder() = folder;
        auto restore = std::make_shared<ArchiveRestoreRun>();
        restore->name = name;
        restore->archivePath = folder_ + kPathDelimiter + name;
        restore->targetPath = RestoredDumpPath(folder, name);
        // Asked here, once; the restore itself still never replaces a file
        // that appears meanwhile unless the answer was Yes.
        if (FileExists(restore->targetPath)) {
            if (!AskYesNo(form_.Handle(), FillMessage(kTxtArchivesRestoreExists, restore->targetPath),
                          kTxtArchivesCaption))
                return;
            restore->target = RestoreTarget::Replace;
        }
        {
            const SettingsSnapshot settings = CurrentSettings();
            restore->password = settings->Password;
        }
        restore->row = rows[0];
        StartRestore(restore);
    }

    // Starts the restore on a worker; its password is wiped by the run.
    void StartRestore(const std::shared_ptr<ArchiveRestoreRun>& restore) {
        if (!StartRun(&RestoreThread, restore)) {
            form_.SetText(kArcStatus, kTxtArchivesRestoreStopped);
            return;
        }
        restore_ = restore;
        form_.SetText(kArcResBtn, kTxtArchivesStop);
        form_.SetEnabled(kArcChkBtn, false);
        ShowRestoreProgress();
        form_.StartTimer(kResTimId, kChkTimMs, [this] { ResTimTimer(); });
    }

    void ShowRestoreProgress() {
        const uint64_t total = restore_->total.load();
        const uint64_t done = std::min(restore_->done.load(), total);
        const uint64_t percent = total > 0 ? done * 100 / total : 0;
        form_.SetText(kArcStatus, kTxtArchivesRestoring + restore_->name + ": " + std::to_string(percent) + " %");
    }

    void ResTimTimer() {
        if (!restore_->finished.load(std::memory_order_acquire)) {
            ShowRestoreProgress();
            return;
        }
        form_.StopTimer(kResTimId);
        form_.SetText(kArcStatus, RestoreOutcomeText(restore_->result, restore_->targetPath));
        form_.SetText(kArcResBtn, kTxtArchivesRestore);
        form_.SetEnabled(kArcChkBtn, true);
        const std::shared_ptr<ArchiveRestoreRun> ended = std::move(restore_);
        AfterRestore(*ended);
    }

    // A restore with the account's password that met "chybné heslo" may be
    // tried once more with a password the operator gives for this archive;
    // that restore then tells in the archive's row what the password gave.
    void AfterRestore(const ArchiveRestoreRun& ended) {
        const bool damaged = ended.result.outcome == RestoreOutcome::Damaged;
        if (ended.otherPassword) {
            form_.SetText(kArcStatus, OtherPasswordRestoreText(ended.result, ended.targetPath));
            // The restore proves or refutes the archive as a check does.
            if (!damaged && ended.result.outcome != RestoreOutcome::Restored) return;
            const std::string text = OtherPasswordCheckText(damaged ? ended.result.damage : ArchiveDamage::None);
            form_.SetListCell(kArcList, ended.row, kArcCheckColumn, text);
            SessionOutcomes()[ended.name] = text;
            return;
        }
        if (!damaged || ended.result.damage != ArchiveDamage::WrongPassword) return;
        auto retry = std::make_shared<ArchiveRestoreRun>();
        if (!AskPassword(form_.Handle(), OtherPasswordCaption(ended.name),
                         OtherPasswordPrompt(OtherPasswordFor::Restore, 1), retry->password))
            return;
        retry->name = ended.name;
        retry->archivePath = ended.archivePath;
        retry->targetPath = ended.targetPath;
        retry->target = ended.target;
        retry->row = ended.row;
        retry->otherPassword = true;
        StartRestore(retry);
    }

    // The configured folder, never outside input, opened by the shell.
    void DirBtnClick() {
        if (folder_.empty() || !DirectoryExists(folder_)) {
            form_.SetText(kArcStatus, kTxtArchivesFolderFailed);
            return;
        }
        const std::wstring folder = Cp1250ToWide(folder_);
        // Above 32 when the shell took it on (its old way of answering).
        const auto done = reinterpret_cast<INT_PTR>(
            ShellExecuteW(form_.Handle(), L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        if (done <= 32) form_.SetText(kArcStatus, kTxtArchivesFolderFailed);
    }

    Form form_;
    std::string folder_;
    std::vector<std::string> names_;  // the archive of each list row
    std::shared_ptr<ArchiveListingRun> listing_;
    std::shared_ptr<ArchiveCheckRun> run_;
    std::shared_ptr<ArchiveRestoreRun> restore_;
};

}  // namespace

const FormSpec kArcFormLayout = {"TArcForm", kTxtArchivesCaption, 456, 287, FormPosition::ScreenCenter,
                                 kArcControls, sizeof kArcControls / sizeof kArcControls[0]};

void ShowArchivesDialog(HWND owner) {
    DialogSlot slot;
    if (!slot.TakenOrOpenShown()) return;
    // The restore's folder browser belongs to the program's window, as the
    // backup dialog's does.
    SetFolderPickerOwner(owner);
    ArchivesWindow window(owner);
    window.Run(slot);
}

}  // namespace vellamont
