// Drives the password check behind "Zobrazit nejbližší upomínky" in the real
// settings dialog (under wine with a virtual X display): which answers keep
// the box ticked, the message of a wrong one, and the password dialog's
// layout.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "resources/texts.h"
#include "settings/dialog_layouts_win32.h"
#include "settings/settings.h"
#include "settings/tests/settings_dialog_fixture_win32.h"

namespace vellamont {
namespace {

using test_support::Driver;

// Opens the real settings dialog, plays the user through a driver and checks both what was seen on
// screen and what was saved. The lambda given to Run only records into locals; the expectations on
// them follow once Run has returned. The table-driven test ticks the box, answers the password
// dialog, reads the box, dismisses a message if there is one and then confirms the settings, in
// that order, since each window must be gone before the one beneath it is used. Two further tests
// cover the cases where no question is asked, and the dialog's layout.
const std::string kCheckCaption = kTxtPasswordCheckCaption;

// EnumChildWindows callback (a plain CALLBACK function, so the 32-bit build
// gets the stdcall convention): remembers the icon a static control shows.
BOOL CALLBACK FindStaticIcon(HWND child, LPARAM data) {
    // Children that show no icon answer null and leave the caller's handle alone, so the text and
    // the button do not wipe out an icon already found.
    if (HICON icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0)))
        *reinterpret_cast<HICON*>(data) = icon;
    // TRUE keeps the enumeration going through the remaining children.
    return TRUE;
}

// One answer to the password dialog and its outcome. The expected tick also settles whether a
// message box is due: it must appear exactly when the box ends up unticked.
struct PasswordCase {
    const char* name;
    const char* stored;        // Password in the settings
    const char* field;         // typed into the settings' password field first; nullptr: left alone
    const char* typed;         // typed into the password dialog
    UINT closeKey;             // 0: OK button, else VK_RETURN or VK_ESCAPE
    bool ticked;
};

// The typed text is compared with what the settings field holds at that moment: with "tajne"
// stored and "nove" typed into the field, "nove" passes and "tajne" fails. The VK_ESCAPE rows
// expect the text alone to decide, so a cancelled dialog passes when its text matches, even when
// both are empty.
const PasswordCase kPasswordCases[] = {
    {"RightPasswordKeepsTheBoxTicked", "tajne", nullptr, "tajne", 0, true},
    {"RightPasswordConfirmedWithEnter", "tajne", nullptr, "tajne", VK_RETURN, true},
    {"WrongPasswordUnticks", "tajne", nullptr, "spatne", 0, false},
    {"ComparisonIsCaseSensitive", "tajne", nullptr, "Tajne", 0, false},
    {"ChangedFieldIsAskedForNotTheStoredPassword", "tajne", "nove", "nove", 0, true},
    {"StoredPasswordNoLongerMatchesAChangedField", "tajne", "nove", "tajne", 0, false},
    {"CancelledEmptyDialogPassesAnEmptyField", "", nullptr, "", VK_ESCAPE, true},
    {"CancelledEmptyDialogFailsAFilledField", "tajne", nullptr, "", VK_ESCAPE, false},
    {"CancelIsNotLookedAtWhenTheTextMatches", "tajne", nullptr, "tajne", VK_ESCAPE, true},
};

