// The tray glyph icons and the one notification-icon record behind SetTray.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <array>
#include <string>

#include "app/app_messages_win32.h"
#include "app/glyph_strip.h"
#include "app/tray_state.h"
#include "platform/win32/owned_handle.h"

namespace vellamont {

constexpr UINT kTrayIconId = 101;

// Resource of the glyph strip: the whole glyphs.bmp file as RCDATA.
constexpr int kGlyphStripResource = 101;

// The glyph strip compiled into the module; throws ImageError when missing.
Bitmap24 LoadGlyphStrip(HINSTANCE module);

// The 34 glyph icons, index = glyph index. Owns and frees them.
class TrayGlyphs {
public:
    TrayGlyphs() = default;
    TrayGlyphs(const TrayGlyphs&) = delete;
    TrayGlyphs& operator=(const TrayGlyphs&) = delete;

    HICON operator[](int glyph) const;
    void Free();

    friend void BuildTrayGlyphs(const Bitmap24& strip, TrayGlyphs& glyphs);
    friend void BuildTrayGlyphs(const Bitmap24& strip, int iconSide, TrayGlyphs& glyphs);

private:
    std::array<IconHandle, kGlyphCount> icons_;
};

// Cuts every glyph of the strip into a 16 x 16 icon (see CutGlyph).
void BuildTrayGlyphs(const Bitmap24& strip, TrayGlyphs& glyphs);

// The glyph icons in the size the notification area asks for: at 16 pixels
// (96 dpi) cut from the strip as above, larger ones drawn for their size
// (DrawGlyphIcon) so that they stay sharp at 125, 150, 200 percent...
void BuildTrayGlyphs(const Bitmap24& strip, int iconSide, TrayGlyphs& glyphs);

// The small icon size of the system (SM_CXSMICON): 16 at 96 dpi, 20, 24, 32
// at 120, 144, 192 dpi for a program that declares itself dpi-aware. With a
// dpi (a display's scaling changed while the program runs) the size at that
// dpi where the system can tell (Windows 10 1607 on), else the system's.
int TrayIconSide(int dpi = 0);

// Copies a Windows-1250 tip into the record's tip as UTF-16, cut to fit.
void PutTrayTip(NOTIFYICONDATAW& data, const std::string& tip);

// The notification-icon record: every change of the tray icon goes through
// it, and it keeps the current glyph and tip for re-adding the icon.
class TrayIconRecord {
public:
    void Add(HWND window, HICON icon, const std::string& tip);
    // Shows another icon and tip; adds the icon when the shell lost it.
    void Modify(HICON icon, const std::string& tip);
    // Shows a balloon from the icon with the error, information or warning
    // sign: a Windows-1250 title and text, each cut to what the record holds.
    // Shown once: the icon's later changes and a re-add do not bring it back.
    enum class BalloonSign { Error, Info, Warning };
    void ShowBalloon(const std::string& title, const std::string& text, BalloonSign sign = BalloonSign::Error);
    // Adds the icon again with its current glyph and tip (Explorer restarted).
    void AddAgain();
    // Removes the icon for good; later changes are ignored.
    void Delete();

    const NOTIFYICONDATAW& Data() const { return data_; }

private:
    NOTIFYICONDATAW data_{};
    bool live_ = false;  // between Add and Delete
};

}  // namespace vellamont
