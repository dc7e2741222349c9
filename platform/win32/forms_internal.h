// What the files of the forms layer share among themselves: the layout's
// dpi, the dialog font, window texts and the common controls' loading. The
// dialogs use forms.h only.
#pragma once

#include <windows.h>

#include <string>

namespace vellamont {
namespace forms_internal {

// The dpi the layouts are measured at (unscaled).
inline constexpr int kLayoutDpi = 96;

inline int Width(const RECT& r) {
    return r.right - r.left;
}
inline int Height(const RECT& r) {
    return r.bottom - r.top;
}

// The dpi a window is shown at (form_layout.cpp).
int WindowDpi(HWND window);

// The dialogs' font for a dpi; the caller owns it (form_layout.cpp).
HFONT CreateDialogFont(int dpi);

// A window's whole text (form_controls.cpp).
std::wstring WindowText(HWND window);

// The dialog face's colours for a label or check box that asks its parent
// (WM_CTLCOLORSTATIC, WM_CTLCOLORBTN; forms.cpp).
LRESULT DialogFaceColours(HDC dc);

// Loads the common controls before the first of them is created (forms.cpp).
void EnsureCommonControls();

}  // namespace forms_internal
}  // namespace vellamont
