// The tray glyph strip: reading the 24-bit bitmap and cutting one glyph into
// the mask and colour pixels of a 16 x 16 icon.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/errors.h"

namespace vellamont {

// Glyph i is the 15 x 15 block whose top row is 14 * i: neighbouring glyphs
// share one row (their common frame line), so 34 glyphs take 477 rows.
inline constexpr int kGlyphSide = 15;
inline constexpr int kGlyphStep = 14;
inline constexpr int kIconSide = 16;
inline constexpr int kStripWidth = kGlyphSide;
inline constexpr int kStripHeight = 34 * kGlyphStep + 1;

// A malformed or unsupported bitmap.
class ImageError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

struct Bitmap24 {
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels;  // 0xRRGGBB, top row first

    uint32_t At(int x, int y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
};

// Parses a whole .bmp file (uncompressed, 24 bits per pixel, either row order).
Bitmap24 ReadBmp24(const std::string& fileBytes);

struct GlyphIconBits {
    // Icon colour pixels 0xRRGGBB, top row first; black where transparent.
    std::array<uint32_t, kIconSide * kIconSide> Colour{};
    // Monochrome AND mask, top row first, two bytes a row, most significant
    // bit leftmost: 1 = transparent, 0 = opaque.
    std::array<uint8_t, kIconSide * kIconSide / 8> Mask{};

    bool Opaque(int x, int y) const { return (Mask[y * 2 + x / 8] & (0x80 >> (x % 8))) == 0; }
};

// Pure white pixels and the 16th row and column stay transparent; every other
// pixel of the block is opaque with its own colour.
GlyphIconBits CutGlyph(const Bitmap24& strip, int index);

}  // namespace vellamont
