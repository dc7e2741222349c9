// The forms layer: dialog windows built from control tables, the modal loop,
// the input box and the error message box.
#include "platform/win32/forms.h"

#include <commctrl.h>

#include <algorithm>
#include <set>

#include "common/secure_wipe.h"
#include "platform/win32/system_function.h"
#include "platform/win32/wide_text.h"

namespace vellamont {

namespace {

constexpr wchar_t kContainerClass[] = L"VellamontPanel";

constexpr int kLayoutDpi = 96;

// WM_DPICHANGED and WM_GETDPISCALEDSIZE by number: the headers define them
// only for newer Windows versions than the program targets.
constexpr UINT kDpiChangedMessage = 0x02E0;
constexpr UINT kGetDpiScaledSizeMessage = 0x02E4;

// Group box parts of the "BUTTON" theme class (vsstyle.h).
constexpr int kThemeGroupBoxPart = 4;
constexpr int kThemeGroupBoxNormal = 1;

// The dpi a window is shown at: its monitor's under per-monitor awareness
// (Windows 10 1607 and later), otherwise the screen's, which is 96 for a
// process Windows scales itself and the system dpi for an aware one.
int WindowDpi(HWND window) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = SystemFunction<GetDpiForWindowFunction>(L"user32.dll", "GetDpiForWindow");
    if (getDpiForWindow != nullptr && window != nullptr) {
        const UINT dpi = getDpiForWindow(window);
        if (dpi > 0) return static_cast<int>(dpi);
    }
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : kLayoutDpi;
}

HFONT CreateFontOf(const wchar_t* face, int height) {
    return CreateFontW(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, EASTEUROPE_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}

int TextWidth(HDC dc, HFONT font, const wchar_t* text) {
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text, lstrlenW(text), &size);
    SelectObject(dc, old);
    return size.cx;
}

// "MS Sans Serif" 8 pt, -11 pixels, at 96 dpi: the font the layouts are
// measured with. That face is a bitmap font drawn for 96 dpi; larger, GDI
// only has its few drawn sizes, so other dpi take the TrueType "Microsoft
// Sans Serif" (every Windows since 2000). Its letters run wider, and the
// labels have fixed sizes: its height is the scaled one or less, whatever
// keeps a line of the dialogs' Czech text within the scaled width it takes
// at 96 dpi. The Central European character set makes the font mapper take
// the 1250 variant of the font (or its nearest substitute), whatever the
// system's ANSI code page.
HFONT CreateDialogFont(int dpi) {
    constexpr int kLayoutHeight = 11;
    if (dpi == kLayoutDpi) return CreateFontOf(L"MS Sans Serif", kLayoutHeight);
    static const wchar_t kSample[] =
        L"Perioda zji\u0161\u0165ov\u00E1n\u00ED: U\u017Eivatel \u00DA\u010Det Zobrazit nejbli\u017E\u0161\u00ED "
        L"upom\u00EDnky \u00DAlo\u017Ei\u0161t\u011B z\u00E1loh Vytvo\u0159it Jm\u00E9no";
    HDC screen = GetDC(nullptr);
    FontHandle layoutFont(CreateFontOf(L"MS Sans Serif", kLayoutHeight));
    const int allowed = MulDiv(TextWidth(screen, layoutFont.Get(), kSample), dpi, kLayoutDpi);
    const int scaled = MulDiv(kLayoutHeight, dpi, kLayoutDpi);
    HFONT chosen = nullptr;
    for (int height = scaled; height > kLayoutHeight && chosen == nullptr; --height) {
        HFONT candidate = CreateFontOf(L"Microsoft Sans Serif", height);
        if (TextWidth(screen, candidate, kSample) <= allowed || height == kLayoutHeight + 1)
            chosen = candidate;
        else
            DeleteObject(candidate);
    }
    ReleaseDC(nullptr, screen);
    return chosen != nullptr ? chosen : CreateFontOf(L"MS Sans Serif", scaled);
}

// The frame of a group box in the current visual style, when the program
// runs themed (Common Controls 6 with a theme active); false leaves it to
// the classic etched edge. uxtheme.dll exists from Windows XP on.
bool DrawThemedGroupFrame(HWND window, HDC dc, const RECT& frame) {
    using IsAppThemedFunction = BOOL(WINAPI*)();
    using OpenThemeDataFunction = HANDLE(WINAPI*)(HWND, LPCWSTR);
    using DrawThemeBackgroundFunction = HRESULT(WINAPI*)(HANDLE, HDC, int, int, const RECT*, const RECT*);
    using CloseThemeDataFunction = HRESULT(WINAPI*)(HANDLE);
    static const auto isAppThemed = SystemFunction<IsAppThemedFunction>(L"uxtheme.dll", "IsAppThemed");
    static const auto openThemeData = SystemFunction<OpenThemeDataFunction>(L"uxtheme.dll", "OpenThemeData");
    static const auto drawThemeBackground =
        SystemFunction<DrawThemeBackgroundFunction>(L"uxtheme.dll", "DrawThemeBackground");
    static const auto closeThemeData = SystemFunction<CloseThemeDataFunction>(L"uxtheme.dll", "CloseThemeData");
    if (isAppThemed == nullptr || openThemeData == nullptr || drawThemeBackground == nullptr ||
        closeThemeData == nullptr || !isAppThemed())
        return false;
    HANDLE theme = openThemeData(window, L"BUTTON");
    if (theme == nullptr) return false;
    const bool drawn =
        SUCCEEDED(drawThemeBackground(theme, dc, kThemeGroupBoxPart, kThemeGroupBoxNormal, &frame, nullptr));
    closeThemeData(theme);
    return drawn;
}

// Labels and check boxes ask their parent how to paint their background.
// Answering explicitly with the dialog face keeps them right when Common
// Controls 6 draws themed check boxes, which otherwise may take whatever
// the parent left in their buffer.
LRESULT DialogFaceColours(HDC dc) {
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

HINSTANCE Instance() {
    return GetModuleHandleW(nullptr);
}

std::wstring WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, &text[0], length + 1);
    text.resize(static_cast<size_t>(std::max(copied, 0)));
    return text;
}

