// The committed glyph strip and the cutting of its glyphs into icon pixels.
#include "app/glyph_strip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace vellamont {
namespace {

constexpr uint32_t kBackground = 0xF5F5F5, kInk = 0x000000;
constexpr uint32_t kMarkLine = 0x3F48CC, kMarkFill = 0x00A2E8;
constexpr uint32_t kErrorLine = 0x880015, kErrorFill = 0xED1C24;

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bitmap24 CommittedStrip() {
    const char* source = std::getenv("VELLAMONT_SOURCE_DIR");
    const std::string dir = source ? source : ".";
    const std::string path = dir + "/resources/glyphs.bmp";
    const std::string bytes = ReadFileBytes(path);
    if (bytes.empty()) ADD_FAILURE() << "cannot read " << path << " (VELLAMONT_SOURCE_DIR names the checkout)";
    return ReadBmp24(bytes);
}

// A 24-bit .bmp of the given pixels (top row first), stored bottom-up or
// top-down.
std::string MakeBmp(int width, const std::vector<uint32_t>& pixels, bool bottomUp) {
    const int height = static_cast<int>(pixels.size()) / width;
    const int stride = (width * 3 + 3) & ~3;
    std::string data;
    for (int r = 0; r < height; ++r) {
        const int y = bottomUp ? height - 1 - r : r;
        std::string row;
        for (int x = 0; x < width; ++x) {
            const uint32_t c = pixels[static_cast<size_t>(y * width + x)];
            row += static_cast<char>(c & 0xFF);
            row += static_cast<char>((c >> 8) & 0xFF);
            row += static_cast<char>((c >> 16) & 0xFF);
        }
        row.resize(static_cast<size_t>(stride), '\0');
        data += row;
    }
    auto u32 = [](uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    auto u16 = [](uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
    std::string info = u32(40) + u32(static_cast<uint32_t>(width)) +
                       u32(static_cast<uint32_t>(bottomUp ? height : -height)) + u16(1) + u16(24) + u32(0) +
                       u32(static_cast<uint32_t>(data.size())) + u32(2835) + u32(2835) + u32(0) + u32(0);
    return "BM" + u32(static_cast<uint32_t>(54 + data.size())) + u32(0) + u32(54) + info + data;
}

TEST(GlyphStripFile, Is24BitFifteenBy477) {
    const Bitmap24 strip = CommittedStrip();
    EXPECT_EQ(strip.Width, kStripWidth);
    EXPECT_EQ(strip.Height, kStripHeight);
    EXPECT_EQ(kStripHeight, 477);
}

TEST(GlyphStripFile, UsesOnlyTheGlyphColoursAndNoPureWhite) {
    const Bitmap24 strip = CommittedStrip();
    const std::set<uint32_t> allowed{kBackground, kInk, kMarkLine, kMarkFill, kErrorLine, kErrorFill};
    for (int y = 0; y < strip.Height; ++y)
        for (int x = 0; x < strip.Width; ++x)
            ASSERT_TRUE(allowed.count(strip.At(x, y))) << "pixel " << x << "," << y << std::hex << " colour "
                                                       << strip.At(x, y);
}

TEST(GlyphStripFile, NeighboursShareTheirFrameRow) {
    const Bitmap24 strip = CommittedStrip();
    for (int i = 0; i <= 34; ++i)
        for (int x = 0; x < strip.Width; ++x) ASSERT_EQ(strip.At(x, i * kGlyphStep), kInk) << "row of glyph " << i;
    for (int y = 0; y < strip.Height; ++y) {
        ASSERT_EQ(strip.At(0, y), kInk) << y;
        ASSERT_EQ(strip.At(kGlyphSide - 1, y), kInk) << y;
    }
}

TEST(GlyphStripFile, ColoursBelongToTheirGlyphs) {
    const Bitmap24 strip = CommittedStrip();
    for (int i = 0; i < 34; ++i) {
        std::set<uint32_t> used;
        for (int y = 1; y < kGlyphSide - 1; ++y)
            for (int x = 1; x < kGlyphSide - 1; ++x) used.insert(strip.At(x, i * kGlyphStep + y));
        std::set<uint32_t> expected{kBackground};
        if (i <= 2) expected.insert({kMarkLine, kMarkFill});
        if (i == 32)
            expected.insert({kErrorLine, kErrorFill});
        if (i >= 1 && i != 32) expected.insert(kInk);
        EXPECT_EQ(used, expected) << "glyph " << i;
    }
}

TEST(GlyphStripFile, AllGlyphsDiffer) {
    const Bitmap24 strip = CommittedStrip();
    std::set<std::vector<uint32_t>> pictures;
    for (int i = 0; i < 34; ++i) {
        std::vector<uint32_t> picture;
        for (int y = 0; y < kGlyphSide; ++y)
            for (int x = 0; x < kGlyphSide; ++x) picture.push_back(strip.At(x, i * kGlyphStep + y));
        pictures.insert(picture);
    }
    EXPECT_EQ(pictures.size(), 34u);
}

TEST(CutGlyph, EveryGlyphIsAnOpaqueSquareWithTransparentEdge) {
    const Bitmap24 strip = CommittedStrip();
    for (int i = 0; i < 34; ++i) {
        const GlyphIconBits icon = CutGlyph(strip, i);
        for (int y = 0; y < kIconSide; ++y) {
            for (int x = 0; x < kIconSide; ++x) {
                const bool inBlock = x < kGlyphSide && y < kGlyphSide;
                ASSERT_EQ(icon.Opaque(x, y), inBlock) << "glyph " << i << " at " << x << "," << y;
                const uint32_t expected = inBlock ? strip.At(x, i * kGlyphStep + y) : 0;
                ASSERT_EQ(icon.Colour[static_cast<size_t>(y * kIconSide + x)], expected)
                    << "glyph " << i << " at " << x << "," << y;
            }
        }
    }
}

TEST(CutGlyph, PureWhiteBecomesTransparentAndBlack) {
    std::vector<uint32_t> pixels(static_cast<size_t>(kStripWidth * kStripHeight), 0x123456);
    const int top = 5 * kGlyphStep;
    pixels[static_cast<size_t>((top + 3) * kStripWidth + 9)] = 0xFFFFFF;
    pixels[static_cast<size_t>((top + 3) * kStripWidth + 8)] = 0xFFFFFE;  // near white stays
    const GlyphIconBits icon = CutGlyph(ReadBmp24(MakeBmp(kStripWidth, pixels, true)), 5);
    EXPECT_FALSE(icon.Opaque(9, 3));
    EXPECT_EQ(icon.Colour[3 * kIconSide + 9], 0u);
    EXPECT_TRUE(icon.Opaque(8, 3));
    EXPECT_EQ(icon.Colour[3 * kIconSide + 8], 0xFFFFFEu);
    // Mask rows are two bytes, leftmost pixel in the top bit.
    EXPECT_EQ(icon.Mask[3 * 2 + 1], 0x41);  // columns 9 and 15 transparent
    EXPECT_EQ(icon.Mask[15 * 2], 0xFF);
}

TEST(CutGlyph, IndexOutsideTheStripFails) {
    const Bitmap24 strip = CommittedStrip();
    EXPECT_THROW(CutGlyph(strip, 34), ImageError);
    EXPECT_THROW(CutGlyph(strip, -1), ImageError);
    EXPECT_NO_THROW(CutGlyph(strip, 33));
}

TEST(ReadBmp24, BothRowOrdersGiveTheSamePixels) {
    const std::vector<uint32_t> pixels{0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112};
    for (bool bottomUp : {true, false}) {
        const Bitmap24 bmp = ReadBmp24(MakeBmp(3, pixels, bottomUp));
        EXPECT_EQ(bmp.Width, 3);
        EXPECT_EQ(bmp.Height, 2);
        EXPECT_EQ(bmp.Pixels, pixels) << bottomUp;
    }
}

TEST(ReadBmp24, RejectsWhatItCannotRead) {
    const std::string good = MakeBmp(3, std::vector<uint32_t>(6, 0), true);
    auto patched = [&good](size_t at, char value) {
        std::string b = good;
        b[at] = value;
        return b;
    };
    struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"header only", good.substr(0, 30)},
        {"not a bitmap", patched(0, 'X')},
        {"32 bits per pixel", patched(28, 32)},
        {"compressed", patched(30, 1)},
        {"zero width", patched(18, 0)},
        {"pixel data cut short", good.substr(0, good.size() - 1)},
        {"data offset past the end", patched(11, 0x7F)},
    };
    for (const auto& c : cases) EXPECT_THROW(ReadBmp24(c.bytes), ImageError) << c.name;
}

}  // namespace
}  // namespace vellamont
