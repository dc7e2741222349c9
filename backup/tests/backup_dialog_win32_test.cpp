// Drives the real backup dialog and the shell's folder browser (under wine
// with a virtual X display): the layout, the keyboard, what every close leaves
// in the settings and the registry, "Vytvořit zálohu" with and without the
// guard, and the browser's title, position, preselection and outcome.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "backup/backup_dialog_win32.h"
#include "backup/tests/zip_test_support.h"
#include "platform/registry.h"
#include "platform/win32/wide_text.h"
#include "resources/texts.h"
#include "service/exchange_guard.h"
#include "service/service_query.h"
#include "settings/settings.h"
#include "settings/settings_store.h"
#include "testing/dialogs/dialog_fixture_win32.h"

namespace vellamont {
namespace {

namespace fs = std::filesystem;
using test_support::Driver;
using test_support::SelectedTreeItem;
using test_support::VisibleWindowOfThisProcess;

const std::string kCaption = kTxtBackupCaption;
// Nothing listens there: a backup that really starts leaves a socket error.
constexpr char kClosedUrl[] = "http://127.0.0.1:1";

// The texts of a window's static children.
bool HasStaticText(Driver& d, HWND window, const std::string& text) {
    for (const std::string& s : d.StaticTexts(window))
        if (s == text) return true;
    return false;
}

class BackupDialogTest : public test_support::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        if (IsSkipped()) return;
        RegistryKey::DeleteTree(RegistryRoot::CurrentUser, kSettingsKeyPath);
        PutSettings(Base());
        StoreLastError("");
    }
    void TearDown() override {
        DialogTest::TearDown();
        RegistryKey::DeleteTree(RegistryRoot::CurrentUser, kSettingsKeyPath);
        StoreLastError("");
    }

    Settings Base() const {
        Settings s = DefaultSettings("C:\\Vellamont");
        s.UserName = "admin";
        s.Password = "heslo";
        s.ServiceUrl = kClosedUrl;
        s.PeriodIndex = 1;
        s.BackupDir = folder_.Path();
        s.AutoBackup = true;
        return s;
    }

    // Runs the dialog on this thread while `script` drives it from another.
    // A script that fails half-way still closes the dialog (the driver then
    // closes any browser left open), so the modal loop always ends.
    void Run(const std::function<void(Driver&)>& script) {
        RunDriven([this] { ShowBackupDialog(owner_); }, script, L"TBakForm");
    }

    // What the settings key holds for the folder and the switch.
    static std::string StoredFolder() {
        auto key = RegistryKey::Open(RegistryRoot::CurrentUser, kSettingsKeyPath);
        return key && key->ValueExists("bak") ? key->ReadString("bak") : "<none>";
    }
    static int StoredSwitch() {
        auto key = RegistryKey::Open(RegistryRoot::CurrentUser, kSettingsKeyPath);
        return key && key->ValueExists("baz") ? key->ReadInteger("baz") : -1;
    }

    test_support::ScratchFolder folder_;
};

