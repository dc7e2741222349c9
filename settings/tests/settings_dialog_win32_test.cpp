// Drives the real settings dialog (under wine with a virtual X display):
// what OK, "Zrušit" and the keyboard leave in the settings, the service
// address's input box, the two "Proxy" boxes and the layout.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "resources/texts.h"
#include "settings/dialog_layouts_win32.h"
#include "settings/settings.h"
#include "settings/settings_dialog_win32.h"
#include "settings/tests/settings_dialog_fixture_win32.h"

namespace vellamont {
namespace {

using test_support::Driver;

TEST_F(SettingsDialogTest, OkStoresEveryEditCutToFortyCharacters) {
    const bool confirmed = Run([](Driver& d) {
        HWND form = d.WaitForWindow(L"TSetForm", kSetCaption);
        d.SetText(form, kSetUsrEdt, std::string(60, 'u'));
        d.SetText(form, kSetPasEdt, std::string(45, 'p'));
        d.Click(form, kSetPryBox);
        d.Require(d.WaitUntil([&] { return d.Visible(form, kSetPrxGrp); }), "proxy group not shown");
        d.SetText(form, kSetSrvEdt, std::string(50, 's'));
        d.SetText(form, kSetPorEdt, std::string(41, '8'));
        d.SetText(form, kSetNamEdt, std::string(40, 'n'));
        d.SetText(form, kSetHesEdt, std::string(70, 'h'));
        SendMessageW(d.Control(form, kSetPerBox), CB_SETCURSEL, 2, 0);
        d.Click(form, kSetRunBox);
        d.Require(d.WaitUntil([&] { return d.Checked(form, kSetRunBox); }), "RunBox not ticked");
        d.Click(form, kSetOkBtn);
    });
    EXPECT_TRUE(confirmed);
    const Settings s = *CurrentSettings();
    EXPECT_TRUE(s.ProxyOn);
    EXPECT_EQ(s.UserName, std::string(40, 'u'));
    EXPECT_EQ(s.Password, std::string(40, 'p'));
    EXPECT_EQ(s.ProxyHost, std::string(40, 's'));
    EXPECT_EQ(s.ProxyPort, std::string(40, '8'));
    EXPECT_EQ(s.ProxyUser, std::string(40, 'n'));
    EXPECT_EQ(s.ProxyPassword, std::string(40, 'h'));
    EXPECT_EQ(s.PeriodIndex, 2);
    EXPECT_TRUE(s.AutoStart);
    EXPECT_FALSE(s.ShowTexts);
    EXPECT_EQ(s.ServiceUrl, Base().ServiceUrl);
    // Not the dialog's to change.
    EXPECT_EQ(s.BackupDir, Base().BackupDir);
    EXPECT_TRUE(s.AutoBackup);
}

// Czech letters typed on the keyboard reach the settings as their
// Windows-1250 bytes, and stored ones show as the right characters.
TEST_F(SettingsDialogTest, CzechTextRoundTripsThroughTheEdits) {
    Settings start = Base();
    start.ProxyUser = "\x8Elu\x9Dou\xE8k\xFD";  // Žluťoučký
    PutSettings(start);
    std::wstring shown;
    const bool confirmed = Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TSetForm", kSetCaption);
        shown = d.WideText(d.Control(form, kSetNamEdt));
        d.SetText(form, kSetUsrEdt, "");
        d.Type(form, kSetUsrEdt, L"k\u016F\u0148 \u0159\u00ED\u010Dn\u00ED");  // kůň říční
        d.Key(form, VK_RETURN);
    });
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(shown, L"\u017Dlu\u0165ou\u010Dk\u00FD");
    EXPECT_EQ(CurrentSettings()->UserName, "k\xF9\xF2 \xF8\xED\xE8n\xED");
}

