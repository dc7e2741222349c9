// Poses the settings and password dialogs for screenshots. Disabled in normal
// runs; settings/tests/screenshots.sh runs it with VELLAMONT_SHOT_DIR set and
// takes a picture of the screen at each pose: the test writes
// "ready-<pose>" (holding the dialogs' screen rectangle) and waits for
// "done-<pose>".
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32/wide_text.h"
#include "resources/texts.h"
#include "settings/dialog_layouts_win32.h"
#include "settings/settings.h"
#include "settings/settings_dialog_win32.h"
#include "testing/dialogs/dialog_fixture_win32.h"
#include "testing/test_env.h"

namespace vellamont {
namespace {

using test_support::Driver;

// Steps one open settings dialog through its states in a fixed order and stops at each until an
// outside process has taken its picture. The test body opens and closes windows through the
// driver, while Pose runs the file handshake for whichever windows it is handed. The order matters
// because each pose needs what the step before left behind: the group must be showing before it is
// double-clicked, and every extra window is closed before the next is opened over the form.
void Pose(Driver& d, const std::string& dir, const std::string& name, std::initializer_list<HWND> windows) {
    Sleep(300);  // let the windows finish painting
    // Starts empty, and UnionRect ignores an empty rectangle, so the first window's bounds are
    // taken as they are and not stretched to the screen's corner.
    RECT all{};
    for (HWND w : windows) {
        RECT r{};
        GetWindowRect(w, &r);
        UnionRect(&all, &all, &r);
    }
    const std::string ready = dir + "\\ready-" + name;
    const std::string done = dir + "\\done-" + name;
    // Writing under another name and renaming at the end keeps the watching script from reading a
    // ready file that is only half written.
    const std::string pending = dir + "\\pending-" + name;  // renamed when complete
    if (FILE* f = std::fopen(pending.c_str(), "w")) {
        // Width x height + left + top, with a margin of 10 pixels on every side: windows spanning
        // 100,50 to 400,250 give 320x220+90+40.
        std::fprintf(f, "%ldx%ld+%ld+%ld\n", all.right - all.left + 20, all.bottom - all.top + 20, all.left - 10,
                     all.top - 10);
        std::fclose(f);
        MoveFileA(pending.c_str(), ready.c_str());
    }
    // If the pending file could not be opened, no ready file appears, and this wait is where the
    // pose fails.
    d.Require(d.WaitUntil([&] { return GetFileAttributesA(done.c_str()) != INVALID_FILE_ATTRIBUTES; }, 30000),
              "no screenshot taken of " + name);
}

// The face and character set GDI really chose for the dialog font.
std::string ChosenFont(HWND control) {
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    HDC dc = GetDC(control);
    // The previous font is kept because it has to be selected back before the DC is released.
    HGDIOBJ old = SelectObject(dc, font);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return WideToCp1250(face) + ", height " + std::to_string(metrics.tmHeight) + ", charset " +
           std::to_string(metrics.tmCharSet);
}

using DialogScreenshots = test_support::DialogTest;

TEST_F(DialogScreenshots, DISABLED_PoseEveryDialog) {
    const std::string shots = test_support::Env("VELLAMONT_SHOT_DIR");
    // Guards the case where disabled tests are switched on without a directory to write to.
    if (shots.empty()) GTEST_SKIP() << "VELLAMONT_SHOT_DIR not set";
    Settings s = DefaultSettings("C:\\Vellamont");
    s.UserName = "novak";
    s.Password = "tajne";
    s.ServiceUrl = "http://upominky.example.cz";
    s.ProxyHost = "proxy.example.cz";
    s.ProxyPort = "3128";
    s.ProxyUser = "\x8Elu\x9Dou\xE8k\xFD";  // Žluťoučký
    s.ProxyPassword = "heslo";
    s.PeriodIndex = 1;
    PutSettings(s);
    RunDriven([&] { ShowSettingsDialog(owner_); }, [&](Driver& d) {
        HWND form = d.WaitForWindow(L"TSetForm", kTxtSettingsCaption);
        std::printf("dialog font: %s\n", ChosenFont(d.Control(form, kSetLabel1)).c_str());
        Pose(d, shots, "settings-proxy-hidden", {form});
        d.Click(form, kSetPryBox);
        // The click's effect is polled for, so the picture is not taken before the group shows.
        d.Require(d.WaitUntil([&] { return d.Visible(form, kSetPrxGrp); }), "proxy group not shown");
        Pose(d, shots, "settings-proxy-shown", {form});
        // Posted, not sent: a sent message would hold this thread until its handler returned, and
        // the input box must be driven meanwhile. The point is x 5, y 90 within the group box.
        PostMessageW(d.Control(form, kSetDomGrp), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 90));
        HWND input = d.WaitForWindow(L"TInputForm", kTxtServerAddressCaption);
        Pose(d, shots, "address-input", {form, input});
        d.Key(input, VK_ESCAPE);
        d.WaitGone(input, "input box");
        d.Click(form, kSetZobBox);
        HWND pas = d.WaitForWindow(L"TPasForm", kTxtPasswordCheckCaption);
        // Differs from the stored "tajne", so confirming it brings up the message box posed next.
        d.SetText(pas, kPasPasEdt, "spatne");
        Pose(d, shots, "password", {form, pas});
        d.Click(pas, kPasOkBtn);
        HWND box = d.WaitForWindow(L"#32770", kTxtPasswordCheckCaption);
        Pose(d, shots, "wrong-password", {form, box});
        PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        d.WaitGone(box, "message box");
        // Comes last, once the message box is gone, so that ShowSettingsDialog can return.
        d.Click(form, kSetCaBtn);
    });
}

}  // namespace
}  // namespace vellamont
