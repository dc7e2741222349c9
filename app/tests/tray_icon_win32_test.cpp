// Glyph icons built through GDI and the tip copied into the notification record.
#include "app/tray_icon_win32.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/test_env.h"
#include "testing/test_files.h"

namespace vellamont {
namespace {

Bitmap24 CommittedStrip() {
    const std::string path = test_support::SourcePath("resources/glyphs.bmp");
    const std::string bytes = test_support::ReadFileBytes(path);
    if (bytes.empty()) ADD_FAILURE() << "cannot read " << path;
    return ReadBmp24(bytes);
}

// The pixels of a square bitmap as 0xRRGGBB, top row first.
std::vector<uint32_t> PixelsOf(HBITMAP bitmap, int side = kIconSide) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = side;
    info.bmiHeader.biHeight = -side;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<RGBQUAD> quads(static_cast<size_t>(side) * side);
    HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, bitmap, 0, static_cast<UINT>(side), quads.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(rows, side);
    std::vector<uint32_t> pixels;
    for (const RGBQUAD& q : quads)
        pixels.push_back(static_cast<uint32_t>(q.rgbRed) << 16 | static_cast<uint32_t>(q.rgbGreen) << 8 | q.rgbBlue);
    return pixels;
}

TEST(BuildTrayGlyphs, IconsCarryTheStripPixelsRightWayUp) {
    const Bitmap24 strip = CommittedStrip();
    TrayGlyphs glyphs;
    BuildTrayGlyphs(strip, glyphs);
    for (int i = 0; i < kGlyphCount; ++i) ASSERT_NE(glyphs[i], nullptr) << i;
    EXPECT_EQ(glyphs[kGlyphCount], nullptr);
    EXPECT_EQ(glyphs[-1], nullptr);

    // Glyphs whose pictures are not symmetric top to bottom or left to right,
    // so a flipped row order or bit order shows.
    for (int i : {1, 7, 27, kLaterGlyph, kErrorGlyph, kPendingGlyph}) {
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(glyphs[i], &info)) << i;
        EXPECT_TRUE(info.fIcon);
        ASSERT_NE(info.hbmColor, nullptr) << i;
        const std::vector<uint32_t> colour = PixelsOf(info.hbmColor);
        const std::vector<uint32_t> mask = PixelsOf(info.hbmMask);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        for (int y = 0; y < kIconSide; ++y) {
            for (int x = 0; x < kIconSide; ++x) {
                const size_t at = static_cast<size_t>(y * kIconSide + x);
                const bool inBlock = x < kGlyphSide && y < kGlyphSide;
                ASSERT_EQ(mask[at], inBlock ? 0x000000u : 0xFFFFFFu) << "glyph " << i << " mask " << x << "," << y;
                if (inBlock) {
                    ASSERT_EQ(colour[at], strip.At(x, i * kGlyphStep + y)) << "glyph " << i << " at " << x << "," << y;
                }
            }
        }
    }
}

// At 16 pixels the icons are the strip's whatever the way in; larger icons
// carry the glyph drawn for their size, right way up, in a bitmap of that size.
TEST(BuildTrayGlyphs, IconsComeInTheSizeAsked) {
    const Bitmap24 strip = CommittedStrip();
    for (int side : {16, 20, 24, 32}) {
        TrayGlyphs glyphs;
        BuildTrayGlyphs(strip, side, glyphs);
        for (int i : {1, 27, kErrorGlyph, kPendingGlyph}) {
            ICONINFO info{};
            ASSERT_TRUE(GetIconInfo(glyphs[i], &info)) << side << " glyph " << i;
            BITMAP colourBitmap{};
            GetObjectW(info.hbmColor, sizeof colourBitmap, &colourBitmap);
            EXPECT_EQ(colourBitmap.bmWidth, side);
            EXPECT_EQ(colourBitmap.bmHeight, side);
            const std::vector<uint32_t> colour = PixelsOf(info.hbmColor, side);
            const std::vector<uint32_t> mask = PixelsOf(info.hbmMask, side);
            DeleteObject(info.hbmColor);
            DeleteObject(info.hbmMask);
            const GlyphIcon expected = DrawGlyphIcon(i, side);
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    const size_t at = static_cast<size_t>(y * side + x);
                    ASSERT_EQ(mask[at], expected.Opaque(x, y) ? 0x000000u : 0xFFFFFFu)
                        << side << " glyph " << i << " mask " << x << "," << y;
                    if (expected.Opaque(x, y)) {
                        ASSERT_EQ(colour[at], expected.Colour[at]) << side << " glyph " << i << " at " << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST(BuildTrayGlyphs, StripMissingFromModuleFails) {
    // This test program carries no resources.
    EXPECT_THROW(LoadGlyphStrip(GetModuleHandleW(nullptr)), ImageError);
}

TEST(PutTrayTip, ConvertsFromCodePage1250AndFitsTheRecord) {
    struct {
        const char* name;
        std::string tip;
        std::wstring expected;
    } cases[] = {
        {"empty", "", L""},
        {"Czech", "Zji\x9Atuji...", L"Zji\u0161tuji..."},
        {"all Czech letters of the texts", "\x8E\xE1\xF8\xF9\xEC\xE8\xDA\x9E\x9D",
         L"\u017D\u00E1\u0159\u016F\u011B\u010D\u00DA\u017E\u0165"},
        {"line break kept", "Dnes:\r\x95 A", L"Dnes:\r\u2022 A"},
        {"127 characters whole", std::string(127, 'x'), std::wstring(127, L'x')},
        {"longer cut to the record", std::string(200, 'y'), std::wstring(127, L'y')},
    };
    for (const auto& c : cases) {
        NOTIFYICONDATAW data{};
        std::fill(std::begin(data.szTip), std::end(data.szTip), L'#');
        PutTrayTip(data, c.tip);
        EXPECT_EQ(std::wstring(data.szTip), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace vellamont
