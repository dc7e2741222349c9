// Draws the 34 tray glyphs for any icon size: at 15 pixels the strip's own
// pixel pictures, at larger sizes the same layout drawn anew (frame, marks,
// stroked digits and letters) so that high-dpi icons stay sharp.
#include "app/glyph_strip.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/tray_state.h"

namespace vellamont {

namespace {

constexpr uint32_t kBackground = 0xF5F5F5;
constexpr uint32_t kInk = 0x000000;
constexpr uint32_t kMarkLine = 0x3F48CC, kMarkFill = 0x00A2E8;
constexpr uint32_t kErrorLine = 0x880015, kErrorFill = 0xED1C24;

// The strip's pixel fonts (resources/make_glyphs.py draws glyphs.bmp from
// the same tables; a test keeps the two pictures equal).

// Narrow digits (5 x 9) for two-digit numbers and for the 1 and 2 between marks.
const char* const kSmall[10][9] = {
    {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "},
    {"  #  ", " ##  ", "# #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "#####"},
    {" ### ", "#   #", "    #", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"},
    {" ### ", "#   #", "    #", "    #", "  ## ", "    #", "    #", "#   #", " ### "},
    {"   # ", "  ## ", " # # ", "#  # ", "#  # ", "#####", "   # ", "   # ", "   # "},
    {"#####", "#    ", "#    ", "#### ", "    #", "    #", "    #", "#   #", " ### "},
    {" ### ", "#   #", "#    ", "#    ", "#### ", "#   #", "#   #", "#   #", " ### "},
    {"#####", "    #", "    #", "   # ", "   # ", "  #  ", "  #  ", "  #  ", "  #  "},
    {" ### ", "#   #", "#   #", "#   #", " ### ", "#   #", "#   #", "#   #", " ### "},
    {" ### ", "#   #", "#   #", "#   #", " ####", "    #", "    #", "#   #", " ### "},
};

// Bold digits (7 x 11) for the single-digit counts 3 to 9.
const char* const kLarge[7][11] = {
    {" ##### ", "##   ##", "     ##", "     ##", "    ## ", "  ###  ", "    ## ", "     ##", "     ##", "##   ##",
     " ##### "},
    {"    ## ", "   ### ", "  #### ", " ## ## ", "##  ## ", "##  ## ", "#######", "    ## ", "    ## ", "    ## ",
     "    ## "},
    {"#######", "##     ", "##     ", "##     ", "###### ", "     ##", "     ##", "     ##", "     ##", "##   ##",
     " ##### "},
    {" ##### ", "##   ##", "##     ", "##     ", "###### ", "##   ##", "##   ##", "##   ##", "##   ##", "##   ##",
     " ##### "},
    {"#######", "     ##", "     ##", "    ## ", "    ## ", "   ##  ", "   ##  ", "  ##   ", "  ##   ", "  ##   ",
     "  ##   "},
    {" ##### ", "##   ##", "##   ##", "##   ##", " ##### ", "##   ##", "##   ##", "##   ##", "##   ##", "##   ##",
     " ##### "},
    {" ##### ", "##   ##", "##   ##", "##   ##", "##   ##", " ######", "     ##", "     ##", "     ##", "##   ##",
     " ##### "},
};

const char* const kQuestion[11] = {" ##### ", "##   ##", "     ##", "     ##", "    ## ", "   ##  ",
                                   "   ##  ", "   ##  ", "       ", "   ##  ", "   ##  "};

const char* const kChevron[9] = {"#    ", "##   ", " ##  ", "  ## ", "   ##", "  ## ", " ##  ", "##   ", "#    "};

// The "E" and the exclamation marks are solid shapes drawn as an outline
// with a lighter filling inside.
const char* const kLetterE[11] = {"#########", "#########", "#########", "###      ", "########", "########",
                                  "########",  "###      ", "#########", "#########", "#########"};
const char* const kMark[11] = {"###", "###", "###", "###", "###", "###", "###", "   ", "###", "###", "###"};

class Canvas {
public:
    explicit Canvas(int side) : side_(side), pixels_(static_cast<size_t>(side) * side, kBackground) {}
    int Side() const { return side_; }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < side_ && y < side_; }
    uint32_t& At(int x, int y) { return pixels_[static_cast<size_t>(y) * side_ + x]; }
    std::vector<uint32_t> Take() { return std::move(pixels_); }

    // The frame line round the edge, `width` pixels thick.
    void Frame(int width) {
        for (int y = 0; y < side_; ++y)
            for (int x = 0; x < side_; ++x)
                if (x < width || y < width || x >= side_ - width || y >= side_ - width) At(x, y) = kInk;
    }

private:
    int side_;
    std::vector<uint32_t> pixels_;
};

// --- The strip's own pictures, 15 x 15 -------------------------------------

template <size_t Rows>
void Put(Canvas& g, const char* const (&rows)[Rows], int left, int top, uint32_t colour) {
    for (size_t y = 0; y < Rows; ++y)
        for (size_t x = 0; rows[y][x] != '\0'; ++x)
            if (rows[y][x] == '#') g.At(left + static_cast<int>(x), top + static_cast<int>(y)) = colour;
}

// A pixel of the shape touching the outside on one of its four sides is
// outline, the rest filling.
template <size_t Rows>
void PutOutlined(Canvas& g, const char* const (&rows)[Rows], int left, int top, uint32_t line, uint32_t fill) {
    auto inside = [&rows](int x, int y) {
        return y >= 0 && y < static_cast<int>(Rows) && x >= 0 && x < static_cast<int>(std::string(rows[y]).size()) &&
               rows[y][x] == '#';
    };
    for (int y = 0; y < static_cast<int>(Rows); ++y) {
        for (int x = 0; rows[y][x] != '\0'; ++x) {
            if (rows[y][x] != '#') continue;
            const bool edge = !(inside(x + 1, y) && inside(x - 1, y) && inside(x, y + 1) && inside(x, y - 1));
            g.At(left + x, top + y) = edge ? line : fill;
        }
    }
}

std::vector<uint32_t> DrawStripGlyph(int index) {
    Canvas g(kGlyphSide);
    g.Frame(1);
    if (index == 0) {
        for (int left : {2, 6, 10}) PutOutlined(g, kMark, left, 2, kMarkLine, kMarkFill);
    } else if (index <= 2) {
        PutOutlined(g, kMark, 1, 2, kMarkLine, kMarkFill);
        Put(g, kSmall[index], 5, 3, kInk);
        PutOutlined(g, kMark, 11, 2, kMarkLine, kMarkFill);
    } else if (index <= 9) {
        Put(g, kLarge[index - 3], 4, 2, kInk);
    } else if (index <= 30) {
        Put(g, kSmall[index / 10], 2, 3, kInk);
        Put(g, kSmall[index % 10], 8, 3, kInk);
    } else if (index == kLaterGlyph) {
        Put(g, kChevron, 2, 3, kInk);
        Put(g, kChevron, 8, 3, kInk);
    } else if (index == kErrorGlyph) {
        PutOutlined(g, kLetterE, 3, 2, kErrorLine, kErrorFill);
    } else {
        Put(g, kQuestion, 4, 2, kInk);
    }
    return g.Take();
}

// --- The same pictures drawn for a larger side ------------------------------
//
// Positions are given in the strip's 15-pixel design (the frame on its edge,
// the inside from 1 to 14) and mapped onto the larger square. Digits and
// letters become strokes of a width chosen for the size, placed so that
// straight strokes cover whole pixels; curves and slants are anti-aliased
// against the background. Marks and the "E" are whole-pixel rectangles with
// their outline, like the small pictures.

struct Point {
    double x, y;
    bool onCurve = false;  // a point of an arc, which is not snapped to the pixel grid
};

// A stroke centre line, in the unit box of one character: x from the left
// edge (0) to the right (1), y from the top (0) to the bottom (1).
using Stroke = std::vector<Point>;

// An elliptic arc of the unit box; angles in degrees, clockwise from the
// right (y grows downwards), from `from` to `to` in either direction. Its
// ends join straight strokes and are snapped like them.
void AddArc(Stroke& stroke, double cx, double cy, double rx, double ry, double from, double to) {
    const int steps = std::max(2, static_cast<int>(std::abs(to - from) / 7.5));
    for (int i = 0; i <= steps; ++i) {
        const double a = (from + (to - from) * i / steps) * 3.14159265358979323846 / 180.0;
        stroke.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a), i > 0 && i < steps});
    }
}

Stroke Arc(double cx, double cy, double rx, double ry, double from, double to) {
    Stroke s;
    AddArc(s, cx, cy, rx, ry, from, to);
    return s;
}

// Corner radii of the digits' loops: the pixel font's digits are squarish
// with rounded corners.
constexpr double kCornerX = 0.4, kCornerY = 0.22;

void AddCorner(Stroke& s, double cx, double cy, double from, double to) {
    AddArc(s, cx, cy, kCornerX, kCornerY, from, to);
}

// A closed loop with rounded corners.
Stroke Loop(double left, double top, double right, double bottom) {
    Stroke s;
    AddCorner(s, left + kCornerX, top + kCornerY, 180, 270);
    AddCorner(s, right - kCornerX, top + kCornerY, 270, 360);
    AddCorner(s, right - kCornerX, bottom - kCornerY, 0, 90);
    AddCorner(s, left + kCornerX, bottom - kCornerY, 90, 180);
    s.push_back(s.front());
    return s;
}

// The digits as strokes, shaped after the pixel font.
std::vector<Stroke> DigitStrokes(int digit) {
    constexpr double rx = kCornerX, ry = kCornerY;
    switch (digit) {
    case 0:
        return {Loop(0, 0, 1, 1)};
    case 1:
        return {{{0.08, 0.24}, {0.5, 0.0}, {0.5, 1.0}}, {{0.0, 1.0}, {1.0, 1.0}}};
    case 2: {
        Stroke s{{0.0, 0.3}};
        AddCorner(s, rx, ry, 180, 270);
        AddCorner(s, 1 - rx, ry, 270, 360);
        s.push_back({1.0, 0.36});
        s.push_back({0.0, 1.0});
        s.push_back({1.0, 1.0});
        return {s};
    }
    case 3: {
        Stroke s = Arc(0.5, 0.25, 0.5, 0.25, 200, 450);
        AddArc(s, 0.5, 0.75, 0.5, 0.25, 270, 520);
        return {s};
    }
    case 4:
        return {{{0.72, 1.0}, {0.72, 0.0}, {0.0, 0.66}, {1.0, 0.66}}};
    case 5: {
        Stroke s{{1.0, 0.0}, {0.0, 0.0}, {0.0, 0.42}};
        AddCorner(s, 1 - rx, 0.42 + ry, 270, 360);
        AddCorner(s, 1 - rx, 1 - ry, 0, 90);
        AddCorner(s, rx, 1 - ry, 90, 180);
        s.push_back({0.0, 0.8});
        return {s};
    }
    case 6: {
        Stroke s;
        AddCorner(s, 1 - rx, ry, 340, 270);
        AddCorner(s, rx, ry, 270, 180);
        s.push_back({0.0, 0.7});
        return {s, Loop(0, 0.42, 1, 1)};
    }
    case 7:
        return {{{0.0, 0.0}, {1.0, 0.0}, {0.4, 1.0}}};
    case 8:
        return {Loop(0.06, 0, 0.94, 0.45), Loop(0, 0.45, 1, 1)};
    default: {  // 9
        Stroke s{{1.0, 0.5}};
        AddCorner(s, 1 - rx, 1 - ry, 0, 90);
        AddCorner(s, rx, 1 - ry, 90, 160);
        return {Loop(0, 0, 1, 0.5), s};
    }
    }
}

std::vector<Stroke> QuestionStrokes() {
    Stroke hook = Arc(0.5, 0.25, 0.5, 0.25, 190, 405);
    hook.push_back({0.5, 0.6});
    hook.push_back({0.5, 0.7});
    return {hook, {{0.5, 0.98}, {0.5, 0.98}}};
}

std::vector<Stroke> ChevronStrokes() { return {{{0.0, 0.0}, {1.0, 0.5}, {0.0, 1.0}}}; }

double SegmentDistance(Point p, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length = dx * dx + dy * dy;
    double t = length > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

uint32_t Blend(uint32_t under, uint32_t over, double coverage) {
    uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const double a = (under >> shift) & 0xFF, b = (over >> shift) & 0xFF;
        out |= static_cast<uint32_t>(std::lround(a + (b - a) * coverage)) << shift;
    }
    return out;
}

class LargeGlyph {
public:
    explicit LargeGlyph(int side)
        : canvas_(side), frame_(std::max(1, side / kGlyphSide)), scale_((side - 2.0 * frame_) / 13.0) {
        canvas_.Frame(frame_);
    }

