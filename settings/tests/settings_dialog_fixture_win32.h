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