// Every way out but OK leaves the settings as they were, an address changed
// through the input box included.
TEST_F(SettingsDialogTest, EveryCancelDiscardsAllEditsIncludingTheAddress) {
    enum class Way { CancelButton, EscKey, CloseBox };
    for (Way way : {Way::CancelButton, Way::EscKey, Way::CloseBox}) {
        SCOPED_TRACE(static_cast<int>(way));
        PutSettings(Base());
        const bool confirmed = Run([&](Driver& d) {
            HWND form = d.WaitForWindow(L"TSetForm", kSetCaption);
            HWND group = d.Control(form, kSetDomGrp);
            PostMessageW(group, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 90));
            HWND input = d.WaitForWindow(L"TInputForm", kTxtServerAddressCaption);
            d.SetText(input, kFirstControlId + 1, "http://jinde.example.cz");
            d.Click(input, kFirstControlId + 2);
            d.WaitGone(input, "input box");
            d.Require(d.WaitUntil([&] { return d.Text(form, kSetDomGrp).find("jinde") != std::string::npos; }),
                      "address not taken over");
            d.SetText(form, kSetUsrEdt, "jiny");
            d.SetText(form, kSetPasEdt, "jine");
            d.Click(form, kSetPryBox);
            d.Click(form, kSetRunBox);
            d.Require(d.WaitUntil([&] { return d.Checked(form, kSetRunBox); }), "RunBox not ticked");
            SendMessageW(d.Control(form, kSetPerBox), CB_SETCURSEL, 0, 0);
            switch (way) {
            case Way::CancelButton: d.Click(form, kSetCaBtn); break;
            case Way::EscKey: d.Key(form, VK_ESCAPE); break;
            case Way::CloseBox: PostMessageW(form, WM_SYSCOMMAND, SC_CLOSE, 0); break;
            }
            d.WaitGone(form, "settings dialog");
        });
        EXPECT_FALSE(confirmed);
        EXPECT_TRUE(*CurrentSettings() == Base());
    }
}

TEST_F(SettingsDialogTest, AddressFromTheInputBoxIsStoredCutOnOk) {
    std::string promptText, initialText, captionAfterCancel, captionAfterOk;
    const std::string longAddress = "http://" + std::string(50, 'a') + ".cz";
    const bool confirmed = Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TSetForm", kSetCaption);
        HWND group = d.Control(form, kSetDomGrp);
        // Cancelled input box: the address stays.
        PostMessageW(group, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 90));
        HWND input = d.WaitForWindow(L"TInputForm", kTxtServerAddressCaption);
        promptText = d.Text(input, kFirstControlId);
        initialText = d.Text(input, kFirstControlId + 1);
        d.SetText(input, kFirstControlId + 1, "http://zahozeno");
        d.Key(input, VK_ESCAPE);
        d.WaitGone(input, "input box");
        captionAfterCancel = d.Text(form, kSetDomGrp);
        // Confirmed with Enter: taken over as typed, no check.
        PostMessageW(group, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 90));
        input = d.WaitForWindow(L"TInputForm", kTxtServerAddressCaption);
        d.SetText(input, kFirstControlId + 1, longAddress);
        d.Key(input, VK_RETURN);
        d.WaitGone(input, "input box");
        captionAfterOk = d.Text(form, kSetDomGrp);
        d.Click(form, kSetOkBtn);
    });
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(promptText, kTxtUrlPrompt);
    EXPECT_EQ(initialText, Base().ServiceUrl);
    EXPECT_EQ(captionAfterCancel, std::string(kTxtAccountOnPrefix) + Base().ServiceUrl + ":  ");
    EXPECT_EQ(captionAfterOk, std::string(kTxtAccountOnPrefix) + longAddress + ":  ");
    EXPECT_EQ(CurrentSettings()->ServiceUrl, longAddress.substr(0, 40));
}

// A double-click on a label inside the account group is not one on the group.
TEST_F(SettingsDialogTest, DoubleClickOnAGroupLabelOpensNoInputBox) {
    bool opened = true;
    Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TSetForm", kSetCaption);
        PostMessageW(d.Control(form, kSetDomGrp), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(20, 38));
        // A sent message returns only once the posted double-click is handled.
        d.Text(form, kSetUsrEdt);
        opened = d.FindVisible(L"TInputForm", kTxtServerAddressCaption) != nullptr;
        d.Click(form, kSetCaBtn);
    });
    EXPECT_FALSE(opened);
}

TEST_F(SettingsDialogTest, PeriodOutsideTheListShowsNoSelectionAndOkStoresMinusOne) {
    const struct {
        int32_t stored;
        int shown;
        int32_t saved;
    } cases[] = {{7, -1, -1}, {-1, -1, -1}, {3, -1, -1}, {0, 0, 0}, {2, 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Settings start = Base();
        start.PeriodIndex = c.stored;
        PutSettings(start);
        int shown = -2;
        std::vector<std::string> items;
        const bool confirmed = Run([&](Driver& d) {
            HWND form = d.WaitForWindow(L"TSetForm", kSetCaption);
            HWND list = d.Control(form, kSetPerBox);
            shown = static_cast<int>(SendMessageW(list, CB_GETCURSEL, 0, 0));
            const int count = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0));
            for (int i = 0; i < count; ++i) {
                wchar_t item[64] = {};
                SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
                items.push_back(WideToCp1250(item));
            }
            d.Click(form, kSetOkBtn);
        });
        EXPECT_TRUE(confirmed);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(items, (std::vector<std::string>{kTxtPeriodMinute, kTxtPeriodTenMinutes, kTxtPeriodHour}));
        EXPECT_EQ(CurrentSettings()->PeriodIndex, c.saved);
    }
}