// Under the program's manifest the buttons, edits, statics and combo boxes
// (also those of a message box) come from Common Controls 6, which Windows XP
// does not load by itself: it must be loaded before the first of them is
// created. Version 5 (a program without the manifest, as the test programs)
// refuses the standard classes, and the plain call loads it all the same.
void EnsureCommonControls() {
    static const bool loaded = [] {
        INITCOMMONCONTROLSEX init{sizeof init, ICC_STANDARD_CLASSES};
        if (!InitCommonControlsEx(&init)) InitCommonControls();
        return true;
    }();
    (void)loaded;
}

int Width(const RECT& r) {
    return r.right - r.left;
}
int Height(const RECT& r) {
    return r.bottom - r.top;
}

}  // namespace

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
        }
        const RECT layout{c.left, c.top, c.left + c.width, c.top + c.height};
        const RECT placed = Placement(c.kind, layout);
        HWND control = CreateWindowExW(controlExStyle, windowClass, text.c_str(), controlStyle, placed.left,
                                       placed.top, Width(placed), Height(placed), ParentWindow(c.parent),
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), Instance(), this);
        items_.push_back(Item{&c, control, nullptr, nullptr, layout});
        if (control == nullptr) continue;
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);
        if (c.kind == ControlKind::Edit && (c.flags & kPasswordChars)) SendMessageW(control, EM_SETPASSWORDCHAR, L'*', 0);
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

// Layout pixels to window pixels. Edges are scaled rather than sizes, so
// controls that touch in the layout still touch, and at 96 dpi every
// rectangle is the layout's own.
int Form::Scale(int pixels96) const {
    return MulDiv(pixels96, dpi_, kLayoutDpi);
}

// Window pixels back to layout pixels; exact for what Scale gave at 96 dpi
// and above.
int Form::Unscale(int pixels) const {
    return MulDiv(pixels, kLayoutDpi, dpi_);
}

RECT Form::Placement(ControlKind kind, const RECT& layout) const {
    // A drop-down list's window also holds the list below the selection
    // field, eight items of 16 layout pixels.
    const int below = kind == ControlKind::DropDownList ? 8 * 16 : 0;
    return RECT{Scale(layout.left), Scale(layout.top), Scale(layout.right), Scale(layout.bottom + below)};
}