TEST_F(BackupDialogTest, LaidOutAsDesignedWithTheFocusOnVytvoritZalohu) {
    struct Expected {
        int id;
        const wchar_t* windowClass;
        RECT rect;
        std::string text;
    } const controls[] = {
        {kBakLabel6, L"Static", {7, 26, 80, 39}, kTxtBackupFolder},
        {kBakBakEdt, L"Edit", {83, 23, 361, 43}, folder_.Path()},
        {kBakDirBtn, L"Button", {372, 23, 394, 44}, "...."},
        {kBakBakBox, L"Button", {83, 61, 329, 78}, kTxtAutoBackup},
        {kBakSavBtn, L"Button", {165, 96, 278, 121}, kTxtMakeBackup},
        {kBakStatus, L"Static", {7, 128, 425, 141}, ""},
    };
    Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TBakForm", kCaption);
        const SIZE client = d.ClientSize(form);
        d.Expect(client.cx == 432 && client.cy == 146,
                 "client " + std::to_string(client.cx) + "x" + std::to_string(client.cy));
        const LONG style = GetWindowLongW(form, GWL_STYLE);
        d.Expect((style & WS_SYSMENU) && !(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME)),
                 "frame: close box only, fixed size");
        RECT outer{};
        GetWindowRect(form, &outer);
        const int dx = (outer.left + outer.right) / 2 - GetSystemMetrics(SM_CXSCREEN) / 2;
        const int dy = (outer.top + outer.bottom) / 2 - GetSystemMetrics(SM_CYSCREEN) / 2;
        d.Expect(std::abs(dx) <= 2 && std::abs(dy) <= 40, "not centred on the screen");
        for (const Expected& c : controls) {
            HWND control = d.Control(form, c.id);
            const RECT r = d.ClientRectOf(form, control);
            d.Expect(r.left == c.rect.left && r.top == c.rect.top && r.right == c.rect.right &&
                         r.bottom == c.rect.bottom,
                     "control " + std::to_string(c.id) + " at " + std::to_string(r.left) + "," +
                         std::to_string(r.top) + "-" + std::to_string(r.right) + "," + std::to_string(r.bottom));
            wchar_t name[32] = {};
            GetClassNameW(control, name, 32);
            d.Expect(lstrcmpiW(name, c.windowClass) == 0, "control " + std::to_string(c.id) + " class");
            d.Expect(d.Text(control) == c.text, "control " + std::to_string(c.id) + " text " + d.Text(control));
        }
        d.Expect(GetWindowLongW(d.Control(form, kBakLabel6), GWL_STYLE) & SS_RIGHT, "label not right-aligned");
        d.Expect(d.Checked(form, kBakBakBox), "BakBox should show AutoBackup on");
        for (int id : {kBakSavBtn, kBakDirBtn})
            d.Expect((GetWindowLongW(d.Control(form, id), GWL_STYLE) & 0x0F) == BS_PUSHBUTTON,
                     "button " + std::to_string(id) + " must not be a default button");
        d.Require(d.WaitUntil([&] { return d.FocusedId(form) == kBakSavBtn; }), "focus not on SavBtn");
        // Tab order: SavBtn, BakEdt, DirBtn, BakBox, back to SavBtn.
        HWND at = d.Control(form, kBakSavBtn);
        for (int id : {kBakBakEdt, kBakDirBtn, kBakBakBox, kBakSavBtn}) {
            at = GetNextDlgTabItem(form, at, FALSE);
            d.Expect(at != nullptr && GetDlgCtrlID(at) == id, "tab order, expected " + std::to_string(id));
        }
        // A chance to take a picture of the dialog (backup/tests/backup_dialog_shot.sh).
        if (const char* hold = std::getenv("VELLAMONT_TEST_HOLD_MS")) Sleep(static_cast<DWORD>(std::atoi(hold)));
        PostMessageW(form, WM_CLOSE, 0, 0);
        d.WaitGone(form, "TBakForm");
    });
    // Closed without touching anything: every setting still reaches the registry.
    const Settings stored = LoadSettingsFrom(RegistryRoot::CurrentUser, kSettingsKeyPath, "C:\\elsewhere");
    EXPECT_EQ(stored.BackupDir, folder_.Path());
    EXPECT_TRUE(stored.AutoBackup);
    EXPECT_EQ(stored.UserName, "admin");
    EXPECT_EQ(stored.Password, "heslo");
    EXPECT_EQ(stored.PeriodIndex, 1);
    EXPECT_EQ(stored.ServiceUrl, kClosedUrl);
}

