// The forms layer: dialog windows built from control tables, their window
// procedures, keyboard and painting, and the modal loop.
#include "platform/win32/forms.h"

#include <commctrl.h>

#include <algorithm>
#include <set>

#include "platform/win32/forms_internal.h"
#include "platform/win32/wide_text.h"

namespace vellamont {

using namespace forms_internal;

namespace {

constexpr wchar_t kContainerClass[] = L"VellamontPanel";

// WM_DPICHANGED and WM_GETDPISCALEDSIZE by number: the headers define them
// only for newer Windows versions than the program targets.
constexpr UINT kDpiChangedMessage = 0x02E0;
constexpr UINT kGetDpiScaledSizeMessage = 0x02E4;

HINSTANCE Instance() {
    return GetModuleHandleW(nullptr);
}

}  // namespace

namespace forms_internal {

// Labels and check boxes ask their parent how to paint their background.
// Answering explicitly with the dialog face keeps them right when Common
// Controls 6 draws themed check boxes, which otherwise may take whatever
// the parent left in their buffer.
LRESULT DialogFaceColours(HDC dc) {
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

// Under the program's manifest the buttons, edits, statics, combo boxes
// (also those of a message box) and list views come from Common Controls 6,
// which Windows XP does not load by itself: it must be loaded before the
// first of them is created. Version 5 (a program without the manifest, as
// the test programs) refuses the standard classes, and the plain call loads
// it all the same.
void EnsureCommonControls() {
    static const bool loaded = [] {
        INITCOMMONCONTROLSEX init{sizeof init, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES};
        if (!InitCommonControlsEx(&init)) InitCommonControls();
        return true;
    }();
    (void)loaded;
}

}  // namespace forms_internal

// Window classes are registered once per process: one per form class name
// (so a form can be found by its class, as with any Windows program) and the
// shared container class for panels and group boxes.
static void RegisterFormClasses(const std::wstring& formClass, WNDPROC formProc, WNDPROC containerProc) {
    static std::set<std::wstring> registered;
    EnsureCommonControls();
    auto registerClass = [](const std::wstring& name, WNDPROC proc) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = proc;
        wc.hInstance = Instance();
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
        wc.lpszClassName = name.c_str();
        RegisterClassExW(&wc);
    };
    if (registered.insert(kContainerClass).second) registerClass(kContainerClass, containerProc);
    if (registered.insert(formClass).second) registerClass(formClass, formProc);
}

Form::Form(const FormSpec& spec, HWND owner) : spec_(spec), owner_(owner) {
    const std::wstring className = Cp1250ToWide(spec.className);
    RegisterFormClasses(className, &Form::FormProc, &Form::ContainerProc);

    // A dialog frame: caption with a close box, no sizing border, no
    // minimise or maximise box.
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CONTROLPARENT;
    RECT frame{0, 0, spec.clientWidth, spec.clientHeight};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    HWND window = CreateWindowExW(exStyle, className.c_str(), Cp1250ToWide(spec.caption).c_str(), style, 0, 0,
                                  Width(frame), Height(frame), owner, nullptr, Instance(), this);
    window_.Reset(window);
    if (window == nullptr) return;
    // A fixed-size dialog's system menu offers only Move and Close.
    if (HMENU system = GetSystemMenu(window, FALSE)) {
        for (UINT command : {SC_RESTORE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE}) DeleteMenu(system, command, MF_BYCOMMAND);
    }
    // The window's dpi is known once it exists; everything below is laid
    // out for it.
    dpi_ = WindowDpi(window);
    font_.Reset(CreateDialogFont(dpi_));
    SetClientSize(spec.clientWidth, spec.clientHeight);

    items_.reserve(spec.controlCount);
    for (size_t i = 0; i < spec.controlCount; ++i) {
        const ControlSpec& c = spec.controls[i];
        const std::wstring caption = c.caption != nullptr ? Cp1250ToWide(c.caption) : std::wstring();
        const wchar_t* windowClass = L"STATIC";
        DWORD controlStyle = WS_CHILD | WS_VISIBLE;
        DWORD controlExStyle = 0;
        std::wstring text = caption;
        switch (c.kind) {
        case ControlKind::Panel:
        case ControlKind::GroupBox:
            windowClass = kContainerClass;
            controlStyle |= WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
            controlExStyle |= WS_EX_CONTROLPARENT;
            break;
        case ControlKind::Label:
            // A label too narrow for its text is cut at the edge, never wrapped
            // onto a line below that its fixed height would hide.
            if (c.flags & kPathLabel)
                controlStyle |= SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS;
            else
                controlStyle |= (c.flags & kRightAligned) ? SS_RIGHT : SS_LEFTNOWORDWRAP;
            break;
        case ControlKind::Edit:
            windowClass = L"EDIT";
            controlStyle |= WS_TABSTOP | ES_AUTOHSCROLL | ((c.flags & kPasswordChars) ? ES_PASSWORD : 0);
            controlExStyle |= WS_EX_CLIENTEDGE;
            break;
        case ControlKind::DropDownList:
            windowClass = L"COMBOBOX";
            controlStyle |= WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
            text.clear();
            break;
        case ControlKind::CheckBox:
            windowClass = L"BUTTON";
            controlStyle |= WS_TABSTOP | BS_AUTOCHECKBOX;
            break;
        case ControlKind::Button:
            windowClass = L"BUTTON";
            controlStyle |= WS_TABSTOP | ((c.flags & kDefaultButton) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
            break;
        case ControlKind::ListView:
            windowClass = WC_LISTVIEWW;
            controlStyle |= WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER;
            controlExStyle |= WS_EX_CLIENTEDGE;
            text.clear();
            break;
        }
        const RECT layout{c.left, c.top, c.left + c.width, c.top + c.height};
        const RECT placed = Placement(c.kind, layout);
        HWND control = CreateWindowExW(controlExStyle, windowClass, text.c_str(), controlStyle, placed.left,
                                       placed.top, Width(placed), Height(placed), ParentWindow(c.parent),
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), Instance(), this);
        items_.push_back(Item{&c, control, nullptr, nullptr, layout, {}});
        if (control == nullptr) continue;
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);
        if (c.kind == ControlKind::Edit && (c.flags & kPasswordChars)) SendMessageW(control, EM_SETPASSWORDCHAR, L'*', 0);
        if (c.kind == ControlKind::ListView)
            SendMessageW(control, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
        if (c.kind == ControlKind::DropDownList) {
            size_t start = 0;
            while (start <= caption.size() && !caption.empty()) {
                const size_t end = std::min(caption.find(L'\n', start), caption.size());
                SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(caption.substr(start, end - start).c_str()));
                start = end + 1;
            }
        }
    }
    Realign(window, 0);
    for (const Item& item : items_)
        if (item.spec->kind == ControlKind::Panel || item.spec->kind == ControlKind::GroupBox)
            Realign(item.window, item.spec->id);
}

