// The settings dialog tests' fixture: the dialog run on the test's thread
// under an owner window, driven from another (the shared dialog fixture),
// with a known set of settings.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#include "resources/texts.h"
#include "settings/settings.h"
#include "settings/settings_dialog_win32.h"
#include "testing/dialogs/dialog_fixture_win32.h"

namespace vellamont {

// Under wine without a window manager, hiding a managed window waits about two
// seconds for a manager that never answers. Windows of this test program are
// made unmanaged (wine then draws their frames itself); the setting is wine's
// per-program one and is read when the first window is created, after this.
class WineUnmanagedWindows : public ::testing::Environment {
public:
    void SetUp() override {
        if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr) return;
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring exe = path;
        exe = exe.substr(exe.find_last_of(L"\\/") + 1);
        const std::wstring key = L"Software\\Wine\\AppDefaults\\" + exe + L"\\X11 Driver";
        HKEY k = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) ==
            ERROR_SUCCESS) {
            RegSetValueExW(k, L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"N"), 2 * sizeof(wchar_t));
            RegCloseKey(k);
        }
    }
};
inline ::testing::Environment* const kWineEnvironment = ::testing::AddGlobalTestEnvironment(new WineUnmanagedWindows);

inline const std::string kSetCaption = kTxtSettingsCaption;

class SettingsDialogTest : public test_support::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        if (IsSkipped()) return;
        PutSettings(Base());
    }

    static Settings Base() {
        Settings s = DefaultSettings("C:\\Vellamont");
        s.UserName = "novak";
        s.Password = "tajne";
        s.ServiceUrl = "http://upominky.example.cz";
        s.ProxyHost = "proxy.example.cz";
        s.ProxyPort = "3128";
        s.ProxyUser = "pn";
        s.ProxyPassword = "ph";
        s.PeriodIndex = 1;
        s.BackupDir = "D:\\Zalohy";
        s.AutoBackup = true;
        return s;
    }

    // Runs the dialog on this thread while `script` drives it from another.
    bool Run(const std::function<void(test_support::Driver&)>& script) {
        bool confirmed = false;
        RunDriven([&] { confirmed = ShowSettingsDialog(owner_); }, script);
        return confirmed;
    }
};

}  // namespace vellamont
