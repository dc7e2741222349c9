// TRemForm: the never-shown main window behind the tray icon. Everything here
// runs on the main thread; the poll workers only hand their result over.
#include "app/tray_form_win32.h"

#include <shellapi.h>

#include <string>
#include <vector>

#include "app/poll_schedule.h"
#include "app/poll_worker_win32.h"
#include "app/program_start.h"
#include "app/tray_icon_win32.h"
#include "app/tray_state.h"
#include "backup/backup_dialog_win32.h"
#include "backup/backup_run.h"
#include "common/errors.h"
#include "platform/win32/wide_text.h"
#include "resources/texts.h"
#include "service/service_query.h"
#include "settings/settings.h"
#include "settings/settings_dialog_win32.h"
#include "settings/settings_store.h"

namespace vellamont {

namespace {

constexpr wchar_t kFormClass[] = L"TRemForm";
constexpr UINT_PTR kRxTimId = 1;
constexpr UINT_PTR kExpTimId = 2;
constexpr UINT kExpTimMs = 100;
// How long the program's end waits for a cancelled manual backup to stop and
// remove its temporary file; a service that stalls is not waited out (the
// next run removes the leftover).
constexpr DWORD kManualBackupEndMs = 4000;

// Menu command identifiers.
enum : UINT { SetItem = 1, PocItem, WebItem, EndItem, BakItem };

// Design-time place of the form: off screen to the left.
constexpr int kFormLeft = -300;
constexpr int kFormWidth = 276;
constexpr int kFormHeight = 80;

struct TRemForm {
    HWND Handle = nullptr;
    WNDPROC PreviousWndProc = nullptr;
    UINT ControlMessage = 0;
    UINT TaskbarCreatedMessage = 0;
    HMENU PopupMenu = nullptr;
    TrayGlyphs Glyphs;
    TrayIconRecord TrayData;
    PollSchedule Schedule;
    bool RxTimEnabled = false;
    int ModalDepth = 0;      // a dialog from the menu is open
    bool MenuOpen = false;   // inside TrackPopupMenu
    bool Destroyed = false;  // FormDestroy has run
};

// The one main window of the process; touched by the main thread only.
TRemForm MainForm;

// After a menu or dialog returns: true when "Exit" closed the window
// meanwhile. A modal loop may have taken the quit message for itself, and
// the main loop's GetMessage would then wait for ever: post it again.
bool ClosedMeanwhile() {
    if (!MainForm.Destroyed) return false;
    PostQuitMessage(0);
    return true;
}

void SetTray(int glyph, const std::string& tip) {
    if (MainForm.Destroyed) return;
    MainForm.TrayData.Modify(MainForm.Glyphs[glyph], tip);
}

// RxTim: a window timer whose interval comes from the poll schedule. Setting
// the timer again restarts its count, like changing a running timer's interval.
void ArmRxTim() {
    if (MainForm.RxTimEnabled && !MainForm.Destroyed) SetTimer(MainForm.Handle, kRxTimId, MainForm.Schedule.Interval(), nullptr);
}

void EnableRxTim(bool on) {
    MainForm.RxTimEnabled = on;
    if (on)
        ArmRxTim();
    else
        KillTimer(MainForm.Handle, kRxTimId);
}

void PollSoon() {
    MainForm.Schedule.PollSoon();
    ArmRxTim();
}

void HideWindows() {
    SetWindowPos(MainForm.Handle, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void OpenServiceSite() { SetTimer(MainForm.Handle, kExpTimId, kExpTimMs, nullptr); }

void ExpTimTimer() {
    KillTimer(MainForm.Handle, kExpTimId);
    const std::string url = GetSettings().ServiceUrl;
    if (!IsWebAddress(url)) return;
    // Failures are not reported: the browser either opens or it does not.
    ShellExecuteW(nullptr, L"open", Cp1250ToWide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void SaveSettingsQuietly() {
    try {
        SaveSettings();
    } catch (const PlatformError&) {
    }
}

void RxTimTimer() {
    EnableRxTim(false);
    MainForm.Schedule.ApplyPeriod(GetSettings().PeriodIndex);
    StartPollWorker(MainForm.Handle, MainForm.Schedule.PollsPerBackup());
    EnableRxTim(true);
}

void PocItemClick() {
    SetTray(kPendingGlyph, kTxtQuerying);
    PollSoon();
}

void SetItemClick() {
    EnableRxTim(false);
    ++MainForm.ModalDepth;
    const bool confirmed = ShowSettingsDialog(MainForm.Handle);
    --MainForm.ModalDepth;
    if (ClosedMeanwhile()) return;
    if (confirmed) {
        SaveSettingsQuietly();
        PollSoon();
        SetTray(kPendingGlyph, kTxtQuerying);
        try {
            SetAutoStart(GetSettings().AutoStart);
        } catch (const PlatformError&) {
        }
    }
    EnableRxTim(true);
}

void BakItemClick() {
    ++MainForm.ModalDepth;
    ShowBackupDialog(MainForm.Handle);
    --MainForm.ModalDepth;
    ClosedMeanwhile();
}

HMENU BuildPopupMenu() {
    HMENU menu = CreatePopupMenu();
    auto item = [menu](UINT id, const char* caption) {
        AppendMenuW(menu, MF_STRING, id, Cp1250ToWide(caption).c_str());
    };
    item(SetItem, kTxtMenuSettings);
    item(PocItem, kTxtMenuQuery);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    item(WebItem, kTxtMenuOpen);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    item(EndItem, kTxtMenuExit);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    item(BakItem, kTxtMenuBackup);
    return menu;
}

void RunMenuCommand(UINT command) {
    switch (command) {
    case SetItem: SetItemClick(); break;
    case PocItem: PocItemClick(); break;
    case WebItem: OpenServiceSite(); break;
    case EndItem: SendMessageW(MainForm.Handle, WM_CLOSE, 0, 0); break;
    case BakItem: BakItemClick(); break;
    default: break;
    }
}

void ShowPopupMenu() {
    // While a dialog from the menu is open, a second one must not start on
    // top of it: bring the open dialog forward instead.
    if (MainForm.ModalDepth > 0) {
        HWND popup = GetLastActivePopup(MainForm.Handle);
        if (popup && popup != MainForm.Handle) SetForegroundWindow(popup);
        return;
    }
    HCURSOR arrow = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    SetCursor(arrow);
    POINT at{};
    GetCursorPos(&at);
    // The window must be foreground or the menu stays open when the user
    // clicks elsewhere.
    SetForegroundWindow(MainForm.Handle);
    SetCursor(arrow);
    const bool backupOffered = IsBackupOperator(GetSettings().UserName);
    EnableMenuItem(MainForm.PopupMenu, BakItem, MF_BYCOMMAND | (backupOffered ? MF_ENABLED : MF_GRAYED));
    MainForm.MenuOpen = true;
    const UINT command = static_cast<UINT>(TrackPopupMenu(
        MainForm.PopupMenu, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, 0,
        MainForm.Handle, nullptr));
    MainForm.MenuOpen = false;
    if (ClosedMeanwhile()) return;
    PostMessageW(MainForm.Handle, WM_NULL, 0, 0);
    RunMenuCommand(command);
}

void TrayCallback(LPARAM mouseMessage) {
    switch (static_cast<UINT>(mouseMessage)) {
    case WM_LBUTTONDBLCLK:
        SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
        OpenServiceSite();
        break;
    case WM_RBUTTONDOWN:
        ShowPopupMenu();
        break;
    default:
        break;
    }
}

// The hand-over of a finished poll: the worker waits in SendMessage while
// the outcome, read whole, becomes the glyph and tip.
void ShowTrayState() {
    const TrayState state = ChooseTrayState(GetPollOutcome(), GetSettings().ShowTexts);
    SetTray(state.Glyph, state.Tip);
}

void StartMessageHandler() {
    HideWindows();
    PollSoon();
    EnableRxTim(true);
}

void FormDestroy() {
    KillTimer(MainForm.Handle, kRxTimId);
    KillTimer(MainForm.Handle, kExpTimId);
    SaveSettingsQuietly();
    MainForm.TrayData.Delete();
    MainForm.Glyphs.Free();
    if (MainForm.PopupMenu) DestroyMenu(MainForm.PopupMenu);
    MainForm.PopupMenu = nullptr;
    MainForm.Destroyed = true;
    // The icon is gone already; the process ends once this returns (also at
    // log-off), so a manual backup is stopped here.
    EndManualBackup(kManualBackupEndMs);
}

LRESULT CALLBACK FormWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case TrayCallbackMessage:
        TrayCallback(lParam);
        return 0;
    case StartMessage:
        StartMessageHandler();
        return 0;
    case ShowStateMessage:
        if (!MainForm.Destroyed) ShowTrayState();
        return 0;
    case BackupFailedMessage:
        if (!MainForm.Destroyed)
            MainForm.TrayData.ShowBalloon(kTxtBackupFailedTitle, *reinterpret_cast<const std::string*>(lParam));
        return 0;
    case WM_TIMER:
        if (wParam == kRxTimId)
            RxTimTimer();
        else if (wParam == kExpTimId)
            ExpTimTimer();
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
        if (message == MainForm.TaskbarCreatedMessage && message != 0) {
            MainForm.TrayData.AddAgain();
            return 0;
        }
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Installed over the form's own procedure: answers the control message that
// a later start broadcasts; lParam 1 closes the program.
LRESULT CALLBACK ControlWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == MainForm.ControlMessage && message != 0) {
        if (lParam != kControlClose) return 0;
        // An open menu would go on tracking for a window that no longer exists.
        if (MainForm.MenuOpen) EndMenu();
        // A normal close: FormDestroy saves the settings before the sender's
        // wait ends.
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        return 0;
    }
    return CallWindowProcW(MainForm.PreviousWndProc, hwnd, message, wParam, lParam);
}

void SetExeDirFromModule() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0) return;
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    SetExeDir(WideToCp1250(slash == std::wstring::npos ? std::wstring() : path.substr(0, slash)));
}

void FormCreate(HINSTANCE instance) {
    SetExeDirFromModule();
    try {
        LoadSettings();
    } catch (const PlatformError&) {
    }
    try {
        LoadBackupOperator();
    } catch (const PlatformError&) {
    }
    ResetBackupCountdown();
    try {
        BuildTrayGlyphs(LoadGlyphStrip(instance), TrayIconSide(), MainForm.Glyphs);
    } catch (const PlatformError&) {
        // Without the strip the icon has no picture but the menu still works.
    }
    MainForm.PopupMenu = BuildPopupMenu();
    MainForm.TrayData.Add(MainForm.Handle, MainForm.Glyphs[kPendingGlyph], kTxtQuerying);
    MainForm.TaskbarCreatedMessage = RegisterWindowMessageW(L"TaskbarCreated");
    MainForm.ControlMessage = RegisterWindowMessageW(kInstanceName);
    MainForm.PreviousWndProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(MainForm.Handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ControlWndProc)));
    PostMessageW(MainForm.Handle, StartMessage, 0, 0);
}

}  // namespace

