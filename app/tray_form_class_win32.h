// TRemForm, the hidden main window, as its parts see it: the window and its
// tray icon (tray_form_win32.cpp) and the menu's commands with the icon's
// mouse messages (tray_form_menu_win32.cpp).
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "app/poll_schedule.h"
#include "app/poll_state_log.h"
#include "app/reminder_notice.h"
#include "app/session_watch_win32.h"
#include "app/tray_icon_win32.h"
#include "app/tray_state.h"
#include "app/wake_refresh.h"
#include "platform/win32/owned_handle.h"
#include "service/exchange_outcome.h"

namespace vellamont {

constexpr UINT_PTR kRxTimId = 1;
constexpr UINT_PTR kExpTimId = 2;
// BakTim: the backup timer, armed for the next try of the automatic backup
// (a retry, or a scheduled run the busy exchange held back).
constexpr UINT_PTR kBakTimId = 3;

// Saves the settings; a registry that refuses is not reported.
void SaveSettingsQuietly();

class TRemForm {
public:
    bool Create(HINSTANCE instance);
    bool Destroyed() const { return destroyed_; }
    LRESULT WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    // What a click on the balloon shown last does: a reminder's opens the
    // service's page, a failed backup's the archives window.
    enum class Balloon { None, Reminder, BackupFailed, Warning };

    // A menu or dialog loop runs inside `body`; false when "Exit" closed the
    // window meanwhile, and nothing more may happen then. Such a loop may
    // have taken the quit message for itself, and the main loop's GetMessage
    // would then wait for ever, so it is posted again.
    template <typename Body>
    bool RunModalLoop(Body body) {
        body();
        if (!destroyed_) return true;
        PostQuitMessage(0);
        return false;
    }

    void FormCreate(HINSTANCE instance);
    void FormDestroy();
    void SetTray(int glyph, const std::string& tip);
    void BuildGlyphs(int iconSide);
    void DpiChanged(int dpi);
    void ArmRxTim();
    void EnableRxTim(bool on);
    void PollSoon();
    void PollIn(uint32_t ms);
    void HideWindows();
    void OpenServiceSite();
    void ExpTimTimer();
    void RxTimTimer();
    void ArmBakTim();
    void BakTimTimer();
    void PocItemClick();
    void SetItemClick();
    void BakItemClick();
    void ArcItemClick();
    void ShowPopupMenu();
    void RunMenuCommand(UINT command);
    void TrayCallback(LPARAM mouseMessage);
    void ShowTrayState();
    void StartMessageHandler();
    void Resumed();
    void Unlocked();
    bool TellReminder(const PollOutcome& outcome);
    void TellBackupState(bool mayShow);
    void ShowBalloon(Balloon kind, const std::string& title, const std::string& text,
                     TrayIconRecord::BalloonSign sign);
    void BalloonClicked();
#ifdef VELLAMONT_TEST_SEAMS
    void ShiftDay(INT_PTR days);
#endif

    HWND handle_ = nullptr;
    WNDPROC previousWndProc_ = nullptr;
    UINT controlMessage_ = 0;
    UINT taskbarCreatedMessage_ = 0;
    MenuHandle popupMenu_;
    HINSTANCE instance_ = nullptr;
    TrayGlyphs glyphs_;
    int iconSide_ = 0;               // the glyph icons' size
    int glyph_ = kPendingGlyph;      // shown now, with tip_
    std::string tip_;
    TrayIconRecord trayData_;
    PollSchedule schedule_;
    WakeRefresh wake_;
    std::optional<DWORD> lastPollStart_;
    bool rxTimEnabled_ = false;
    bool backupTryRunning_ = false;  // a worker of BakTim has not reported back
    ReminderNotices notices_;
#ifdef VELLAMONT_TEST_SEAMS
    int dayShift_ = 0;  // days added to the system's (ShiftDayMessage)
#else
    static constexpr int dayShift_ = 0;
#endif
    bool startPosted_ = false;          // StartMessage posted and not yet handled
    Balloon balloonUp_ = Balloon::None;  // the kind of the balloon shown last
    PollStateLog pollLog_;
    bool menuOpen_ = false;   // inside TrackPopupMenu
    bool destroyed_ = false;  // FormDestroy has run
    SessionWatch sessions_;
};

}  // namespace vellamont