Form::~Form() {
    // The window goes first: its children still use the font while they are
    // destroyed (members are destroyed in reverse order of declaration).
    window_.Reset();
    hwnd_ = nullptr;
}

void Form::OnClick(int id, std::function<void()> handler) {
    if (Item* item = Find(id)) item->onClick = std::move(handler);
}

void Form::OnDoubleClick(int id, std::function<void()> handler) {
    if (Item* item = Find(id)) item->onDoubleClick = std::move(handler);
}

void Form::StartTimer(UINT_PTR id, UINT milliseconds, std::function<void()> handler) {
    if (hwnd_ == nullptr) return;
    bool found = false;
    for (auto& timer : timers_) {
        if (timer.first == id) {
            timer.second = handler;
            found = true;
        }
    }
    if (!found) timers_.emplace_back(id, std::move(handler));
    SetTimer(hwnd_, id, milliseconds, nullptr);
}

void Form::StopTimer(UINT_PTR id) {
    if (hwnd_ != nullptr) KillTimer(hwnd_, id);
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [id](const auto& t) { return t.first == id; }),
                  timers_.end());
}

bool Form::ShownWithinForm(HWND control) const {
    HWND h = control;
    for (; h != nullptr && h != hwnd_; h = GetParent(h))
        if (!(GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE)) return false;
    return h == hwnd_;
}

HWND Form::FirstTabStop() const {
    for (const Item& item : items_) {
        if (item.window == nullptr) continue;
        if ((GetWindowLongW(item.window, GWL_STYLE) & WS_TABSTOP) && IsWindowEnabled(item.window) &&
            ShownWithinForm(item.window))
            return item.window;
    }
    return nullptr;
}

// Focus as the dialog manager gives it: an edit reached this way has its
// whole text selected.
void Form::FocusControl(HWND control) {
    if (control == nullptr) return;
    SetFocus(control);
    if (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(control, EM_SETSEL, 0, -1);
}

void Form::ClickButton(Item& item) {
    if (item.spec->result != ModalResult::None) result_ = item.spec->result;
    if (item.onClick) {
        std::function<void()> handler = item.onClick;
        handler();
    }
}

void Form::HandleCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    if (id == IDOK || id == IDCANCEL) {
        // From the dialog keyboard interface: Enter clicks the focused push
        // button or else the default button; Esc clicks the cancel button.
        if (id == IDOK) {
            const Item* focused = FindByWindow(GetFocus());
            if (focused != nullptr && focused->spec->kind == ControlKind::Button) {
                ClickButton(*Find(focused->spec->id));
                return;
            }
        }
        const unsigned wanted = id == IDOK ? kDefaultButton : kCancelButton;
        for (Item& item : items_) {
            if (item.spec->kind == ControlKind::Button && (item.spec->flags & wanted) && item.window != nullptr &&
                IsWindowEnabled(item.window) && ShownWithinForm(item.window)) {
                ClickButton(item);
                return;
            }
        }
        return;
    }
    Item* item = Find(id);
    if (item == nullptr || item->window != reinterpret_cast<HWND>(lParam) || code != BN_CLICKED) return;
    if (item->spec->kind == ControlKind::Button) {
        ClickButton(*item);
    } else if (item->spec->kind == ControlKind::CheckBox && item->onClick) {
        std::function<void()> handler = item->onClick;
        handler();
    }
}