class PasswordCheckTest : public SettingsDialogTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(PasswordCheckTest, TickingShowTextsChecksThePasswordField) {
    const PasswordCase& c = GetParam();
    Settings start = Base();
    start.Password = c.stored;
    PutSettings(start);
    // Starts as the opposite of the expected value, so a driver that stops early cannot pass by
    // default.
    bool tickedAfter = !c.ticked;
    bool messageShown = false;
    std::vector<std::string> messageTexts;
    bool errorIcon = false;
    bool ownedBySettings = false;
    bool centred = false;
    const bool confirmed = Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TSetForm", kSetCaption);
        // Without this step the field keeps the password loaded from the settings.
        if (c.field != nullptr) d.SetText(form, kSetPasEdt, c.field);
        d.Click(form, kSetZobBox);
        HWND pas = d.WaitForWindow(L"TPasForm", kCheckCaption);
        ownedBySettings = GetWindow(pas, GW_OWNER) == form;
        RECT a, b;
        GetWindowRect(form, &a);
        GetWindowRect(pas, &b);
        // Left plus right is twice the centre, so a difference of 2 allows one pixel of rounding.
        // Edges 100 and 400 against 150 and 351 give 500 and 501, which passes.
        centred = std::abs((a.left + a.right) - (b.left + b.right)) <= 2 &&
                  std::abs((a.top + a.bottom) - (b.top + b.bottom)) <= 2;
        d.SetText(pas, kPasPasEdt, c.typed);
        if (c.closeKey == 0)
            d.Click(pas, kPasOkBtn);
        else
            d.Key(pas, c.closeKey);
        d.WaitGone(pas, "password dialog");
        // Answered once the click handler has either finished or reached its
        // message box, which it shows after unticking.
        tickedAfter = d.Checked(form, kSetZobBox);
        // Branches on what was observed and not on c.ticked, so an unexpected message box is still
        // dismissed and the run can end with a failed expectation instead of a stuck dialog.
        if (!tickedAfter) {
            HWND box = d.WaitForWindow(L"#32770", kCheckCaption);
            messageShown = true;
            messageTexts = d.StaticTexts(box);
            HICON shownIcon = nullptr;
            EnumChildWindows(box, FindStaticIcon, reinterpret_cast<LPARAM>(&shownIcon));
            // Loading a system icon with a null instance yields a shared handle, which is why
            // comparing handles is enough to recognise it.
            errorIcon = shownIcon != nullptr && shownIcon == LoadIconW(nullptr, MAKEINTRESOURCEW(32513));  // IDI_ERROR
            // Posted so that this thread does not wait inside the click while the box closes.
            PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
            d.WaitGone(box, "message box");
        } else {
            // A single look is enough, with no waiting: the tick was read after the click handler
            // had finished, so a message box would already be up.
            messageShown = d.FindVisible(L"#32770", kCheckCaption) != nullptr;
        }
        // The settings are confirmed after a wrong answer too, because the checks below read the
        // saved ShowTexts.
        d.Click(form, kSetOkBtn);
    });
    EXPECT_TRUE(confirmed);
    EXPECT_TRUE(ownedBySettings);
    EXPECT_TRUE(centred) << "password dialog not centred on the settings dialog";
    EXPECT_EQ(tickedAfter, c.ticked);
    EXPECT_EQ(messageShown, !c.ticked);
    if (!c.ticked) {
        EXPECT_NE(std::find(messageTexts.begin(), messageTexts.end(), std::string(kTxtWrongPassword)),
                  messageTexts.end());
        EXPECT_TRUE(errorIcon) << "message box without the error icon";
    }
    EXPECT_EQ(CurrentSettings()->ShowTexts, c.ticked);
    // Text typed into the field is saved as the new password whatever the outcome of the check.
    EXPECT_EQ(CurrentSettings()->Password, c.field != nullptr ? c.field : c.stored);
}

// The name column becomes part of the test name, so entries must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, PasswordCheckTest, ::testing::ValuesIn(kPasswordCases),
                         [](const ::testing::TestParamInfo<PasswordCase>& info) { return info.param.name; });

