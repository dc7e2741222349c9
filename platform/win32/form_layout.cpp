// The forms layer's layout: the dialog font and the dpi a form is shown at,
// 96-dpi layout pixels scaled to the window and back, aligned children, the
// form's size and place on its monitor.
#include "platform/win32/forms.h"

#include <algorithm>

#include "platform/win32/forms_internal.h"
#include "platform/win32/system_function.h"

namespace vellamont {

using namespace forms_internal;

namespace {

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

}  // namespace

namespace forms_internal {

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

}  // namespace forms_internal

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
        for (const Item& item : items_) {
            PlaceControl(item);
            ScaleListColumns(item);
        }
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

}  // namespace vellamont
