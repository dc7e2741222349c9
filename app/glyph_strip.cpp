// Reads the glyph strip bitmap and cuts the icon pixels of one glyph.
#include "app/glyph_strip.h"

#include <cstdlib>

namespace vellamont {

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;

uint32_t ReadU32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

uint16_t ReadU16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

}  // namespace

Bitmap24 ReadBmp24(const std::string& b) {
    if (b.size() < kFileHeaderSize + kInfoHeaderSize || b[0] != 'B' || b[1] != 'M')
        throw ImageError("Bitmap image is not valid");
    const uint32_t dataOffset = ReadU32(b, 10);
    const uint32_t infoSize = ReadU32(b, 14);
    const int32_t width = static_cast<int32_t>(ReadU32(b, 18));
    const int32_t rawHeight = static_cast<int32_t>(ReadU32(b, 22));
    const uint16_t bitCount = ReadU16(b, 28);
    const uint32_t compression = ReadU32(b, 30);
    if (infoSize < kInfoHeaderSize || bitCount != 24 || compression != 0)
        throw ImageError("Bitmap image is not a plain 24-bit bitmap");
    // Rows are stored bottom-up unless the height is negative.
    const bool bottomUp = rawHeight > 0;
    const int64_t height = std::llabs(static_cast<long long>(rawHeight));
    if (width <= 0 || height == 0 || width > 65536 || height > 65536)
        throw ImageError("Bitmap image has an invalid size");
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
    if (dataOffset < kFileHeaderSize + infoSize || dataOffset > b.size() ||
        (b.size() - dataOffset) / stride < static_cast<size_t>(height))
        throw ImageError("Bitmap image is truncated");

    Bitmap24 bmp;
    bmp.Width = width;
    bmp.Height = static_cast<int>(height);
    bmp.Pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < bmp.Height; ++y) {
        const size_t row = static_cast<size_t>(bottomUp ? bmp.Height - 1 - y : y);
        const size_t at = dataOffset + row * stride;
        for (int x = 0; x < width; ++x) {
            const size_t p = at + static_cast<size_t>(x) * 3;  // blue, green, red
            bmp.Pixels[static_cast<size_t>(y) * width + x] =
                static_cast<uint32_t>(static_cast<unsigned char>(b[p])) |
                static_cast<uint32_t>(static_cast<unsigned char>(b[p + 1])) << 8 |
                static_cast<uint32_t>(static_cast<unsigned char>(b[p + 2])) << 16;
        }
    }
    return bmp;
}

GlyphIconBits CutGlyph(const Bitmap24& strip, int index) {
    const int top = index * kGlyphStep;
    if (index < 0 || strip.Width < kGlyphSide || top + kGlyphSide > strip.Height)
        throw ImageError("Glyph " + std::to_string(index) + " lies outside the strip");
    GlyphIconBits icon;
    icon.Mask.fill(0xFF);
    for (int y = 0; y < kGlyphSide; ++y) {
        for (int x = 0; x < kGlyphSide; ++x) {
            const uint32_t colour = strip.At(x, top + y);
            if (colour == kWhite) continue;
            icon.Mask[y * 2 + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
            icon.Colour[y * kIconSide + x] = colour;
        }
    }
    return icon;
}

}  // namespace vellamont
