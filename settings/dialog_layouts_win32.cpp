// The layouts of the settings and password dialogs: pixel positions at 96 dpi
// measured with "MS Sans Serif" 8 pt, each relative to its parent control.
// Listed order is creation and tab order.
#include "settings/dialog_layouts_win32.h"

#include <array>
#include <cstddef>

#include "resources/texts.h"

namespace vellamont {

namespace {

// Texts joined one per line at compile time, so the layout table stays constant data.
template <size_t A, size_t B, size_t C>
constexpr std::array<char, A + B + C> JoinLines(const char (&a)[A], const char (&b)[B], const char (&c)[C]) {
    std::array<char, A + B + C> joined{};
    size_t at = 0;
    for (size_t i = 0; i + 1 < A; ++i) joined[at++] = a[i];
    joined[at++] = '\n';
    for (size_t i = 0; i + 1 < B; ++i) joined[at++] = b[i];
    joined[at++] = '\n';
    for (size_t i = 0; i + 1 < C; ++i) joined[at++] = c[i];
    return joined;  // the last byte stays the terminating zero
}

// PerBox items, one per line.
constexpr auto kPeriodItems = JoinLines(kTxtPeriodMinute, kTxtPeriodTenMinutes, kTxtPeriodHour);

using K = ControlKind;
using R = ModalResult;

const ControlSpec kSetControls[] = {
    // Panel2 takes whatever BotPan leaves above it, so the dialog can shrink.
    {K::Panel, kSetPanel2, "Panel2", 0, 0, 0, 303, 416, nullptr, 0, R::None, Align::Client},
    {K::GroupBox, kSetDomGrp, "DomGrp", kSetPanel2, 16, 16, 265, 97, ""},
    {K::Label, kSetLabel6, "Label6", kSetDomGrp, 11, 34, 43, 13, kTxtUser, kRightAligned},
    {K::Edit, kSetUsrEdt, "UsrEdt", kSetDomGrp, 59, 31, 174, 20, ""},
    {K::Label, kSetLabel7, "Label7", kSetDomGrp, 11, 58, 43, 13, kTxtPassword, kRightAligned},
    {K::Edit, kSetPasEdt, "PasEdt", kSetDomGrp, 59, 55, 174, 20, "", kPasswordChars},
    {K::Label, kSetLabel1, "Label1", kSetPanel2, 22, 134, 97, 13, kTxtPeriod, kRightAligned},
    {K::DropDownList, kSetPerBox, "PerBox", kSetPanel2, 124, 130, 77, 21, kPeriodItems.data()},
    {K::CheckBox, kSetRunBox, "RunBox", kSetPanel2, 30, 167, 147, 17, kTxtRunAtStart},
    {K::CheckBox, kSetZobBox, "ZobBox", kSetPanel2, 30, 198, 155, 17, kTxtShowReminders},
    {K::CheckBox, kSetPryBox, "PryBox", kSetPanel2, 6, 212, 52, 17, kTxtProxy},  // moved at run time
    {K::GroupBox, kSetPrxGrp, "PrxGrp", kSetPanel2, 16, 230, 265, 169, kTxtProxyGroup},
    {K::CheckBox, kSetPrxBox, "PrxBox", kSetPrxGrp, 14, 0, 52, 16, kTxtProxy},  // on the frame line
    {K::Label, kSetLabel2, "Label2", kSetPrxGrp, 35, 34, 43, 13, kTxtServer, kRightAligned},
    {K::Edit, kSetSrvEdt, "SrvEdt", kSetPrxGrp, 83, 31, 140, 20, ""},
    {K::Label, kSetLabel5, "Label5", kSetPrxGrp, 35, 66, 43, 13, kTxtPort, kRightAligned},
    {K::Edit, kSetPorEdt, "PorEdt", kSetPrxGrp, 83, 63, 140, 20, ""},
    {K::Label, kSetLabel3, "Label3", kSetPrxGrp, 35, 98, 43, 13, kTxtName, kRightAligned},
    {K::Edit, kSetNamEdt, "NamEdt", kSetPrxGrp, 83, 95, 140, 20, ""},
    {K::Label, kSetLabel4, "Label4", kSetPrxGrp, 35, 130, 43, 13, kTxtPassword, kRightAligned},
    {K::Edit, kSetHesEdt, "HesEdt", kSetPrxGrp, 83, 127, 140, 20, "", kPasswordChars},
    {K::Panel, kSetBotPan, "BotPan", 0, 0, 416, 303, 51, nullptr, 0, R::None, Align::Bottom},
    {K::Button, kSetOkBtn, "OkBtn", kSetBotPan, 48, 11, 80, 25, kTxtOk, kDefaultButton, R::Ok},
    {K::Button, kSetCaBtn, "CaBtn", kSetBotPan, 176, 11, 80, 25, kTxtCancel, kCancelButton, R::Cancel},
};

// Label1 is 265 wide rather than 260: the prompt measures 263 pixels in the
// Central European "MS Sans Serif", and a narrower label cuts off its "!".
const ControlSpec kPasControls[] = {
    {K::Label, kPasLabel1, "Label1", 0, 14, 16, 265, 13, kTxtPasswordCheckPrompt},
    {K::Label, kPasLabel7, "Label7", 0, 11, 58, 43, 13, kTxtPassword, kRightAligned},
    {K::Edit, kPasPasEdt, "PasEdt", 0, 59, 55, 174, 20, "", kPasswordChars},
    {K::Button, kPasOkBtn, "OkBtn", 0, 40, 111, 80, 25, kTxtOk, kDefaultButton, R::Ok},
    {K::Button, kPasCaBtn, "CaBtn", 0, 168, 111, 80, 25, kTxtCancel, kCancelButton, R::Cancel},
};

}  // namespace

const FormSpec kSetFormLayout = {"TSetForm", kTxtSettingsCaption, 303, 467, FormPosition::ScreenCenter,
                                 kSetControls, sizeof kSetControls / sizeof kSetControls[0]};

const FormSpec kPasFormLayout = {"TPasForm", kTxtPasswordCheckCaption, 285, 164, FormPosition::OwnerCenter,
                                 kPasControls, sizeof kPasControls / sizeof kPasControls[0]};

}  // namespace vellamont