    std::vector<uint32_t> Take() { return canvas_.Take(); }

    // Design position (strip pixels, 1 to 14 inside the frame) to pixels.
    double At(double design) const { return frame_ + (design - 1.0) * scale_; }
    int Width(double designWidth) const { return std::max(1, static_cast<int>(std::lround(designWidth * scale_))); }

    // Character strokes in the design cell box left, top, width x height
    // (the pixel font's box), drawn with an elliptic pen `penX` design
    // pixels wide and `penY` high: the bold pixel digits have vertical
    // strokes two pixels wide and horizontal ones one pixel high.
    void Character(const std::vector<Stroke>& strokes, double left, double top, double width, double height,
                   double penX, double penY) {
        const int wx = Width(penX), wy = Width(penY);
        // Straight strokes cover whole pixels: their centre lies on a pixel
        // centre for an odd width, on a pixel edge for an even one.
        auto snap = [](double v, int w) { return (w % 2) ? std::floor(v) + 0.5 : std::round(v); };
        const double x0 = snap(At(left) + wx / 2.0, wx), x1 = snap(At(left + width) - wx / 2.0, wx);
        const double y0 = snap(At(top) + wy / 2.0, wy), y1 = snap(At(top + height) - wy / 2.0, wy);
        // Distances are measured with y stretched so that the pen is round.
        const double stretch = static_cast<double>(wx) / wy;
        auto place = [&](const Point& p) {
            Point at{x0 + p.x * (x1 - x0), y0 + p.y * (y1 - y0)};
            if (!p.onCurve) at = Point{snap(at.x, wx), snap(at.y, wy)};
            return Point{at.x, at.y * stretch};
        };
        std::vector<std::pair<Point, Point>> segments;
        for (const Stroke& s : strokes) {
            for (size_t i = 0; i < s.size(); ++i) {
                const Point a = place(s[i]);
                const Point b = i + 1 < s.size() ? place(s[i + 1]) : a;
                if (i + 1 < s.size() || s.size() == 1) segments.emplace_back(a, b);
            }
        }
        // Each pixel's ink is the share of its 5 x 5 sample points within
        // half the stroke width of a centre line.
        constexpr int kSamples = 5;
        const double reach = wx / 2.0;
        const int side = canvas_.Side();
        // Only pixels near the strokes can take ink.
        double minX = side, minY = side, maxX = 0, maxY = 0;
        for (const auto& seg : segments) {
            for (const Point& p : {seg.first, seg.second}) {
                minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
                minY = std::min(minY, p.y / stretch), maxY = std::max(maxY, p.y / stretch);
            }
        }
        const int fromX = std::max(frame_, static_cast<int>(minX - reach) - 1);
        const int toX = std::min(side - frame_, static_cast<int>(maxX + reach) + 2);
        const int fromY = std::max(frame_, static_cast<int>(minY - wy / 2.0) - 1);
        const int toY = std::min(side - frame_, static_cast<int>(maxY + wy / 2.0) + 2);
        for (int y = fromY; y < toY; ++y) {
            for (int x = fromX; x < toX; ++x) {
                int covered = 0;
                for (int sy = 0; sy < kSamples; ++sy) {
                    for (int sx = 0; sx < kSamples; ++sx) {
                        const Point p{x + (sx + 0.5) / kSamples, (y + (sy + 0.5) / kSamples) * stretch};
                        for (const auto& seg : segments) {
                            if (SegmentDistance(p, seg.first, seg.second) <= reach + 1e-9) {
                                ++covered;
                                break;
                            }
                        }
                    }
                }
                if (covered > 0) canvas_.At(x, y) = Blend(canvas_.At(x, y), kInk, covered / double(kSamples * kSamples));
            }
        }
    }

