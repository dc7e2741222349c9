// TRemForm's menu: its commands, the operator's lines in it, and the tray
// icon's mouse messages and balloon clicks that lead to them.
#include <windows.h>

#include <string>
#include <vector>

#include "app/app_messages_win32.h"
#include "app/tray_form_class_win32.h"
#include "app/tray_menu_win32.h"
#include "app/tray_state.h"
#include "backup/archives_dialog_win32.h"
#include "backup/backup_dialog_win32.h"
#include "backup/backup_state.h"
#include "common/errors.h"
#include "platform/win32/dialog_slot.h"
#include "resources/texts.h"
#include "settings/settings.h"
#include "settings/settings_dialog_win32.h"
#include "settings/settings_store.h"

namespace vellamont {

void TRemForm::PocItemClick() {
    SetTray(kPendingGlyph, kTxtQuerying);
    PollSoon();
}

void TRemForm::SetItemClick() {
    EnableRxTim(false);
    bool confirmed = false;
    if (!RunModalLoop([&] { confirmed = ShowSettingsDialog(handle_); })) return;
    if (confirmed) {
        SaveSettingsQuietly();
        PollSoon();
        SetTray(kPendingGlyph, kTxtQuerying);
        try {
            SetAutoStart(CurrentSettings()->AutoStart);
        } catch (const OperationError&) {
        }
    }
    EnableRxTim(true);
}

void TRemForm::BakItemClick() {
    RunModalLoop([&] { ShowBackupDialog(handle_); });
}

void TRemForm::ArcItemClick() {
    RunModalLoop([&] { ShowArchivesDialog(handle_); });
}

void TRemForm::RunMenuCommand(UINT command) {
    switch (command) {
    case SetItem: SetItemClick(); break;
    case PocItem: PocItemClick(); break;
    case WebItem: OpenServiceSite(); break;
    case EndItem: SendMessageW(handle_, WM_CLOSE, 0, 0); break;
    case BakItem: BakItemClick(); break;
    case ArcItem: ArcItemClick(); break;
    default: break;
    }
}

void TRemForm::ShowPopupMenu() {
    // While a dialog from the menu is open, a second one must not start on
    // top of it: the open dialog comes forward instead.
    if (DialogSlot::BringOpenForward()) return;
    HCURSOR arrow = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    SetCursor(arrow);
    POINT at{};
    GetCursorPos(&at);
    // The window must be foreground or the menu stays open when the user
    // clicks elsewhere.
    SetForegroundWindow(handle_);
    SetCursor(arrow);
    const bool backupOffered = IsBackupOperator(CurrentSettings()->UserName);
    EnableMenuItem(popupMenu_.Get(), BakItem, MF_BYCOMMAND | (backupOffered ? MF_ENABLED : MF_GRAYED));
    // The operator sees the backups' state beside "Záloha"; others the menu as built.
    SetBackupStateLines(popupMenu_.Get(), backupOffered ? BackupMenuLines() : std::vector<std::string>());
    OfferArchivesItem(popupMenu_.Get(), backupOffered);
    UINT command = 0;
    const bool open = RunModalLoop([&] {
        menuOpen_ = true;
        command = static_cast<UINT>(TrackPopupMenu(popupMenu_.Get(),
                                                   TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY,
                                                   at.x, at.y, 0, handle_, nullptr));
        menuOpen_ = false;
    });
    if (!open) return;
    PostMessageW(handle_, WM_NULL, 0, 0);
    RunMenuCommand(command);
}

void TRemForm::TrayCallback(LPARAM mouseMessage) {
    switch (static_cast<UINT>(mouseMessage)) {
    case WM_LBUTTONDBLCLK:
        SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
        OpenServiceSite();
        break;
    case WM_RBUTTONDOWN:
        ShowPopupMenu();
        break;
    case kBalloonUserClick:
        BalloonClicked();
        break;
    case kBalloonTimeout:
    case kBalloonHide:
        balloonUp_ = Balloon::None;
        break;
    default:
        break;
    }
}

// A click on a reminder's balloon opens the service's page, as the menu's
// "Otevřít" does; one on a failed backup's balloon opens the archives window,
// as the operator's "Zálohy…" does (the account may have changed since).
// The warnings' balloons only close.
void TRemForm::BalloonClicked() {
    const Balloon clicked = balloonUp_;
    balloonUp_ = Balloon::None;
    if (clicked == Balloon::Reminder) OpenServiceSite();
    if (clicked == Balloon::BackupFailed && IsBackupOperator(CurrentSettings()->UserName)) ArcItemClick();
}

}  // namespace vellamont
