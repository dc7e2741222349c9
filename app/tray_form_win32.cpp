// TRemForm: the never-shown main window behind the tray icon. Everything here
// runs on the main thread; the poll workers only hand their result over.
#include "app/tray_form_win32.h"

#include <shellapi.h>

#include <algorithm>
#include <optional>
#include <string>

#include "app/app_messages_win32.h"
#include "app/poll_worker_win32.h"
#include "app/program_start.h"
#include "app/tray_form_class_win32.h"
#include "app/tray_menu_win32.h"
#include "app/tray_state.h"
#include "backup/automatic_backup.h"
#include "backup/backup_dialog_win32.h"
#include "backup/backup_run.h"
#include "backup/backup_state.h"
#include "common/errors.h"
#include "log/operator_log.h"
#include "platform/clock.h"
#include "platform/local_dates.h"
#include "platform/win32/wide_text.h"
#include "resources/texts.h"
#include "service/exchange_guard.h"
#include "settings/settings.h"
#include "settings/settings_store.h"
#include "version.h"

namespace vellamont {

namespace {

constexpr UINT kExpTimMs = 100;
// How long the program's end waits for a cancelled manual backup to stop and
// remove its temporary file; a service that stalls is not waited out (the
// next run removes the leftover).
constexpr DWORD kManualBackupEndMs = 4000;

// Sent when a display's scaling changes (Windows 8.1 on; the XP headers lack it).
constexpr UINT kDpiChangedMessage = 0x02E0;  // WM_DPICHANGED

// Design-time place of the form: off screen to the left.
constexpr int kFormLeft = -300;
constexpr int kFormWidth = 276;
constexpr int kFormHeight = 80;

// The one main window of the process; touched by the main thread only.
TRemForm MainForm;

LRESULT CALLBACK FormWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return MainForm.WndProc(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK ControlWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return MainForm.ControlProc(hwnd, message, wParam, lParam);
}

}  // namespace

void SaveSettingsQuietly() {
    try {
        SaveSettings();
    } catch (const OperationError&) {
    }
}

void TRemForm::SetTray(int glyph, const std::string& tip) {
    if (destroyed_) return;
    glyph_ = glyph;
    tip_ = tip;
    trayData_.Modify(glyphs_[glyph], tip);
}

// The glyph icons in the size the notification area asks for now.
void TRemForm::BuildGlyphs(int iconSide) {
    try {
        BuildTrayGlyphs(LoadGlyphStrip(instance_), iconSide, glyphs_);
        iconSide_ = iconSide;
    } catch (const OperationError&) {
        // Without the strip the icon has no picture but the menu still works.
    }
}

// A display's scaling changed: the glyphs are drawn again for the new icon
// size and the current one shown in it.
void TRemForm::DpiChanged(int dpi) {
    const int side = TrayIconSide(dpi);
    if (side == iconSide_ || destroyed_) return;
    BuildGlyphs(side);
    SetTray(glyph_, tip_);
}

// RxTim: a window timer whose interval comes from the poll schedule. Setting
// the timer again restarts its count, like changing a running timer's interval.
void TRemForm::ArmRxTim() {
    if (rxTimEnabled_ && !destroyed_) SetTimer(handle_, kRxTimId, schedule_.Interval(), nullptr);
}

void TRemForm::EnableRxTim(bool on) {
    rxTimEnabled_ = on;
    if (on)
        ArmRxTim();
    else
        KillTimer(handle_, kRxTimId);
}

void TRemForm::PollSoon() {
    schedule_.PollSoon();
    ArmRxTim();
}

// With RxTim stopped (a dialog open) the delay waits for its restart.
void TRemForm::PollIn(uint32_t ms) {
    schedule_.PollIn(ms);
    ArmRxTim();
}

void TRemForm::HideWindows() {
    SetWindowPos(handle_, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TRemForm::OpenServiceSite() { SetTimer(handle_, kExpTimId, kExpTimMs, nullptr); }

void TRemForm::ExpTimTimer() {
    KillTimer(handle_, kExpTimId);
    const std::string url = CurrentSettings()->ServiceUrl;
    if (!IsWebAddress(url)) return;
    // Failures are not reported: the browser either opens or it does not.
    ShellExecuteW(nullptr, L"open", Cp1250ToWide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void TRemForm::RxTimTimer() {
    EnableRxTim(false);
    schedule_.ApplyPeriod(CurrentSettings()->PeriodIndex);
    lastPollStart_ = GetTickCount();
    StartPollWorker(handle_, schedule_.PollsPerBackup(), schedule_.Interval());
    sessions_.Start(handle_);
    EnableRxTim(true);
}

// Sets BakTim for the next try of the automatic backup, or stops it when
// none is planned. A try under way arms it again when it reports back.
void TRemForm::ArmBakTim() {
    KillTimer(handle_, kBakTimId);
    if (destroyed_ || backupTryRunning_) return;
    const std::optional<uint64_t> at = NextBackupTryAtMs();
    if (!at) return;
    const uint64_t now = BackupClockMs();
    const uint64_t wait = *at > now ? *at - now : 0;
    // A window timer takes up to USER_TIMER_MAXIMUM; retries are minutes away.
    SetTimer(handle_, kBakTimId, static_cast<UINT>(std::min<uint64_t>(std::max<uint64_t>(wait, 1), 0x7FFFFFFF)),
             nullptr);
}

// The try runs on a worker: a backup blocks for the whole download. While
// another exchange holds the guard it would not be taken, so the timer looks
// again shortly without starting a thread.
void TRemForm::BakTimTimer() {
    KillTimer(handle_, kBakTimId);
    if (destroyed_ || backupTryRunning_) return;
    if (ExchangeRunning()) {
        SetTimer(handle_, kBakTimId, kBusyRecheckMs, nullptr);
        return;
    }
    backupTryRunning_ = StartBackupTryWorker(handle_);
    // Without a thread the try stays due: the timer looks again shortly.
    if (!backupTryRunning_) SetTimer(handle_, kBakTimId, kBusyRecheckMs, nullptr);
}

// The hand-over of a finished poll: the worker waits in SendMessage while
// the outcome, read whole, becomes the glyph and tip. After a wake a failed
// poll is tried again soon.
void TRemForm::ShowTrayState() {
    const PollOutcome outcome = GetPollOutcome();
    const TrayState state = ChooseTrayState(outcome, CurrentSettings()->ShowTexts);
    SetTray(state.Glyph, state.Tip);
    // Only the first state and its changes go to the log.
    if (const auto line = pollLog_.AfterPoll(outcome)) LogEvent(*line);
    TellBackupState(!TellReminder(outcome));
    if (const auto retry = wake_.AfterPoll(outcome.LastResult == kExchangeFailed, GetTickCount())) PollIn(*retry);
    // The poll's backup step may have planned a try.
    ArmBakTim();
}

// A reminder falling due: one balloon, its day kept so that a restart does
// not repeat it. A moved day (the test build's) is never stored: a restart
// counts from the system's day. Whether a balloon was shown.
bool TRemForm::TellReminder(const PollOutcome& outcome) {
    const auto balloon =
        notices_.AfterPoll(outcome, CurrentSettings()->ShowTexts, CalendarDay(LocalNow(), dayShift_));
    if (!balloon) return false;
    ShowBalloon(Balloon::Reminder, balloon->Title, balloon->Text, TrayIconRecord::BalloonSign::Info);
    if (dayShift_ == 0) SaveNoticeMemory(notices_.Memory());
    return true;
}

// The operator's warnings (no good backup for 24 hours, archives dated in
// the future), each at most once a day and never over another balloon of
// the same hand-over.
void TRemForm::TellBackupState(bool mayShow) {
    const auto notice = DueBackupNotice(mayShow, CalendarDay(LocalNow(), dayShift_));
    if (!notice) return;
    ShowBalloon(Balloon::Warning, notice->title, notice->text, TrayIconRecord::BalloonSign::Warning);
}

// Every balloon goes through here, so that a click on it knows whose it is.
void TRemForm::ShowBalloon(Balloon kind, const std::string& title, const std::string& text,
                           TrayIconRecord::BalloonSign sign) {
    trayData_.ShowBalloon(title, text, sign);
    balloonUp_ = kind;
}

#ifdef VELLAMONT_TEST_SEAMS
// The test build lets days pass: wParam is a signed number of days. A shift
// that would leave int's range is ignored.
void TRemForm::ShiftDay(INT_PTR days) {
    int shifted = 0;
    if (!__builtin_add_overflow(dayShift_, days, &shifted)) dayShift_ = shifted;
}
#endif

// The computer woke: one poll a few seconds later, when the network is up.
void TRemForm::Resumed() {
    if (const auto delay = wake_.OnResume(GetTickCount())) PollIn(*delay);
}

void TRemForm::Unlocked() {
    if (const auto delay = wake_.OnUnlock(GetTickCount(), lastPollStart_, schedule_.Period())) PollIn(*delay);
}

void TRemForm::StartMessageHandler() {
    HideWindows();
    PollSoon();
    EnableRxTim(true);
}

void TRemForm::FormDestroy() {
    KillTimer(handle_, kRxTimId);
    KillTimer(handle_, kExpTimId);
    KillTimer(handle_, kBakTimId);
    sessions_.Stop(handle_);
    SaveSettingsQuietly();
    trayData_.Delete();
    glyphs_.Free();
    popupMenu_.Reset();
    destroyed_ = true;
    // The icon is gone already; the process ends once this returns (also at
    // log-off), so a manual backup is stopped here.
    EndManualBackup(kManualBackupEndMs);
    LogEvent("Vellamont " VELLAMONT_VERSION_TEXT " ended");
}

LRESULT TRemForm::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Any program can post these: what does not fit is ignored.
    case TrayCallbackMessage:
        if (wParam == kTrayIconId) TrayCallback(lParam);
        return 0;
    case StartMessage:
        if (startPosted_) {
            startPosted_ = false;
            StartMessageHandler();
        }
        return 0;
    case ShowStateMessage:
        if (TakeShowStateHandOver() && !destroyed_) ShowTrayState();
        return 0;
    case BackupFailedMessage:
        if (const auto text = TakeBackupFailedText(); text && !destroyed_)
            ShowBalloon(Balloon::BackupFailed, kTxtBackupFailedTitle, *text, TrayIconRecord::BalloonSign::Error);
        return 0;
    case BackupTryDoneMessage:
        // Only the backup timer's own worker ends a try.
        if (!TakeBackupTryHandOver()) return 0;
        backupTryRunning_ = false;
        ArmBakTim();
        return 0;
#ifdef VELLAMONT_TEST_SEAMS
    case ShiftDayMessage:
        ShiftDay(static_cast<INT_PTR>(wParam));
        return 0;
#endif
    case WM_TIMER:
        if (wParam == kRxTimId)
            RxTimTimer();
        else if (wParam == kExpTimId)
            ExpTimTimer();
        else if (wParam == kBakTimId)
            BakTimTimer();
        return 0;
    case WM_POWERBROADCAST:
        if (wParam == PBT_APMRESUMEAUTOMATIC || wParam == PBT_APMRESUMESUSPEND) Resumed();
        return TRUE;
    case kDpiChangedMessage:
        DpiChanged(LOWORD(wParam));
        return 0;
    case kSessionChangeMessage:
        if (wParam == kSessionUnlock) Unlocked();
        return 0;
    case WM_SYSCOMMAND:
        // A minimise request hides the window again.
        if ((wParam & 0xFFF0) == SC_MINIMIZE) {
            HideWindows();
            return 0;
        }
        break;
    case WM_ENDSESSION:
        // Logging off ends the process without a close: save and remove now.
        if (wParam) DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        FormDestroy();
        PostQuitMessage(0);
        return 0;
    default:
        if (message == taskbarCreatedMessage_ && message != 0) {
            trayData_.AddAgain();
            return 0;
        }
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Installed over the form's own procedure: answers the control message that
// a later start broadcasts; lParam kControlClose closes the program.
LRESULT TRemForm::ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == controlMessage_ && message != 0) {
        if (lParam != kControlClose) return 0;
        // An open menu would go on tracking for a window that no longer exists.
        if (menuOpen_) EndMenu();
        // A normal close: FormDestroy saves the settings before the sender's
        // wait ends.
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        return 0;
    }
    return CallWindowProcW(previousWndProc_, hwnd, message, wParam, lParam);
}

// The program has loaded its settings before the form is created.
void TRemForm::FormCreate(HINSTANCE instance) {
    notices_ = ReminderNotices(LoadNoticeMemory());
    StartBackupWatch();
    instance_ = instance;
    BuildGlyphs(TrayIconSide());
    popupMenu_.Reset(BuildTrayMenu());
    tip_ = kTxtQuerying;
    trayData_.Add(handle_, glyphs_[glyph_], tip_);
    taskbarCreatedMessage_ = RegisterWindowMessageW(kTaskbarCreatedName);
    controlMessage_ = RegisterWindowMessageW(kInstanceName);
    previousWndProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ControlWndProc)));
    sessions_.Start(handle_);
    startPosted_ = PostMessageW(handle_, StartMessage, 0, 0) != FALSE;
}

bool TRemForm::Create(HINSTANCE instance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &FormWndProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = kFormClass;
    if (!RegisterClassExW(&wc)) return false;

    // Never shown: a borderless popup left of the screen with no taskbar
    // button. It stays unowned and top-level so that the broadcast of a
    // later start reaches it.
    handle_ = CreateWindowExW(WS_EX_TOOLWINDOW, kFormClass, L"Vellamont", WS_POPUP, kFormLeft, 0, kFormWidth,
                              kFormHeight, nullptr, nullptr, instance, nullptr);
    if (!handle_) return false;
    FormCreate(instance);
    return true;
}

int RunTrayForm(HINSTANCE instance) {
    if (!MainForm.Create(instance)) return 1;
    // Ends with the window: a menu or dialog loop running at the close may
    // swallow the quit message.
    MSG msg;
    while (!MainForm.Destroyed() && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

}  // namespace vellamont