    // Whole-pixel rectangles (design coordinates, right and bottom
    // exclusive) forming one shape, with an outline of `line` and the
    // inside of `fill`.
    void Outlined(const std::vector<std::array<double, 4>>& rects, uint32_t line, uint32_t fill) {
        const int side = canvas_.Side();
        std::vector<int> shape(static_cast<size_t>(side) * side, 0);
        for (const auto& r : rects) {
            const int left = static_cast<int>(std::lround(At(r[0])));
            const int top = static_cast<int>(std::lround(At(r[1])));
            const int right = left + Width(r[2] - r[0]);
            const int bottom = static_cast<int>(std::lround(At(r[3])));
            for (int y = top; y < bottom; ++y)
                for (int x = left; x < right; ++x)
                    if (canvas_.Inside(x, y)) shape[static_cast<size_t>(y) * side + x] = 1;
        }
        // Outline: within `outline` four-neighbour steps of the outside.
        const int outline = std::max(1, static_cast<int>(scale_ * 0.75));
        auto in = [&](int x, int y) { return canvas_.Inside(x, y) && shape[static_cast<size_t>(y) * side + x] != 0; };
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                if (!in(x, y)) continue;
                bool edge = false;
                for (int dy = -outline; dy <= outline && !edge; ++dy)
                    for (int dx = -outline; dx <= outline && !edge; ++dx)
                        if (std::abs(dx) + std::abs(dy) <= outline && !in(x + dx, y + dy)) edge = true;
                canvas_.At(x, y) = edge ? line : fill;
            }
        }
    }

    // An exclamation mark in the 3 x 11 design box at left, top.
    void Mark(double left, double top) {
        Outlined({{left, top, left + 3, top + 7}, {left, top + 8, left + 3, top + 11}}, kMarkLine, kMarkFill);
    }

