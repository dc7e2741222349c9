// TBakForm: the backup folder, the automatic-backup switch and "Vytvořit
// zálohu"; its layout and its two handlers.
#include "backup/backup_dialog_win32.h"

#include <string>

#include "backup/backup_run.h"
#include "backup/folder_picker_win32.h"
#include "resources/texts.h"
#include "common/secure_wipe.h"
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
    {K::Button, kBakDirBtn, "DirBtn", 0, 372, 23, 22, 21, "...."},
    {K::CheckBox, kBakBakBox, "BakBox", 0, 83, 61, 246, 17, kTxtAutoBackup},
};

std::string CutFolder(const std::string& text) { return text.substr(0, kBackupDirCapacity); }

// Replaces BackupDir (and AutoBackup when given) in the current settings.
void TakeOver(const std::string& folder, const bool* autoBackup) {
    Settings settings = GetSettings();
    settings.BackupDir = CutFolder(folder);
    if (autoBackup != nullptr) settings.AutoBackup = *autoBackup;
    PutSettings(settings);
    SecureWipe(settings.Password);
    SecureWipe(settings.ProxyPassword);
}

// "Vytvořit zálohu": the folder takes effect at once (not yet saved), then
// the backup runs here on the main thread; nothing is shown either way.
void SavBtnClick(Form& form) {
    TakeOver(form.Text(kBakBakEdt), nullptr);
    RunBackup();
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
    SetFolderPickerOwner(owner);
    Form form(kBakFormLayout, owner);
    {
        Settings settings = GetSettings();
        form.SetText(kBakBakEdt, settings.BackupDir);
        form.SetChecked(kBakBakBox, settings.AutoBackup);
        SecureWipe(settings.Password);
        SecureWipe(settings.ProxyPassword);
    }
    form.OnClick(kBakSavBtn, [&form] { SavBtnClick(form); });
    form.OnClick(kBakDirBtn, [&form] { DirBtnClick(form); });
    // The only way out is the window frame (close box, system menu, Alt+F4);
    // however it closed, the folder and the switch are taken over and saved.
    form.ShowModal();
    // The window is gone only when its owner was destroyed under it (the
    // program ending meanwhile); its empty controls must not replace the
    // folder then.
    if (form.Handle() != nullptr) {
        const bool autoBackup = form.Checked(kBakBakBox);
        TakeOver(form.Text(kBakBakEdt), &autoBackup);
    }
    SaveSettings();
}

}  // namespace vellamont