// Client heights: the "Proxy" box's bottom (229 + 17) plus the button panel
// (51) plus the group (169) when shown, or 20 pixels when hidden.
constexpr int kHeightWithProxy = 229 + 17 + 51 + 169;
constexpr int kHeightWithoutProxy = 229 + 17 + 51 + 20;

// Near the bottom of the screen, the fields the proxy box shows would push
// the buttons off it: the dialog moves up instead.
TEST_F(SettingsDialogTest, GrowingDialogStaysInTheWorkArea) {
    RECT work{}, before{}, after{};
    const bool confirmed = Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TSetForm", kSetCaption);
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        GetWindowRect(form, &before);
        SetWindowPos(form, nullptr, before.left, work.bottom - (before.bottom - before.top) - 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER);
        GetWindowRect(form, &before);
        d.Click(form, kSetPryBox);
        // The dialog's thread grows it, then moves it: wait for both (the
        // expectations below tell which did not happen).
        d.WaitUntil([&] {
            GetWindowRect(form, &after);
            return after.bottom - after.top > before.bottom - before.top && after.bottom <= work.bottom;
        });
        d.Click(form, kSetOkBtn);
    });
    EXPECT_TRUE(confirmed);
    EXPECT_GT(after.bottom - after.top, before.bottom - before.top);
    EXPECT_LE(after.bottom, work.bottom);
    EXPECT_LT(after.top, before.top);
    EXPECT_EQ(after.left, before.left);
}

struct ProxyView {
    bool groupShown, groupBox, singleShown, singleBox;
    int height;
    int okTop;  // OkBtn's top in the form's client area: it follows the bottom edge
};

TEST_F(SettingsDialogTest, ProxyBoxesStayInStepAndTheHeightFollows) {
    std::vector<ProxyView> views;
    POINT singleAt{}, groupBoxAt{};
    const bool confirmed = Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TSetForm", kSetCaption);
        auto view = [&] {
            views.push_back(ProxyView{d.Visible(form, kSetPrxGrp), d.Checked(form, kSetPrxBox),
                                      d.Visible(form, kSetPryBox), d.Checked(form, kSetPryBox),
                                      d.ClientSize(form).cy,
                                      static_cast<int>(d.ClientRectOf(form, d.Control(form, kSetOkBtn)).top)});
        };
        view();
        RECT single = d.ClientRectOf(form, d.Control(form, kSetPryBox));
        singleAt = POINT{single.left, single.top};
        d.Click(form, kSetPryBox);
        d.Require(d.WaitUntil([&] { return d.Visible(form, kSetPrxGrp); }), "group not shown");
        view();
        RECT groupBox = d.ClientRectOf(form, d.Control(form, kSetPrxBox));
        groupBoxAt = POINT{groupBox.left, groupBox.top};
        d.Click(form, kSetPrxBox);
        d.Require(d.WaitUntil([&] { return !d.Visible(form, kSetPrxGrp); }), "group not hidden");
        view();
        d.Click(form, kSetOkBtn);
    });
    EXPECT_TRUE(confirmed);
    ASSERT_EQ(views.size(), 3u);
    const ProxyView expected[] = {
        {false, false, true, false, kHeightWithoutProxy, kHeightWithoutProxy - 40},
        {true, true, false, true, kHeightWithProxy, kHeightWithProxy - 40},
        {false, false, true, false, kHeightWithoutProxy, kHeightWithoutProxy - 40},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(views[i].groupShown, expected[i].groupShown);
        EXPECT_EQ(views[i].groupBox, expected[i].groupBox);
        EXPECT_EQ(views[i].singleShown, expected[i].singleShown);
        EXPECT_EQ(views[i].singleBox, expected[i].singleBox);
        EXPECT_EQ(views[i].height, expected[i].height);
        EXPECT_EQ(views[i].okTop, expected[i].okTop);
    }
    // The single box sits one pixel above where the group's own box shows.
    EXPECT_EQ(singleAt.x, groupBoxAt.x);
    EXPECT_EQ(singleAt.y, groupBoxAt.y - 1);
    EXPECT_FALSE(CurrentSettings()->ProxyOn);
}

