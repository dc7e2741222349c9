// Glyph icons cut from the strip or drawn for the system's icon size, and the
// notification-icon record.
#include "app/tray_icon_win32.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/win32/system_function.h"
#include "platform/win32/wide_text.h"

namespace vellamont {

namespace {

// Icon bitmaps built from a square of colour pixels (top row first) and its
// monochrome mask (rows in whole 16-bit words); the icon copies them, so
// they are deleted as soon as the icon exists.
HICON MakeIcon(int side, const uint32_t* colours, const uint8_t* maskBits) {
    const BitmapHandle mask(CreateBitmap(side, side, 1, 1, maskBits));

    const size_t count = static_cast<size_t>(side) * side;
    std::vector<RGBQUAD> pixels(count);
    for (size_t i = 0; i < count; ++i) {
        pixels[i].rgbRed = static_cast<BYTE>(colours[i] >> 16);
        pixels[i].rgbGreen = static_cast<BYTE>(colours[i] >> 8);
        pixels[i].rgbBlue = static_cast<BYTE>(colours[i]);
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = side;
    info.bmiHeader.biHeight = -side;  // top row first, like the glyph pixels
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    const BitmapHandle colour(CreateCompatibleBitmap(screen, side, side));
    if (colour) SetDIBits(screen, colour.Get(), 0, static_cast<UINT>(side), pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);

    HICON icon = nullptr;
    if (mask && colour) {
        ICONINFO ii{};
        ii.fIcon = TRUE;
        ii.hbmMask = mask.Get();
        ii.hbmColor = colour.Get();
        icon = CreateIconIndirect(&ii);
    }
    return icon;
}

}  // namespace

Bitmap24 LoadGlyphStrip(HINSTANCE module) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(kGlyphStripResource), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) throw ImageError("Glyph strip resource not found");
    return ReadBmp24(std::string(static_cast<const char*>(bytes), SizeofResource(module, found)));
}

HICON TrayGlyphs::operator[](int glyph) const {
    if (glyph < 0 || glyph >= kGlyphCount) return nullptr;
    return icons_[static_cast<size_t>(glyph)].Get();
}

void TrayGlyphs::Free() {
    for (IconHandle& icon : icons_) icon.Reset();
}

void BuildTrayGlyphs(const Bitmap24& strip, TrayGlyphs& glyphs) {
    glyphs.Free();
    for (int i = 0; i < kGlyphCount; ++i) {
        const GlyphIconBits bits = CutGlyph(strip, i);
        glyphs.icons_[static_cast<size_t>(i)].Reset(MakeIcon(kIconSide, bits.Colour.data(), bits.Mask.data()));
    }
}

void BuildTrayGlyphs(const Bitmap24& strip, int iconSide, TrayGlyphs& glyphs) {
    if (iconSide <= kIconSide) {
        BuildTrayGlyphs(strip, glyphs);
        return;
    }
    glyphs.Free();
    const int side = std::min(iconSide, kLargestGlyphSide + 1);
    for (int i = 0; i < kGlyphCount; ++i) {
        const GlyphIcon icon = DrawGlyphIcon(i, side);
        glyphs.icons_[static_cast<size_t>(i)].Reset(MakeIcon(side, icon.Colour.data(), icon.Mask.data()));
    }
}

int TrayIconSide(int dpi) {
    using MetricsForDpi = int(WINAPI*)(int, UINT);
    static const auto forDpi = SystemFunction<MetricsForDpi>(L"user32.dll", "GetSystemMetricsForDpi");
    if (dpi > 0 && forDpi != nullptr) return forDpi(SM_CXSMICON, static_cast<UINT>(dpi));
    return GetSystemMetrics(SM_CXSMICON);
}

namespace {

// Copies Windows-1250 text into a fixed UTF-16 field of the record, cut to
// fit with its terminating NUL.
template <size_t N>
void PutRecordText(wchar_t (&field)[N], const std::string& text) {
    const std::wstring wide = Cp1250ToWide(text);
    const size_t n = wide.size() < N - 1 ? wide.size() : N - 1;
    std::memcpy(field, wide.data(), n * sizeof(wchar_t));
    field[n] = L'\0';
}

}  // namespace

void PutTrayTip(NOTIFYICONDATAW& data, const std::string& tip) { PutRecordText(data.szTip, tip); }

void TrayIconRecord::Add(HWND window, HICON icon, const std::string& tip) {
    // The version-2 record (128-character tip) is the one every shell since
    // Windows 2000 accepts.
    data_.cbSize = NOTIFYICONDATAW_V2_SIZE;
    data_.hWnd = window;
    data_.uID = kTrayIconId;
    data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data_.uCallbackMessage = TrayCallbackMessage;
    data_.hIcon = icon;
    PutTrayTip(data_, tip);
    live_ = true;
    Shell_NotifyIconW(NIM_ADD, &data_);
}

void TrayIconRecord::Modify(HICON icon, const std::string& tip) {
    if (!live_) return;
    data_.hIcon = icon;
    PutTrayTip(data_, tip);
    // The add at start fails when the taskbar is not up yet (an early
    // autostart); the first change then brings the icon in.
    if (!Shell_NotifyIconW(NIM_MODIFY, &data_)) Shell_NotifyIconW(NIM_ADD, &data_);
}

void TrayIconRecord::ShowBalloon(const std::string& title, const std::string& text, BalloonSign sign) {
    if (!live_) return;
    // The balloon fields lie within the version-2 record the icon was added
    // with. NIF_INFO is set for this one change only, or every later Modify
    // would show the balloon again.
    PutRecordText(data_.szInfoTitle, title);
    PutRecordText(data_.szInfo, text);
    data_.dwInfoFlags = sign == BalloonSign::Error     ? NIIF_ERROR
                        : sign == BalloonSign::Warning ? NIIF_WARNING
                                                       : NIIF_INFO;
    data_.uTimeout = 10000;  // ms; shells since Vista take the system's own
    data_.uFlags |= NIF_INFO;
    Shell_NotifyIconW(NIM_MODIFY, &data_);
    data_.uFlags &= ~NIF_INFO;
    data_.szInfo[0] = L'\0';
    data_.szInfoTitle[0] = L'\0';
}

void TrayIconRecord::AddAgain() {
    if (live_) Shell_NotifyIconW(NIM_ADD, &data_);
}

void TrayIconRecord::Delete() {
    if (!live_) return;
    live_ = false;
    Shell_NotifyIconW(NIM_DELETE, &data_);
}

}  // namespace vellamont
