// The forms layer's controls: finding them by id, and their texts, checks,
// selections, visibility, focus and enabled state.
#include "platform/win32/forms.h"

#include <algorithm>

#include "common/secure_wipe.h"
#include "platform/win32/forms_internal.h"
#include "platform/win32/wide_text.h"

namespace vellamont {

using namespace forms_internal;

namespace forms_internal {

std::wstring WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, &text[0], length + 1);
    text.resize(static_cast<size_t>(std::max(copied, 0)));
    return text;
}

}  // namespace forms_internal

HWND Form::ParentWindow(int parentId) const {
    if (parentId == 0) return hwnd_;
    const Item* parent = Find(parentId);
    return parent != nullptr ? parent->window : hwnd_;
}

const Form::Item* Form::Find(int id) const {
    for (const Item& item : items_)
        if (item.spec->id == id) return &item;
    return nullptr;
}

Form::Item* Form::Find(int id) {
    for (Item& item : items_)
        if (item.spec->id == id) return &item;
    return nullptr;
}

const Form::Item* Form::FindByWindow(HWND window) const {
    if (window == nullptr) return nullptr;
    for (const Item& item : items_)
        if (item.window == window) return &item;
    return nullptr;
}

HWND Form::Control(int id) const {
    if (id == 0) return hwnd_;
    const Item* item = Find(id);
    return item != nullptr ? item->window : nullptr;
}

std::string Form::Text(int id) const {
    std::wstring wide = WindowText(Control(id));
    std::string text = WideToCp1250(wide);
    SecureWipe(wide);
    return text;
}

void Form::SetText(int id, const std::string& text) {
    std::wstring wide = Cp1250ToWide(text);
    SetWindowTextW(Control(id), wide.c_str());
    SecureWipe(wide);
}

bool Form::Checked(int id) const {
    return SendMessageW(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Form::SetChecked(int id, bool checked) {
    SendMessageW(Control(id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

int Form::ItemIndex(int id) const {
    const LRESULT index = SendMessageW(Control(id), CB_GETCURSEL, 0, 0);
    return index == CB_ERR ? -1 : static_cast<int>(index);
}

void Form::SetItemIndex(int id, int index) {
    HWND list = Control(id);
    const LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
    const bool inRange = index >= 0 && index < count;
    SendMessageW(list, CB_SETCURSEL, inRange ? static_cast<WPARAM>(index) : static_cast<WPARAM>(-1), 0);
}

bool Form::Visible(int id) const {
    return (GetWindowLongW(Control(id), GWL_STYLE) & WS_VISIBLE) != 0;
}

void Form::SetVisible(int id, bool visible) {
    HWND control = Control(id);
    if (control == nullptr) return;
    HWND focus = GetFocus();
    const bool hadFocus = !visible && focus != nullptr && (focus == control || IsChild(control, focus));
    ShowWindow(control, visible ? SW_SHOWNA : SW_HIDE);
    if (hadFocus) {
        if (HWND next = FirstTabStop()) FocusControl(next);
    }
}

void Form::Focus(int id) {
    if (HWND control = Control(id)) FocusControl(control);
}

bool Form::Enabled(int id) const {
    return IsWindowEnabled(Control(id)) != FALSE;
}

void Form::SetEnabled(int id, bool enabled) {
    HWND control = Control(id);
    if (control == nullptr) return;
    HWND focus = GetFocus();
    const bool hadFocus = !enabled && focus != nullptr && (focus == control || IsChild(control, focus));
    // A disabled control that kept the focus would take no keys, leaving the
    // keyboard dead until a click: the focus moves on to an enabled one.
    EnableWindow(control, enabled ? TRUE : FALSE);
    if (hadFocus) {
        if (HWND next = FirstTabStop()) FocusControl(next);
    }
}

}  // namespace vellamont