TEST_F(BackupDialogTest, EveryCloseTakesOverTheFolderCutTo250AndTheSwitch) {
    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
    } const cases[] = {
        {"close box (WM_CLOSE)", WM_CLOSE, 0},
        {"system menu or Alt+F4 (SC_CLOSE)", WM_SYSCOMMAND, SC_CLOSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutSettings(Base());
        RegistryKey::DeleteTree(RegistryRoot::CurrentUser, kSettingsKeyPath);
        const std::string typed = "D:\\" + std::string(297, 'z');
        Run([&](Driver& d) {
            HWND form = d.WaitForWindow(L"TBakForm", kCaption);
            d.SetText(form, kBakBakEdt, typed);
            d.Click(form, kBakBakBox);
            d.Require(d.WaitUntil([&] { return !d.Checked(form, kBakBakBox); }), "BakBox not cleared");
            // Nothing is taken over before the close.
            d.Expect(CurrentSettings()->BackupDir == folder_.Path(), "folder taken over before the close");
            d.Expect(CurrentSettings()->AutoBackup, "switch taken over before the close");
            PostMessageW(form, c.message, c.wParam, 0);
            d.WaitGone(form, "TBakForm");
        });
        EXPECT_EQ(CurrentSettings()->BackupDir, typed.substr(0, 250));
        EXPECT_FALSE(CurrentSettings()->AutoBackup);
        EXPECT_EQ(StoredFolder(), typed.substr(0, 250));
        EXPECT_EQ(StoredSwitch(), 0);
    }
}

TEST_F(BackupDialogTest, EscKeepsTheDialogOpenAndEnterStartsABackup) {
    test_support::ScratchFolder other;
    Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TBakForm", kCaption);
        d.SetText(form, kBakBakEdt, other.Path());
        d.Require(d.WaitUntil([&] { return d.FocusedId(form) == kBakSavBtn; }), "focus not on SavBtn");
        d.Key(form, VK_ESCAPE);
        Sleep(400);
        d.Expect(IsWindowVisible(form) != FALSE, "Esc closed the dialog");
        d.Key(form, VK_RETURN);
        // The backup runs on a worker thread against a closed port; its
        // failure ends up in LastError and, on one line, in the status line.
        d.Require(d.WaitUntil([] { return !GetPollOutcome().LastError.empty(); }), "Enter started no backup");
        d.Expect(GetPollOutcome().LastError == "Socket Error # 10061\r\nConnection refused.",
                 "LastError " + GetPollOutcome().LastError);
        const std::string failed = std::string(kTxtBackupFailedColon) + "Socket Error # 10061 Connection refused.";
        d.Expect(d.WaitUntil([&] { return d.Text(form, kBakStatus) == failed; }),
                 "status line " + d.Text(form, kBakStatus));
        // The button is back, with the focus that disabling it took away, so
        // Enter starts the next backup.
        d.Expect(d.WaitUntil([&] { return IsWindowEnabled(d.Control(form, kBakSavBtn)) != FALSE; }),
                 "SavBtn stays disabled");
        d.Expect(d.WaitUntil([&] { return d.FocusedId(form) == kBakSavBtn; }), "focus not back on SavBtn");
        d.Expect(CurrentSettings()->BackupDir == other.Path(), "the folder did not take effect before the backup");
        d.Expect(StoredFolder() == "<none>", "the folder was saved before the close");
        d.Expect(IsWindowVisible(form) != FALSE, "the backup closed the dialog");
        PostMessageW(form, WM_CLOSE, 0, 0);
        d.WaitGone(form, "TBakForm");
    });
    EXPECT_EQ(StoredFolder(), other.Path());
}

TEST_F(BackupDialogTest, VytvoritZalohuDuringAPollDoesNothing) {
    test_support::ScratchFolder other;
    ASSERT_TRUE(TakeBusy());  // a poll in progress
    StoreLastError("poll's own failure");
    Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TBakForm", kCaption);
        d.SetText(form, kBakBakEdt, other.Path());
        d.Click(form, kBakSavBtn);
        d.Require(d.WaitUntil([&] { return CurrentSettings()->BackupDir == other.Path(); }), "SavBtn not handled");
        Sleep(300);
        d.Expect(GetPollOutcome().LastError == "poll's own failure", "a request went out");
        d.Expect(d.WaitUntil([&] { return d.Text(form, kBakStatus) == kTxtBackupBusy; }),
                 "status line " + d.Text(form, kBakStatus));
        d.Expect(IsWindowEnabled(d.Control(form, kBakSavBtn)) != FALSE, "SavBtn left disabled");
        d.Expect(other.Count() == 0, "an archive was written");
        d.Expect(IsWindowVisible(form) != FALSE, "the dialog closed");
        PostMessageW(form, WM_CLOSE, 0, 0);
        d.WaitGone(form, "TBakForm");
    });
    ReleaseBusy();
}

