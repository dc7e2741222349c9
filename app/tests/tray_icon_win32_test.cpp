// Glyph icons built through GDI and the tip copied into the notification record.
#include "app/tray_icon_win32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace vellamont {
namespace {

Bitmap24 CommittedStrip() {
    const char* source = std::getenv("VELLAMONT_SOURCE_DIR");
    const std::string path = std::string(source ? source : ".") + "/resources/glyphs.bmp";
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) ADD_FAILURE() << "cannot read " << path;
    return ReadBmp24(bytes);
}

// The pixels of a bitmap as 0xRRGGBB, top row first.
std::vector<uint32_t> PixelsOf(HBITMAP bitmap) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = kIconSide;
    info.bmiHeader.biHeight = -kIconSide;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<RGBQUAD> quads(kIconSide * kIconSide);
    HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, bitmap, 0, kIconSide, quads.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(rows, kIconSide);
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
