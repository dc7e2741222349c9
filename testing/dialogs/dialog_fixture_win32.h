// The dialog tests' fixture: an owner window in place of the program's hidden
// main window, and a dialog run on the test's thread while a Driver works it
// from another.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>

#include "testing/dialogs/dialog_driver_win32.h"

namespace vellamont::test_support {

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
