// The dialog tests' fixture: an owner window in place of the program's hidden
// main window, and a dialog run on the test's thread while a Driver works it
// from another; under wine the test program's windows are unmanaged.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#include "testing/dialogs/dialog_driver_win32.h"

namespace vellamont::test_support {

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
inline ::testing::Environment* const kWineEnvironment =
    ::testing::AddGlobalTestEnvironment(new WineUnmanagedWindows);

// The visible top-level window of `windowClass` that belongs to this process.
inline HWND VisibleWindowOfThisProcess(const wchar_t* windowClass) {
    HWND w = nullptr;
    while ((w = FindWindowExW(nullptr, w, windowClass, nullptr)) != nullptr) {
        DWORD process = 0;
        GetWindowThreadProcessId(w, &process);
        if (process == GetCurrentProcessId() && IsWindowVisible(w)) return w;
    }
    return nullptr;
}

class DialogTest : public ::testing::Test {
protected:
    // Without a desktop the test is skipped: a fixture that sets up more
    // returns when IsSkipped() after calling this.
    void SetUp() override {
        owner_ = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        if (owner_ == nullptr || GetSystemMetrics(SM_CXSCREEN) <= 0)
            GTEST_SKIP() << "no desktop to show dialogs on (run under a display, e.g. xvfb-run)";
    }
    void TearDown() override {
        if (owner_ != nullptr) DestroyWindow(owner_);
    }

    // Runs `show` (a dialog's modal loop under owner_) on this thread while
    // `script` drives it from another; what the script found wrong fails the
    // test. With `formClass`, a script that fails half-way closes that form
    // itself (the driver then closes whatever else is left open), so the
    // modal loop always ends.
    void RunDriven(const std::function<void()>& show, const std::function<void(Driver&)>& script,
                   const wchar_t* formClass = nullptr) {
        std::function<void(Driver&)> drive = script;
        if (formClass != nullptr) {
            drive = [script, formClass](Driver& d) {
                try {
                    script(d);
                } catch (...) {
                    if (HWND form = VisibleWindowOfThisProcess(formClass)) PostMessageW(form, WM_CLOSE, 0, 0);
                    throw;
                }
            };
        }
        Driver driver(drive);
        show();
        driver.Join();
        EXPECT_TRUE(driver.Errors().empty()) << driver.ErrorText();
    }

    HWND owner_ = nullptr;
};

}  // namespace vellamont::test_support