private:
    Canvas canvas_;
    int frame_;
    double scale_;  // pixels per design pixel inside the frame
};

std::vector<uint32_t> DrawLargeGlyph(int index, int side) {
    LargeGlyph g(side);
    // Stroke widths in design pixels: the pixel fonts' narrow digits are one
    // pixel thick, the bold ones two.
    constexpr double kNarrow = 1.0, kBoldX = 2.0, kBoldY = 1.3, kChevronStroke = 1.5;
    if (index == 0) {
        for (int left : {2, 6, 10}) g.Mark(left, 2);
    } else if (index <= 2) {
        g.Mark(1, 2);
        g.Character(DigitStrokes(index), 5, 3, 5, 9, kNarrow, kNarrow);
        g.Mark(11, 2);
    } else if (index <= 9) {
        g.Character(DigitStrokes(index), 4, 2, 7, 11, kBoldX, kBoldY);
    } else if (index <= 30) {
        g.Character(DigitStrokes(index / 10), 2, 3, 5, 9, kNarrow, kNarrow);
        g.Character(DigitStrokes(index % 10), 8, 3, 5, 9, kNarrow, kNarrow);
    } else if (index == kLaterGlyph) {
        g.Character(ChevronStrokes(), 2, 3, 5, 9, kChevronStroke, kChevronStroke);
        g.Character(ChevronStrokes(), 8, 3, 5, 9, kChevronStroke, kChevronStroke);
    } else if (index == kErrorGlyph) {
        g.Outlined({{3, 2, 6, 13}, {3, 2, 12, 5}, {3, 6, 11, 9}, {3, 10, 12, 13}}, kErrorLine, kErrorFill);
    } else {
        g.Character(QuestionStrokes(), 4, 2, 7, 11, kBoldX, kBoldY);
    }
    return g.Take();
}

}  // namespace