TEST_F(BackupDialogTest, FolderBrowserWithAnEmptyEditStillOpensAndCancels) {
    Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TBakForm", kCaption);
        d.SetText(form, kBakBakEdt, "");
        d.Click(form, kBakDirBtn);
        HWND browser = nullptr;
        d.Require(d.WaitUntil([&] { return (browser = VisibleWindowOfThisProcess(L"#32770")) != nullptr; }),
                  "no folder browser");
        RECT r{};
        d.Expect(d.WaitUntil([&] {
                     GetWindowRect(browser, &r);
                     return r.left == kBrowserLeft && r.top == kBrowserTop;
                 }, 3000),
                 "browser not at (100,100)");
        PostMessageW(browser, WM_COMMAND, IDCANCEL, 0);
        d.WaitGone(browser, "the folder browser");
        d.Expect(d.Text(form, kBakBakEdt).empty(), "cancelling filled the edit");
        PostMessageW(form, WM_CLOSE, 0, 0);
        d.WaitGone(form, "TBakForm");
    });
}

TEST_F(BackupDialogTest, FolderBrowserOpensAtOneHundredWithTheEditsFolderSelected) {
    // A Czech folder name: the preselection and the chosen path go through
    // the UTF-16 functions and come back as the same Windows-1250 bytes.
    const std::wstring leaf = L"Z\u00E1lohy \u010D\u0161\u017E";  // Zálohy čšž
    const fs::path chosen = fs::path(folder_.Path()) / leaf;
    fs::create_directory(chosen);
    const std::string chosenText = WideToCp1250(chosen.wstring());
    // Confirmed, the trailing delimiter tells the browser's answer from the
    // edit's text.
    const std::string typedFirst = chosenText;
    const std::string typedSecond = chosenText + "\\";
    Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TBakForm", kCaption);
        for (bool confirm : {false, true}) {
            const std::string typed = confirm ? typedSecond : typedFirst;
            d.SetText(form, kBakBakEdt, typed);
            d.Click(form, kBakDirBtn);
            HWND browser = nullptr;
            d.Require(d.WaitUntil([&] { return (browser = VisibleWindowOfThisProcess(L"#32770")) != nullptr; }),
                      "no folder browser");
            RECT r{};
            d.Require(d.WaitUntil([&] {
                          GetWindowRect(browser, &r);
                          return r.left == kBrowserLeft && r.top == kBrowserTop;
                      }, 3000),
                      "browser at " + std::to_string(r.left) + "," + std::to_string(r.top));
            d.Expect(HasStaticText(d, browser, kTxtBackupFolderTitle), "no title \"Adresář záloh\"");
            d.Expect(GetWindow(browser, GW_OWNER) == owner_, "the browser's owner is not the main window");
            d.Expect(!IsWindowEnabled(form), "the dialog stays enabled under the browser");
            // Wine's browser leaves a folder unselected the first time it is
            // asked for it (real Windows selects it at once), so the tree is
            // judged at the second opening; the program relies on nothing
            // from the selection's outcome.
            if (confirm)
                d.Expect(d.WaitUntil([&] { return SelectedTreeItem(browser) == WideToCp1250(leaf); }, 5000),
                         "selected " + SelectedTreeItem(browser));
            PostMessageW(browser, WM_COMMAND, confirm ? IDOK : IDCANCEL, 0);
            d.WaitGone(browser, "the folder browser");
            d.Require(d.WaitUntil([&] { return IsWindowEnabled(form) != FALSE; }), "dialog not enabled again");
            const std::string edit = d.Text(form, kBakBakEdt);
            if (confirm)
                d.Expect(lstrcmpiW(Cp1250ToWide(edit).c_str(), Cp1250ToWide(chosenText).c_str()) == 0,
                         "chosen path " + edit);
            else
                d.Expect(edit == typed, "cancelling changed the edit to " + edit);
            d.Expect(CurrentSettings()->BackupDir == folder_.Path(), "the browser changed BackupDir");
        }
        PostMessageW(form, WM_CLOSE, 0, 0);
        d.WaitGone(form, "TBakForm");
    });
}

}  // namespace
}  // namespace vellamont
