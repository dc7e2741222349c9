// The dialogs' layouts on screen: at 96 dpi every control sits exactly
// on its layout rectangle; moved to a 144-dpi monitor (WM_DPICHANGED) every
// rectangle, the client area and the font grow by half, within a pixel of
// rounding, while the forms layer still answers in layout pixels; back at
// 96 dpi all is exact again.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <string>

#include "backup/archives_dialog_win32.h"
#include "backup/backup_dialog_win32.h"
#include "platform/win32/forms.h"
#include "settings/dialog_layouts_win32.h"

namespace vellamont {
namespace {

struct Layout {
    const char* name;
    const FormSpec* spec;
};
const Layout kLayouts[] = {
    {"TSetForm", &kSetFormLayout},
    {"TPasForm", &kPasFormLayout},
    {"TBakForm", &kBakFormLayout},
    {"TArcForm", &kArcFormLayout},
};

constexpr UINT kDpiChanged = 0x02E0;

RECT InParent(HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

SIZE ClientSize(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return SIZE{r.right, r.bottom};
}

int FontHeight(HWND control) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
    return font.lfHeight;
}

// Tells the form it now shows on a monitor of `dpi`, with the window
// rectangle Windows would suggest (the old one scaled about its corner).
void MoveToDpi(Form& form, int dpi) {
    RECT r{};
    GetWindowRect(form.Handle(), &r);
    const int old = form.Dpi();
    RECT suggested{r.left, r.top, r.left + MulDiv(r.right - r.left, dpi, old),
                   r.top + MulDiv(r.bottom - r.top, dpi, old)};
    SendMessageW(form.Handle(), kDpiChanged, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

// Every control not aligned by the form sits on its layout rectangle scaled
// to `dpi`: exactly at 96, within `slack` pixels otherwise. A drop-down
// list's height is its font's, not the layout's.
void ExpectLaidOut(const Form& form, const FormSpec& spec, int dpi, int slack) {
    for (size_t i = 0; i < spec.controlCount; ++i) {
        const ControlSpec& c = spec.controls[i];
        if (c.align != Align::None) continue;
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(dpi) + " dpi");
        const RECT r = InParent(form.Control(c.id));
        const double k = dpi / 96.0;
        EXPECT_NEAR(r.left, c.left * k, slack);
        EXPECT_NEAR(r.top, c.top * k, slack);
        EXPECT_NEAR(r.right, (c.left + c.width) * k, slack);
        if (c.kind != ControlKind::DropDownList) {
            EXPECT_NEAR(r.bottom, (c.top + c.height) * k, slack);
        }
        // The layer answers in layout pixels whatever the dpi.
        const RECT bounds = form.Bounds(c.id);
        EXPECT_EQ(bounds.left, c.left);
        EXPECT_EQ(bounds.top, c.top);
        EXPECT_EQ(bounds.right, c.left + c.width);
        if (c.kind != ControlKind::DropDownList) {
            EXPECT_EQ(bounds.bottom, c.top + c.height);
        }
    }
    const SIZE client = ClientSize(form.Handle());
    EXPECT_NEAR(client.cx, spec.clientWidth * dpi / 96.0, slack);
    EXPECT_NEAR(client.cy, spec.clientHeight * dpi / 96.0, slack);
    EXPECT_EQ(form.ClientHeight(), spec.clientHeight);
    // Panels and group boxes paint with the form's font themselves; every
    // other control has it set: the layout's at 96 dpi, at most the scaled
    // height (less where the face runs wider) at other dpi, where the labels'
    // and buttons' captions then fit their scaled rectangles. At 96 dpi both
    // the rectangles and the face are the layout's own, so whether a caption
    // fits is the system face's affair (wine's stand-in for "MS Sans Serif"
    // runs a few pixels wider than Windows' own).
    for (size_t i = 0; i < spec.controlCount; ++i) {
        const ControlSpec& c = spec.controls[i];
        if (c.kind == ControlKind::Panel || c.kind == ControlKind::GroupBox) continue;
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(dpi) + " dpi");
        HWND control = form.Control(c.id);
        const int height = -FontHeight(control);
        if (dpi == 96) {
            EXPECT_EQ(height, 11);
        } else {
            EXPECT_LE(height, MulDiv(11, dpi, 96));
            EXPECT_GE(height, MulDiv(11, dpi, 96) * 4 / 5);
        }
        if (dpi != 96 && (c.kind == ControlKind::Label || c.kind == ControlKind::Button)) {
            wchar_t text[256] = {};
            GetWindowTextW(control, text, 256);
            HDC dc = GetDC(control);
            HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
            SIZE extent{};
            GetTextExtentPoint32W(dc, text, lstrlenW(text), &extent);
            SelectObject(dc, old);
            ReleaseDC(control, dc);
            RECT r{};
            GetClientRect(control, &r);
            EXPECT_LE(extent.cx, r.right) << "caption cut";
        }
    }
}

class DialogDpiTest : public ::testing::TestWithParam<Layout> {
protected:
    void SetUp() override {
        if (GetSystemMetrics(SM_CXSCREEN) <= 0) GTEST_SKIP() << "no desktop (run under a display, e.g. xvfb-run)";
    }
};

TEST_P(DialogDpiTest, ControlsFollowTheLayoutAt96AndScaleAt144) {
    const FormSpec& spec = *GetParam().spec;
    Form form(spec, nullptr);
    ASSERT_NE(form.Handle(), nullptr);
    if (form.Dpi() != 96) GTEST_SKIP() << "the screen is at " << form.Dpi() << " dpi";
    ExpectLaidOut(form, spec, 96, 0);

    MoveToDpi(form, 144);
    ASSERT_EQ(form.Dpi(), 144);
    ExpectLaidOut(form, spec, 144, 1);
    // Aligned panels: the bottom one keeps its scaled height at the bottom,
    // the filling one takes the rest.
    for (size_t i = 0; i < spec.controlCount; ++i) {
        const ControlSpec& c = spec.controls[i];
        if (c.align == Align::None) continue;
        SCOPED_TRACE(c.name);
        const RECT r = InParent(form.Control(c.id));
        const SIZE client = ClientSize(form.Handle());
        EXPECT_EQ(r.right - r.left, client.cx);
        if (c.align == Align::Bottom) {
            EXPECT_EQ(r.bottom, client.cy);
            EXPECT_NEAR(r.bottom - r.top, c.height * 1.5, 1);
        }
    }

    // The layer's own geometry calls keep speaking layout pixels: moving a
    // control and the height of the form round-trip exactly.
    const ControlSpec& first = spec.controls[spec.controlCount - 1];
    form.SetBounds(first.id, first.left + 3, first.top + 5, first.width, first.height);
    const RECT moved = form.Bounds(first.id);
    EXPECT_EQ(moved.left, first.left + 3);
    EXPECT_EQ(moved.top, first.top + 5);
    EXPECT_NEAR(InParent(form.Control(first.id)).left, (first.left + 3) * 1.5, 1);
    form.SetClientHeight(spec.clientHeight - 20);
    EXPECT_EQ(form.ClientHeight(), spec.clientHeight - 20);
    EXPECT_NEAR(ClientSize(form.Handle()).cy, (spec.clientHeight - 20) * 1.5, 1);

    // Back on a 96-dpi monitor: the moved control keeps its new place, the
    // form its new height, everything else is exactly the layout again.
    MoveToDpi(form, 96);
    const RECT back = InParent(form.Control(first.id));
    EXPECT_EQ(back.left, first.left + 3);
    EXPECT_EQ(back.top, first.top + 5);
    EXPECT_EQ(ClientSize(form.Handle()).cy, spec.clientHeight - 20);
    form.SetBounds(first.id, first.left, first.top, first.width, first.height);
    form.SetClientHeight(spec.clientHeight);
    ExpectLaidOut(form, spec, 96, 0);
}

// A list view's columns are set in layout pixels and follow the dpi too.
TEST(ListViewDpiTest, ColumnsScaleWithTheMonitorAndBack) {
    if (GetSystemMetrics(SM_CXSCREEN) <= 0) GTEST_SKIP() << "no desktop (run under a display, e.g. xvfb-run)";
    Form form(kArcFormLayout, nullptr);
    ASSERT_NE(form.Handle(), nullptr);
    if (form.Dpi() != 96) GTEST_SKIP() << "the screen is at " << form.Dpi() << " dpi";
    form.SetListColumns(kArcList, {{"A", 100}, {"B", 51, true}});
    HWND list = form.Control(kArcList);
    auto width = [list](int column) { return static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0)); };
    EXPECT_EQ(width(0), 100);
    EXPECT_EQ(width(1), 51);
    MoveToDpi(form, 144);
    EXPECT_EQ(width(0), 150);
    EXPECT_NEAR(width(1), 76.5, 1);
    MoveToDpi(form, 96);
    EXPECT_EQ(width(0), 100);
    EXPECT_EQ(width(1), 51);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogDpiTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vellamont