GlyphPicture DrawGlyph(int index, int side) {
    if (index < 0 || index >= kGlyphCount) throw ImageError("There is no glyph " + std::to_string(index));
    if (side < kGlyphSide || side > kLargestGlyphSide)
        throw ImageError("Glyphs are not drawn " + std::to_string(side) + " pixels wide");
    GlyphPicture picture;
    picture.Side = side;
    picture.Pixels = side == kGlyphSide ? DrawStripGlyph(index) : DrawLargeGlyph(index, side);
    return picture;
}

int GlyphSideForIcon(int iconSide) {
    // 15 in 16 as in the strip; the same proportion, rounded, above.
    return std::clamp((iconSide * kGlyphSide + 8) / kIconSide, kGlyphSide, kLargestGlyphSide);
}

GlyphIcon DrawGlyphIcon(int index, int iconSide) {
    if (iconSide < kIconSide || iconSide > kLargestGlyphSide + 1)
        throw ImageError("Icons are not drawn " + std::to_string(iconSide) + " pixels wide");
    const GlyphPicture picture = DrawGlyph(index, GlyphSideForIcon(iconSide));
    // The strip's glyph sits in the top left corner of its 16-pixel icon;
    // larger ones are centred, the odd pixel going right and down.
    const int offset = (iconSide - picture.Side) / 2;
    GlyphIcon icon(iconSide);
    for (int y = 0; y < picture.Side; ++y)
        for (int x = 0; x < picture.Side; ++x) icon.Put(offset + x, offset + y, picture.At(x, y));
    return icon;
}

GlyphIcon::GlyphIcon(int side)
    : Side(side),
      Colour(static_cast<size_t>(side) * side, 0),
      Mask(static_cast<size_t>(MaskStride(side)) * side, 0xFF) {}

void GlyphIcon::Put(int x, int y, uint32_t colour) {
    if (colour == 0xFFFFFF) return;  // pure white stays transparent, as when cutting the strip
    Colour[static_cast<size_t>(y) * Side + x] = colour;
    Mask[static_cast<size_t>(y) * MaskStride(Side) + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
}

bool GlyphIcon::Opaque(int x, int y) const {
    return (Mask[static_cast<size_t>(y) * MaskStride(Side) + x / 8] & (0x80 >> (x % 8))) == 0;
}

}  // namespace vellamont
