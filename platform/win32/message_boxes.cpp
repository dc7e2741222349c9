// The input box and the message boxes of the forms layer.
#include "platform/win32/forms.h"

#include "platform/win32/forms_internal.h"
#include "platform/win32/wide_text.h"

namespace vellamont {

using namespace forms_internal;

namespace {

enum InputControl { kInputPrompt = kFirstControlId, kInputEdit, kInputOk, kInputCancel };

const ControlSpec kInputControls[] = {
    {ControlKind::Label, kInputPrompt, "Prompt", 0, 12, 13, 246, 13, nullptr},
    {ControlKind::Edit, kInputEdit, "Edit", 0, 12, 30, 246, 21, nullptr},
    {ControlKind::Button, kInputOk, "OkBtn", 0, 57, 67, 75, 25, nullptr, kDefaultButton, ModalResult::Ok},
    {ControlKind::Button, kInputCancel, "CaBtn", 0, 138, 67, 75, 25, nullptr, kCancelButton, ModalResult::Cancel},
};

const FormSpec kInputForm = {"TInputForm", "", 270, 104, FormPosition::ScreenCenter, kInputControls,
                             sizeof kInputControls / sizeof kInputControls[0]};

}  // namespace

bool InputQuery(HWND owner, const InputQueryTexts& texts, std::string& value) {
    Form form(kInputForm, owner);
    form.SetText(0, texts.caption);
    form.SetText(kInputPrompt, texts.prompt);
    form.SetText(kInputOk, texts.ok);
    form.SetText(kInputCancel, texts.cancel);
    form.SetText(kInputEdit, value);
    if (form.ShowModal() != ModalResult::Ok) return false;
    value = form.Text(kInputEdit);
    return true;
}

void ErrorMessageBox(HWND owner, const std::string& text, const std::string& caption) {
    EnsureCommonControls();
    MessageBoxW(owner, Cp1250ToWide(text).c_str(), Cp1250ToWide(caption).c_str(), MB_OK | MB_ICONERROR);
}

bool AskYesNo(HWND owner, const std::string& text, const std::string& caption) {
    EnsureCommonControls();
    return MessageBoxW(owner, Cp1250ToWide(text).c_str(), Cp1250ToWide(caption).c_str(),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

}  // namespace vellamont