LRESULT CALLBACK Form::FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* form = static_cast<Form*>(create->lpCreateParams);
        form->hwnd_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<Form*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        if (form->modal_ && form->result_ == ModalResult::None) form->result_ = ModalResult::Cancel;
        form->hwnd_ = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return form->HandleFormMessage(message, wParam, lParam);
}

LRESULT Form::HandleFormMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        return DialogFaceColours(reinterpret_cast<HDC>(wParam));
    case kGetDpiScaledSizeMessage: {
        // Asked before WM_DPICHANGED (per-monitor awareness version 2): the
        // size whose client area is the layout's, since the frame does not
        // scale in proportion.
        SIZE size{};
        if (!ScaledWindowSize(static_cast<int>(wParam), size)) return FALSE;
        *reinterpret_cast<SIZE*>(lParam) = size;
        return TRUE;
    }
    case kDpiChangedMessage:
        ChangeDpi(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_COMMAND:
        HandleCommand(wParam, lParam);
        return 0;
    case WM_CLOSE:
        // The close box, Alt+F4 and the system menu end a modal form with
        // Cancel, unless the form's question keeps it open.
        if (onCloseQuery_ && !onCloseQuery_()) return 0;
        if (modal_)
            result_ = ModalResult::Cancel;
        else
            ShowWindow(hwnd_, SW_HIDE);
        return 0;
    case WM_ACTIVATE:
        // Not a dialog class, so keep the focused control across deactivation
        // ourselves (a message box or nested dialog takes the focus away).
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus != nullptr && IsChild(hwnd_, focus)) lastFocus_ = focus;
        } else {
            const bool usable = lastFocus_ != nullptr && IsWindow(lastFocus_) && IsChild(hwnd_, lastFocus_) &&
                                IsWindowEnabled(lastFocus_) && ShownWithinForm(lastFocus_);
            FocusControl(usable ? lastFocus_ : FirstTabStop());
        }
        return 0;
    case WM_SETFOCUS: {
        const bool usable = lastFocus_ != nullptr && IsWindow(lastFocus_) && ShownWithinForm(lastFocus_);
        FocusControl(usable ? lastFocus_ : FirstTabStop());
        return 0;
    }
    case WM_NEXTDLGCTL: {
        // Sent by IsDialogMessage for Tab and Shift+Tab.
        HWND target = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam)
                                     : GetNextDlgTabItem(hwnd_, GetFocus(), wParam != 0 ? TRUE : FALSE);
        if (target != nullptr) FocusControl(target);
        return 0;
    }
    case DM_GETDEFID:
        // The default button may sit inside a panel, where the dialog manager
        // cannot find it by id; Enter then arrives as IDOK, handled above.
        return 0;
    case WM_SIZE:
        Realign(hwnd_, 0);
        return 0;
    case WM_TIMER:
        for (const auto& timer : timers_) {
            if (timer.first == wParam) {
                // A copy: the handler may stop its own timer.
                std::function<void()> handler = timer.second;
                handler();
                break;
            }
        }
        return 0;
    default:
        return DefWindowProcW(hwnd_, message, wParam, lParam);
    }
}

ModalResult Form::ShowModal() {
    if (hwnd_ == nullptr) return ModalResult::Cancel;
    Position();
    HWND disabledOwner = nullptr;
    if (owner_ != nullptr && IsWindowEnabled(owner_)) {
        EnableWindow(owner_, FALSE);
        disabledOwner = owner_;
    }
    modal_ = true;
    result_ = ModalResult::None;
    lastFocus_ = nullptr;
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    if (GetFocus() == nullptr || !IsChild(hwnd_, GetFocus())) FocusControl(FirstTabStop());

    MSG message;
    while (result_ == ModalResult::None) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            // WM_QUIT belongs to the outer loop: put it back and give up.
            PostQuitMessage(static_cast<int>(message.wParam));
            result_ = ModalResult::Cancel;
            break;
        }
        if (got == -1) {
            result_ = ModalResult::Cancel;
            break;
        }
        if (hwnd_ == nullptr || !IsDialogMessageW(hwnd_, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    modal_ = false;
    // The owner is enabled before the form is hidden, so Windows activates
    // the owner rather than some other program's window.
    if (disabledOwner != nullptr) EnableWindow(disabledOwner, TRUE);
    if (hwnd_ != nullptr) {
        if (owner_ != nullptr && IsWindowVisible(owner_)) SetActiveWindow(owner_);
        ShowWindow(hwnd_, SW_HIDE);
    }
    return result_;
}

}  // namespace vellamont
