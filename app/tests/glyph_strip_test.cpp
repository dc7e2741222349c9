// The committed glyph strip, the cutting of its glyphs into icon pixels and
// the glyphs drawn for larger icons.
#include "app/glyph_strip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "testing/test_env.h"
#include "testing/test_files.h"

namespace vellamont {
namespace {

constexpr uint32_t kBackground = 0xF5F5F5, kInk = 0x000000;
constexpr uint32_t kMarkLine = 0x3F48CC, kMarkFill = 0x00A2E8;
constexpr uint32_t kErrorLine = 0x880015, kErrorFill = 0xED1C24;

Bitmap24 CommittedStrip() {
    const std::string path = test_support::SourcePath("resources/glyphs.bmp");
    const std::string bytes = test_support::ReadFileBytes(path);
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

TEST(DrawGlyph, AtFifteenPixelsIsTheStripPixelForPixel) {
    const Bitmap24 strip = CommittedStrip();
    for (int i = 0; i < 34; ++i) {
        const GlyphPicture picture = DrawGlyph(i, kGlyphSide);
        ASSERT_EQ(picture.Side, kGlyphSide);
        for (int y = 0; y < kGlyphSide; ++y)
            for (int x = 0; x < kGlyphSide; ++x)
                ASSERT_EQ(picture.At(x, y), strip.At(x, i * kGlyphStep + y)) << "glyph " << i << " at " << x << "," << y;
    }
}

TEST(DrawGlyphIcon, AtSixteenPixelsIsTheIconCutFromTheStrip) {
    const Bitmap24 strip = CommittedStrip();
    for (int i = 0; i < 34; ++i) {
        const GlyphIconBits cut = CutGlyph(strip, i);
        const GlyphIcon drawn = DrawGlyphIcon(i, kIconSide);
        ASSERT_EQ(drawn.Side, kIconSide);
        EXPECT_TRUE(std::equal(cut.Colour.begin(), cut.Colour.end(), drawn.Colour.begin(), drawn.Colour.end()))
            << "glyph " << i;
        EXPECT_TRUE(std::equal(cut.Mask.begin(), cut.Mask.end(), drawn.Mask.begin(), drawn.Mask.end())) << "glyph " << i;
    }
}

double Luminance(uint32_t c) {
    return 0.299 * ((c >> 16) & 0xFF) + 0.587 * ((c >> 8) & 0xFF) + 0.114 * (c & 0xFF);
}

// A picture shrunk to 15 x 15 by averaging the luminance each strip pixel covers.
std::vector<double> ShrunkToStripSize(const GlyphPicture& picture) {
    std::vector<double> out(kGlyphSide * kGlyphSide, 0.0);
    const double step = static_cast<double>(picture.Side) / kGlyphSide;
    for (int y = 0; y < kGlyphSide; ++y) {
        for (int x = 0; x < kGlyphSide; ++x) {
            double sum = 0, weight = 0;
            for (int py = static_cast<int>(y * step); py < std::min(picture.Side, static_cast<int>(std::ceil((y + 1) * step))); ++py) {
                for (int px = static_cast<int>(x * step); px < std::min(picture.Side, static_cast<int>(std::ceil((x + 1) * step))); ++px) {
                    const double w = (std::min((x + 1) * step, px + 1.0) - std::max(x * step, double(px))) *
                                     (std::min((y + 1) * step, py + 1.0) - std::max(y * step, double(py)));
                    sum += w * Luminance(picture.At(px, py));
                    weight += w;
                }
            }
            out[static_cast<size_t>(y * kGlyphSide + x)] = sum / weight;
        }
    }
    return out;
}

// The icon sizes of 125, 150 and 200 percent.
const int kLargerIcons[] = {20, 24, 32};

TEST(DrawGlyphIcon, LargerIconsHoldTheCentredGlyphOpaqueWithItsFrame) {
    for (int iconSide : kLargerIcons) {
        const int side = GlyphSideForIcon(iconSide);
        const int frame = side / kGlyphSide;  // 1 pixel up to 29, then 2
        SCOPED_TRACE("icon " + std::to_string(iconSide));
        EXPECT_EQ(side, iconSide * 15 / 16 + (iconSide * 15 % 16 >= 8 ? 1 : 0));
        const int offset = (iconSide - side) / 2;
        for (int i = 0; i < 34; ++i) {
            const GlyphIcon icon = DrawGlyphIcon(i, iconSide);
            const GlyphPicture picture = DrawGlyph(i, side);
            for (int y = 0; y < iconSide; ++y) {
                for (int x = 0; x < iconSide; ++x) {
                    const bool inGlyph = x >= offset && y >= offset && x < offset + side && y < offset + side;
                    ASSERT_EQ(icon.Opaque(x, y), inGlyph) << "glyph " << i << " at " << x << "," << y;
                    ASSERT_EQ(icon.Colour[static_cast<size_t>(y * iconSide + x)],
                              inGlyph ? picture.At(x - offset, y - offset) : 0u);
                }
            }
            // The frame: `frame` ink lines on every side, and the line inside
            // them is not frame any more.
            for (int t = 0; t < side; ++t) {
                for (int d = 0; d < frame; ++d) {
                    ASSERT_EQ(picture.At(t, d), kInk) << "glyph " << i;
                    ASSERT_EQ(picture.At(t, side - 1 - d), kInk) << "glyph " << i;
                    ASSERT_EQ(picture.At(d, t), kInk) << "glyph " << i;
                    ASSERT_EQ(picture.At(side - 1 - d, t), kInk) << "glyph " << i;
                }
            }
            int inkInside = 0, frameInside = 0;
            for (int t = frame; t < side - frame; ++t) frameInside += picture.At(frame, t) == kInk;
            EXPECT_LT(frameInside, side - 2 * frame) << "glyph " << i << ": frame thicker than " << frame;
            for (int y = frame; y < side - frame; ++y)
                for (int x = frame; x < side - frame; ++x) inkInside += picture.At(x, y) != kBackground;
            const double share = double(inkInside) / ((side - 2 * frame) * (side - 2 * frame));
            EXPECT_GT(share, 0.08) << "glyph " << i << " nearly blank";
            EXPECT_LT(share, 0.6) << "glyph " << i << " a blot";
        }
    }
}

TEST(DrawGlyph, LargerGlyphsKeepTheirColoursAndDiffer) {
    for (int iconSide : kLargerIcons) {
        const int side = GlyphSideForIcon(iconSide);
        std::set<std::vector<uint32_t>> pictures;
        for (int i = 0; i < 34; ++i) {
            const GlyphPicture picture = DrawGlyph(i, side);
            pictures.insert(picture.Pixels);
            std::set<uint32_t> colours(picture.Pixels.begin(), picture.Pixels.end());
            const bool marks = i <= 2, error = i == 32;
            EXPECT_EQ(colours.count(kMarkLine) + colours.count(kMarkFill), marks ? 2u : 0u) << side << " glyph " << i;
            EXPECT_EQ(colours.count(kErrorLine) + colours.count(kErrorFill), error ? 2u : 0u) << side << " glyph " << i;
            // Digits and signs are black on the background, their edges grey.
            for (uint32_t c : colours) {
                const bool grey = (c >> 16) == ((c >> 8) & 0xFF) && (c >> 16) == (c & 0xFF) && c <= kBackground;
                EXPECT_TRUE(grey || c == kMarkLine || c == kMarkFill || c == kErrorLine || c == kErrorFill)
                    << side << " glyph " << i << std::hex << " colour " << c;
            }
        }
        EXPECT_EQ(pictures.size(), 34u) << side;
    }
}

// Legible as the same glyph: shrunk back to 15 pixels, each larger picture
// is nearer to its own strip picture than to any other of the 34 (so "23"
// does not turn into "28", nor "3" into "8").
TEST(DrawGlyph, LargerGlyphsShrunkBackAreNearestToTheirOwnStripPicture) {
    const Bitmap24 strip = CommittedStrip();
    std::vector<std::vector<double>> small;
    for (int i = 0; i < 34; ++i) {
        std::vector<double> lum;
        for (int y = 0; y < kGlyphSide; ++y)
            for (int x = 0; x < kGlyphSide; ++x) lum.push_back(Luminance(strip.At(x, i * kGlyphStep + y)));
        small.push_back(lum);
    }
    for (int iconSide : kLargerIcons) {
        for (int i = 0; i < 34; ++i) {
            const std::vector<double> shrunk = ShrunkToStripSize(DrawGlyph(i, GlyphSideForIcon(iconSide)));
            int nearest = -1;
            double best = 0;
            for (int j = 0; j < 34; ++j) {
                double distance = 0;
                for (size_t p = 0; p < shrunk.size(); ++p) distance += (shrunk[p] - small[j][p]) * (shrunk[p] - small[j][p]);
                if (nearest < 0 || distance < best) {
                    nearest = j;
                    best = distance;
                }
            }
            EXPECT_EQ(nearest, i) << "icon " << iconSide << ": glyph " << i << " reads as glyph " << nearest;
        }
    }
}

TEST(DrawGlyph, RejectsWhatItDoesNotDraw) {
    struct {
        int index, side;
    } const cases[] = {{-1, 15}, {34, 15}, {0, 14}, {0, kLargestGlyphSide + 1}};
    for (const auto& c : cases) EXPECT_THROW(DrawGlyph(c.index, c.side), ImageError) << c.index << " " << c.side;
    EXPECT_THROW(DrawGlyphIcon(0, 15), ImageError);
    EXPECT_NO_THROW(DrawGlyph(33, kLargestGlyphSide));
}

}  // namespace
}  // namespace vellamont