void Form::PlaceControl(const Item& item) {
    if (item.window == nullptr) return;
    const RECT r = Placement(item.spec->kind, item.layout);
    MoveWindow(item.window, r.left, r.top, Width(r), Height(r), TRUE);
}

RECT Form::Bounds(int id) const {
    HWND control = Control(id);
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return RECT{Unscale(r.left), Unscale(r.top), Unscale(r.right), Unscale(r.bottom)};
}

void Form::SetBounds(int id, int left, int top, int width, int height) {
    Item* item = Find(id);
    if (item == nullptr) return;
    item->layout = RECT{left, top, left + width, top + height};
    PlaceControl(*item);
}

POINT Form::MapPoint(int from, int to, POINT point) const {
    POINT p{Scale(point.x), Scale(point.y)};
    MapWindowPoints(Control(from), Control(to), &p, 1);
    return POINT{Unscale(p.x), Unscale(p.y)};
}

int Form::ClientHeight() const {
    RECT client{};
    GetClientRect(hwnd_, &client);
    return Unscale(client.bottom);
}

void Form::SetClientHeight(int height) {
    SetClientSize(client_.cx, height);
}

// Measures the real frame rather than trusting an adjustment (themes,
// window managers and per-monitor scaling of the frame differ).
void Form::SetClientSize(int width96, int height96) {
    client_ = SIZE{width96, height96};
    if (hwnd_ == nullptr) return;
    RECT outer, client;
    GetWindowRect(hwnd_, &outer);
    GetClientRect(hwnd_, &client);
    SetWindowPos(hwnd_, nullptr, 0, 0, Width(outer) - client.right + Scale(width96),
                 Height(outer) - client.bottom + Scale(height96), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    KeepInWorkArea();
}

// A dialog that grows downwards (the proxy fields) must not push its buttons
// off the bottom of its monitor: it moves up as far as its top allows.
void Form::KeepInWorkArea() {
    if (!IsWindowVisible(hwnd_)) return;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    RECT outer;
    GetWindowRect(hwnd_, &outer);
    const RECT& work = monitor.rcWork;
    const int up = std::min(outer.bottom - work.bottom, outer.top - work.top);
    if (up <= 0) return;
    SetWindowPos(hwnd_, nullptr, outer.left, outer.top - up, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The window size at `dpi` whose client area is the layout's, for Windows
// to propose in WM_DPICHANGED. Needs AdjustWindowRectExForDpi (Windows 10
// 1607 and later, where this question is asked at all).
bool Form::ScaledWindowSize(int dpi, SIZE& size) const {
    using AdjustForDpiFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = SystemFunction<AdjustForDpiFunction>(L"user32.dll", "AdjustWindowRectExForDpi");
    if (adjustForDpi == nullptr || dpi <= 0) return false;
    RECT frame{0, 0, MulDiv(client_.cx, dpi, kLayoutDpi), MulDiv(client_.cy, dpi, kLayoutDpi)};
    const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_EXSTYLE));
    if (!adjustForDpi(&frame, style, FALSE, exStyle, static_cast<UINT>(dpi))) return false;
    size = SIZE{Width(frame), Height(frame)};
    return true;
}

// The window went to a monitor of another dpi: a font for it, every control
// again from its layout rectangle, the window where Windows suggests with
// the layout's client area.
void Form::ChangeDpi(int dpi, const RECT* suggested) {
    if (dpi <= 0) return;
    if (dpi != dpi_) {
        dpi_ = dpi;
        FontHandle font(CreateDialogFont(dpi));
        for (const Item& item : items_)
            if (item.window != nullptr) SendMessageW(item.window, WM_SETFONT, reinterpret_cast<WPARAM>(font.Get()), FALSE);
        font_ = std::move(font);  // the old font goes only now that no control uses it
        for (const Item& item : items_) PlaceControl(item);
    }
    if (suggested != nullptr)
        SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, Width(*suggested), Height(*suggested),
                     SWP_NOZORDER | SWP_NOACTIVATE);
    SetClientSize(client_.cx, client_.cy);
    Realign(hwnd_, 0);
    for (const Item& item : items_)
        if (item.spec->kind == ControlKind::Panel || item.spec->kind == ControlKind::GroupBox)
            Realign(item.window, item.spec->id);
    InvalidateRect(hwnd_, nullptr, TRUE);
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

// Aligned children of a container: bottom ones keep their height and stick
// to the bottom edge, then a client-aligned one fills what is left.
void Form::Realign(HWND container, int containerId) {
    RECT area{};
    GetClientRect(container, &area);
    for (const Item& item : items_) {
        if (item.spec->parent != containerId || item.spec->align != Align::Bottom || item.window == nullptr) continue;
        RECT r{};
        GetWindowRect(item.window, &r);
        const int height = Height(r);
        MoveWindow(item.window, area.left, area.bottom - height, Width(area), height, TRUE);
        area.bottom -= height;
    }
    for (const Item& item : items_) {
        if (item.spec->parent != containerId || item.spec->align != Align::Client || item.window == nullptr) continue;
        MoveWindow(item.window, area.left, area.top, Width(area), std::max(0, Height(area)), TRUE);
    }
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

// A group box's frame and caption; a panel has nothing of its own to draw.
void Form::PaintContainer(HWND container, HDC dc) {
    const Item* item = FindByWindow(container);
    if (item == nullptr || item->spec->kind != ControlKind::GroupBox) return;
    HGDIOBJ oldFont = SelectObject(dc, font_.Get());
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    RECT frame{};
    GetClientRect(container, &frame);
    frame.top = metrics.tmHeight / 2;  // the frame line runs through the caption's middle
    if (!DrawThemedGroupFrame(container, dc, frame)) DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
    const std::wstring caption = WindowText(container);
    if (!caption.empty()) {
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        RECT text{Scale(8), 0, Scale(8), metrics.tmHeight};
        DrawTextW(dc, caption.c_str(), -1, &text, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        DrawTextW(dc, caption.c_str(), -1, &text, DT_SINGLELINE | DT_NOPREFIX);
    }
    SelectObject(dc, oldFont);
}

LRESULT CALLBACK Form::ContainerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* form = reinterpret_cast<Form*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
        // Controls report to their parent; the form handles them all.
        return SendMessageW(form->hwnd_, message, wParam, lParam);
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        form->PaintContainer(window, dc);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND: {
        RECT area{};
        GetClientRect(window, &area);
        FillRect(reinterpret_cast<HDC>(wParam), &area, GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    case WM_PRINTCLIENT: {
        // Themed controls ask their parent to draw itself under them
        // (DrawThemeParentBackground): the face and, for a group box, the
        // frame their transparent parts show.
        HDC dc = reinterpret_cast<HDC>(wParam);
        RECT area{};
        GetClientRect(window, &area);
        FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
        form->PaintContainer(window, dc);
        return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        return DialogFaceColours(reinterpret_cast<HDC>(wParam));
    case WM_SETTEXT: {
        const LRESULT done = DefWindowProcW(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, TRUE);  // the group caption is painted by us
        return done;
    }
    case WM_SIZE:
        form->Realign(window, GetDlgCtrlID(window));
        return 0;
    case WM_LBUTTONDBLCLK: {
        // Labels let the mouse through to their container; a double-click on
        // a label is not one on the container itself.
        POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        HWND hit = ChildWindowFromPointEx(window, at, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
        if (hit != nullptr && hit != window) return 0;
        if (const Item* item = form->FindByWindow(window)) {
            if (item->onDoubleClick) {
                std::function<void()> handler = item->onDoubleClick;
                handler();
            }
        }
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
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

void Form::Position() {
    RECT outer{};
    GetWindowRect(hwnd_, &outer);
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (spec_.position == FormPosition::OwnerCenter && owner_ != nullptr && IsWindowVisible(owner_))
        GetWindowRect(owner_, &area);
    int x = area.left + (Width(area) - Width(outer)) / 2;
    int y = area.top + (Height(area) - Height(outer)) / 2;
    // Keep the whole dialog on the screen's work area.
    RECT work{};
    if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) && Width(work) > 0 && Height(work) > 0) {
        x = std::max<int>(work.left, std::min<int>(x, work.right - Width(outer)));
        y = std::max<int>(work.top, std::min<int>(y, work.bottom - Height(outer)));
    }
    SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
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