TEST_F(SettingsDialogTest, OpeningAndUntickingShowTextsAskNothing) {
    Settings start = Base();
    start.ShowTexts = true;
    PutSettings(start);
    // All three flags start at the value that fails, so they pass only if the driver really set
    // them.
    bool tickedAtOpen = false;
    bool askedAtOpen = true;
    bool askedOnUntick = true;
    const bool confirmed = Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TSetForm", kSetCaption);
        tickedAtOpen = d.Checked(form, kSetZobBox);
        askedAtOpen = d.FindVisible(L"TPasForm", kCheckCaption) != nullptr;
        d.Click(form, kSetZobBox);
        // Waiting for the untick first makes sure the click has arrived before the search for a
        // password dialog.
        d.Require(d.WaitUntil([&] { return !d.Checked(form, kSetZobBox); }), "box not unticked");
        d.Text(form, kSetUsrEdt);  // the click has been handled once this returns
        askedOnUntick = d.FindVisible(L"TPasForm", kCheckCaption) != nullptr;
        d.Click(form, kSetOkBtn);
    });
    EXPECT_TRUE(confirmed);
    EXPECT_TRUE(tickedAtOpen);
    EXPECT_FALSE(askedAtOpen);
    EXPECT_FALSE(askedOnUntick);
    EXPECT_FALSE(CurrentSettings()->ShowTexts);
}

// The password dialog: centred on its owner, with its layout.
TEST_F(SettingsDialogTest, PasswordDialogLayout) {
    // Rectangles are left, top, right, bottom in the dialog's client area, so the first label is
    // 265 wide and 13 high. A null caption is not compared.
    const struct {
        int id;
        RECT rect;
        const char* caption;
    } expected[] = {
        {kPasLabel1, {14, 16, 279, 29}, kTxtPasswordCheckPrompt},
        {kPasLabel7, {11, 58, 54, 71}, kTxtPassword},
        {kPasPasEdt, {59, 55, 233, 75}, nullptr},
        {kPasOkBtn, {40, 111, 120, 136}, kTxtOk},
        {kPasCaBtn, {168, 111, 248, 136}, kTxtCancel},
    };
    std::vector<RECT> rects;
    std::vector<std::string> captions;
    SIZE client{};
    bool masked = false;
    Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TSetForm", kSetCaption);
        d.Click(form, kSetZobBox);
        HWND pas = d.WaitForWindow(L"TPasForm", kCheckCaption);
        client = d.ClientSize(pas);
        for (const auto& e : expected) {
            rects.push_back(d.ClientRectOf(pas, d.Control(pas, e.id)));
            captions.push_back(d.Text(pas, e.id));
        }
        // An edit that shows its text answers 0 here. The two password fields of the settings
        // dialog are checked along with the one in the password dialog.
        masked = SendMessageW(d.Control(pas, kPasPasEdt), EM_GETPASSWORDCHAR, 0, 0) == '*' &&
                 SendMessageW(d.Control(form, kSetPasEdt), EM_GETPASSWORDCHAR, 0, 0) == '*' &&
                 SendMessageW(d.Control(form, kSetHesEdt), EM_GETPASSWORDCHAR, 0, 0) == '*';
        // The right password avoids the message box, which would otherwise stand in the way of
        // closing the settings dialog.
        d.SetText(pas, kPasPasEdt, Base().Password);
        d.Click(pas, kPasOkBtn);
        d.WaitGone(pas, "password dialog");
        d.Click(form, kSetCaBtn);
    });
    EXPECT_EQ(client.cx, 285);
    EXPECT_EQ(client.cy, 164);
    EXPECT_TRUE(masked) << "a password edit shows its text";
    // Stops here if the driver gave up part-way, since the loop pairs each recorded rectangle with
    // an expected row by index.
    ASSERT_EQ(rects.size(), std::size(expected));
    for (size_t i = 0; i < rects.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rects[i].left, expected[i].rect.left);
        EXPECT_EQ(rects[i].top, expected[i].rect.top);
        EXPECT_EQ(rects[i].right, expected[i].rect.right);
        EXPECT_EQ(rects[i].bottom, expected[i].rect.bottom);
        if (expected[i].caption != nullptr) {
            EXPECT_EQ(captions[i], expected[i].caption);
        }
    }
}

}  // namespace
}  // namespace vellamont
