// The forms layer's panels and group boxes: their window procedure, which
// hands the controls' notices to the form, and the group box's frame and
// caption.
#include "platform/win32/forms.h"

#include "platform/win32/forms_internal.h"
#include "platform/win32/system_function.h"

namespace vellamont {

using namespace forms_internal;

namespace {

// Group box parts of the "BUTTON" theme class (vsstyle.h).
constexpr int kThemeGroupBoxPart = 4;
constexpr int kThemeGroupBoxNormal = 1;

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

}  // namespace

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

}  // namespace vellamont