int RunTrayForm(HINSTANCE instance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &FormWndProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = kFormClass;
    if (!RegisterClassExW(&wc)) return 1;

    // Never shown: a borderless popup left of the screen with no taskbar
    // button. It stays unowned and top-level so that the broadcast of a
    // later start reaches it.
    MainForm.Handle = CreateWindowExW(WS_EX_TOOLWINDOW, kFormClass, L"Vellamont", WS_POPUP, kFormLeft, 0,
                                  kFormWidth, kFormHeight, nullptr, nullptr, instance, nullptr);
    if (!MainForm.Handle) return 1;
    FormCreate(instance);

    // Ends with the window: a menu or dialog loop running at the close may
    // swallow the quit message.
    MSG msg;
    while (!MainForm.Destroyed && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

int VellamontMain(HINSTANCE instance) {
    std::vector<std::wstring> args;
    int argc = 0;
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
        LocalFree(argv);
    }

    // The mutex lives as long as the process: the system releases it at the end.
    CreateMutexW(nullptr, FALSE, kInstanceName);
    const bool anotherRuns = GetLastError() == ERROR_ALREADY_EXISTS;
    const StartPlan plan = PlanStart(anotherRuns, args);
    switch (plan.Action) {
    case StartAction::SignalRunningInstance: {
        const UINT control = RegisterWindowMessageW(kInstanceName);
        DWORD_PTR ignored = 0;
        // Waits until every top-level window has handled it (a hung one is
        // skipped), so the first instance has closed when this returns.
        SendMessageTimeoutW(HWND_BROADCAST, control, 0, plan.ControlParam, SMTO_ABORTIFHUNG, 10000, &ignored);
        return 0;
    }
    case StartAction::EndAtOnce:
        return 0;
    case StartAction::RunFirstInstance:
        break;
    }
    const int code = RunTrayForm(instance);
    // A poll worker may still be inside the service exchange or waiting to
    // hand over its result. Ending here, before any static object is torn
    // down, means it can never touch a destroyed object or window.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    return code;
}

}  // namespace vellamont