TEST_F(SettingsDialogTest, StoredProxyOnOpensWithTheGroupShown) {
    Settings start = Base();
    start.ProxyOn = true;
    PutSettings(start);
    ProxyView view{};
    const bool confirmed = Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TSetForm", kSetCaption);
        view = ProxyView{d.Visible(form, kSetPrxGrp), d.Checked(form, kSetPrxBox), d.Visible(form, kSetPryBox),
                         d.Checked(form, kSetPryBox), d.ClientSize(form).cy, 0};
        d.Click(form, kSetOkBtn);
    });
    EXPECT_TRUE(confirmed);
    EXPECT_TRUE(view.groupShown);
    EXPECT_TRUE(view.groupBox);
    EXPECT_FALSE(view.singleShown);
    EXPECT_TRUE(view.singleBox);
    EXPECT_EQ(view.height, kHeightWithProxy);
    EXPECT_TRUE(CurrentSettings()->ProxyOn);
}

// Controls land where the layout puts them, nested positions added up, with
// their exact captions.
TEST_F(SettingsDialogTest, ControlsSitAtTheirLayoutPositionsWithTheirCaptions) {
    Settings start = Base();
    start.ProxyOn = true;
    PutSettings(start);
    const struct {
        int id;
        RECT rect;  // in the form's client area
        const char* caption;
    } expected[] = {
        {kSetDomGrp, {16, 16, 281, 113}, "  \xDA\xE8" "et na http://upominky.example.cz:  "},
        {kSetLabel6, {27, 50, 70, 63}, kTxtUser},
        {kSetUsrEdt, {75, 47, 249, 67}, nullptr},
        {kSetLabel7, {27, 74, 70, 87}, kTxtPassword},
        {kSetPasEdt, {75, 71, 249, 91}, nullptr},
        {kSetLabel1, {22, 134, 119, 147}, kTxtPeriod},
        {kSetRunBox, {30, 167, 177, 184}, kTxtRunAtStart},
        {kSetZobBox, {30, 198, 185, 215}, kTxtShowReminders},
        {kSetPrxGrp, {16, 230, 281, 399}, kTxtProxyGroup},
        {kSetPrxBox, {30, 230, 82, 246}, kTxtProxy},
        {kSetLabel2, {51, 264, 94, 277}, kTxtServer},
        {kSetSrvEdt, {99, 261, 239, 281}, nullptr},
        {kSetLabel5, {51, 296, 94, 309}, kTxtPort},
        {kSetPorEdt, {99, 293, 239, 313}, nullptr},
        {kSetLabel3, {51, 328, 94, 341}, kTxtName},
        {kSetNamEdt, {99, 325, 239, 345}, nullptr},
        {kSetLabel4, {51, 360, 94, 373}, kTxtPassword},
        {kSetHesEdt, {99, 357, 239, 377}, nullptr},
        {kSetOkBtn, {48, kHeightWithProxy - 40, 128, kHeightWithProxy - 15}, kTxtOk},
        {kSetCaBtn, {176, kHeightWithProxy - 40, 256, kHeightWithProxy - 15}, kTxtCancel},
    };
    std::vector<RECT> rects;
    std::vector<std::string> captions;
    std::string formCaption;
    SIZE client{};
    int perBoxLeft = 0, perBoxTop = 0;
    Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TSetForm", kSetCaption);
        formCaption = d.Text(form);
        client = d.ClientSize(form);
        for (const auto& e : expected) {
            rects.push_back(d.ClientRectOf(form, d.Control(form, e.id)));
            captions.push_back(d.Text(form, e.id));
        }
        const RECT perBox = d.ClientRectOf(form, d.Control(form, kSetPerBox));
        perBoxLeft = perBox.left;
        perBoxTop = perBox.top;
        d.Click(form, kSetCaBtn);
    });
    EXPECT_EQ(formCaption, kSetCaption);
    EXPECT_EQ(client.cx, 303);
    EXPECT_EQ(client.cy, kHeightWithProxy);
    EXPECT_EQ(perBoxLeft, 124);
    EXPECT_EQ(perBoxTop, 130);
    ASSERT_EQ(rects.size(), std::size(expected));
    for (size_t i = 0; i < rects.size(); ++i) {
        SCOPED_TRACE(kSetFormLayout.controls[expected[i].id - kFirstControlId].name);
        EXPECT_EQ(rects[i].left, expected[i].rect.left);
        EXPECT_EQ(rects[i].top, expected[i].rect.top);
        EXPECT_EQ(rects[i].right, expected[i].rect.right);
        EXPECT_EQ(rects[i].bottom, expected[i].rect.bottom);
        if (expected[i].caption != nullptr) {
            EXPECT_EQ(captions[i], expected[i].caption);
        }
    }
}

TEST_F(SettingsDialogTest, TabVisitsTheControlsInOrderAndSkipsHiddenOnes) {
    const struct {
        bool proxyOn;
        std::vector<int> order;
    } cases[] = {
        {true, {kSetUsrEdt, kSetPasEdt, kSetPerBox, kSetRunBox, kSetZobBox, kSetPrxBox, kSetSrvEdt, kSetPorEdt,
                kSetNamEdt, kSetHesEdt, kSetOkBtn, kSetCaBtn, kSetUsrEdt}},
        {false, {kSetUsrEdt, kSetPasEdt, kSetPerBox, kSetRunBox, kSetZobBox, kSetPryBox, kSetOkBtn, kSetCaBtn,
                 kSetUsrEdt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proxyOn);
        Settings start = Base();
        start.ProxyOn = c.proxyOn;
        PutSettings(start);
        std::vector<int> visited;
        Run([&](Driver& d) {
            HWND form = d.WaitForWindow(L"TSetForm", kSetCaption);
            d.Require(d.WaitUntil([&] { return d.FocusedId(form) != 0; }), "no initial focus");
            visited.push_back(d.FocusedId(form));
            for (size_t i = 1; i < c.order.size(); ++i) {
                const int before = d.FocusedId(form);
                d.Key(form, VK_TAB);
                d.WaitUntil([&] { return d.FocusedId(form) != before; }, 2000);
                visited.push_back(d.FocusedId(form));
            }
            d.Click(form, kSetCaBtn);
        });
        EXPECT_EQ(visited, c.order);
    }
}

TEST_F(SettingsDialogTest, EnterConfirmsFromAnEditAndClicksAFocusedCancelButton) {
    const struct {
        int focus;
        bool confirmed;
    } cases[] = {{kSetUsrEdt, true}, {kSetSrvEdt, true}, {kSetOkBtn, true}, {kSetCaBtn, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.focus);
        Settings start = Base();
        start.ProxyOn = true;
        PutSettings(start);
        const bool confirmed = Run([&](Driver& d) {
            HWND form = d.WaitForWindow(L"TSetForm", kSetCaption);
            d.SetText(form, kSetUsrEdt, "zmena");
            // Tab round to the control, as the user would.
            d.Require(d.WaitUntil([&] {
                          if (d.FocusedId(form) == c.focus) return true;
                          const int before = d.FocusedId(form);
                          d.Key(form, VK_TAB);
                          d.WaitUntil([&] { return d.FocusedId(form) != before; }, 2000);
                          return d.FocusedId(form) == c.focus;
                      }),
                      "could not tab to the control");
            d.Key(form, VK_RETURN);
            d.WaitGone(form, "settings dialog");
        });
        EXPECT_EQ(confirmed, c.confirmed);
        EXPECT_EQ(CurrentSettings()->UserName, c.confirmed ? "zmena" : Base().UserName);
    }
}

TEST_F(SettingsDialogTest, OwnerIsDisabledWhileModalAndEnabledAfter) {
    bool ownerEnabledMeanwhile = true;
    bool ownedByOwner = false;
    Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TSetForm", kSetCaption);
        ownerEnabledMeanwhile = IsWindowEnabled(owner_) != FALSE;
        ownedByOwner = GetWindow(form, GW_OWNER) == owner_;
        d.Click(form, kSetCaBtn);
    });
    EXPECT_FALSE(ownerEnabledMeanwhile);
    EXPECT_TRUE(ownedByOwner);
    EXPECT_TRUE(IsWindowEnabled(owner_));
}

// A second "Nastavení" while the dialog is open (the tray still answers)
// opens no second dialog.
int nestedResult = -1;
void CALLBACK OpenAgain(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    nestedResult = ShowSettingsDialog(nullptr) ? 1 : 0;
}

TEST_F(SettingsDialogTest, SecondRequestWhileOpenOpensNoSecondDialog) {
    nestedResult = -1;
    int dialogs = 0;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, &OpenAgain);
    const bool confirmed = Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TSetForm", kSetCaption);
        d.Require(d.WaitUntil([&] { return nestedResult != -1; }), "the second request did not return at once (a second dialog opened?)");
        for (HWND w = nullptr; (w = FindWindowExW(nullptr, w, L"TSetForm", nullptr)) != nullptr;)
            dialogs += IsWindowVisible(w) ? 1 : 0;
        d.SetText(form, kSetUsrEdt, "prvni");
        d.Click(form, kSetOkBtn);
    });
    KillTimer(nullptr, timer);
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(nestedResult, 0);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(CurrentSettings()->UserName, "prvni");
}

}  // namespace
}  // namespace vellamont
