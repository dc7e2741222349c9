#!/usr/bin/env python3
"""Draws the tray glyph strip (glyphs.bmp) and the program icon (vellamont.ico).

The strip is a 24-bit bitmap 15 pixels wide and 477 tall holding 34 glyphs;
glyph i is the 15 x 15 block whose top row is 14 * i, so neighbouring glyphs
share their common frame line. Strip order: 0 "!!!", 1 and 2 the digit between
two exclamation marks, 3 to 30 the number, 31 ">>", 32 a red "E", 33 "?".
The pictures are drawn from the pixel font below; run with --preview FILE to
also write an enlarged PPM for checking them by eye, or with --check to
verify that the committed files are up to date.
"""
import struct
import sys
from pathlib import Path

BACKGROUND = 0xF5F5F5
INK = 0x000000
MARK_LINE, MARK_FILL = 0x3F48CC, 0x00A2E8
ERROR_LINE, ERROR_FILL = 0x880015, 0xED1C24

SIDE, STEP, COUNT = 15, 14, 34
HEIGHT = COUNT * STEP + 1

# Narrow digits (5 x 9) for two-digit numbers and for the 1 and 2 between marks.
SMALL = {
    "0": [" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    "1": ["  #  ", " ##  ", "# #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "#####"],
    "2": [" ### ", "#   #", "    #", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"],
    "3": [" ### ", "#   #", "    #", "    #", "  ## ", "    #", "    #", "#   #", " ### "],
    "4": ["   # ", "  ## ", " # # ", "#  # ", "#  # ", "#####", "   # ", "   # ", "   # "],
    "5": ["#####", "#    ", "#    ", "#### ", "    #", "    #", "    #", "#   #", " ### "],
    "6": [" ### ", "#   #", "#    ", "#    ", "#### ", "#   #", "#   #", "#   #", " ### "],
    "7": ["#####", "    #", "    #", "   # ", "   # ", "  #  ", "  #  ", "  #  ", "  #  "],
    "8": [" ### ", "#   #", "#   #", "#   #", " ### ", "#   #", "#   #", "#   #", " ### "],
    "9": [" ### ", "#   #", "#   #", "#   #", " ####", "    #", "    #", "#   #", " ### "],
}

# Bold digits (7 x 11) for the single-digit counts 3 to 9.
LARGE = {
    "3": [" ##### ", "##   ##", "     ##", "     ##", "    ## ", "  ###  ", "    ## ", "     ##",
          "     ##", "##   ##", " ##### "],
    "4": ["    ## ", "   ### ", "  #### ", " ## ## ", "##  ## ", "##  ## ", "#######", "    ## ",
          "    ## ", "    ## ", "    ## "],
    "5": ["#######", "##     ", "##     ", "##     ", "###### ", "     ##", "     ##", "     ##",
          "     ##", "##   ##", " ##### "],
    "6": [" ##### ", "##   ##", "##     ", "##     ", "###### ", "##   ##", "##   ##", "##   ##",
          "##   ##", "##   ##", " ##### "],
    "7": ["#######", "     ##", "     ##", "    ## ", "    ## ", "   ##  ", "   ##  ", "  ##   ",
          "  ##   ", "  ##   ", "  ##   "],
    "8": [" ##### ", "##   ##", "##   ##", "##   ##", " ##### ", "##   ##", "##   ##", "##   ##",
          "##   ##", "##   ##", " ##### "],
    "9": [" ##### ", "##   ##", "##   ##", "##   ##", "##   ##", " ######", "     ##", "     ##",
          "     ##", "##   ##", " ##### "],
}

QUESTION = [" ##### ", "##   ##", "     ##", "     ##", "    ## ", "   ##  ", "   ##  ", "   ##  ",
            "       ", "   ##  ", "   ##  "]

CHEVRON = ["#    ", "##   ", " ##  ", "  ## ", "   ##", "  ## ", " ##  ", "##   ", "#    "]

# The "E" and the exclamation marks are solid shapes drawn as an outline with a
# lighter filling inside.
LETTER_E = ["#########", "#########", "#########", "###      ", "########", "########", "########",
            "###      ", "#########", "#########", "#########"]
MARK = ["###"] * 7 + ["   "] + ["###"] * 3


def blank_glyph():
    g = [[BACKGROUND] * SIDE for _ in range(SIDE)]
    for i in range(SIDE):  # the frame line, shared with the neighbours above and below
        g[0][i] = g[SIDE - 1][i] = g[i][0] = g[i][SIDE - 1] = INK
    return g


def put(g, rows, left, top, colour):
    for y, row in enumerate(rows):
        for x, ch in enumerate(row):
            if ch == "#":
                g[top + y][left + x] = colour


def put_outlined(g, rows, left, top, line, fill):
    def inside(x, y):
        return 0 <= y < len(rows) and 0 <= x < len(rows[y]) and rows[y][x] == "#"

    for y, row in enumerate(rows):
        for x, ch in enumerate(row):
            if ch != "#":
                continue
            edge = not all(inside(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            g[top + y][left + x] = line if edge else fill


def draw(index):
    g = blank_glyph()
    if index == 0:
        for left in (2, 6, 10):
            put_outlined(g, MARK, left, 2, MARK_LINE, MARK_FILL)
    elif index in (1, 2):
        put_outlined(g, MARK, 1, 2, MARK_LINE, MARK_FILL)
        put(g, SMALL[str(index)], 5, 3, INK)
        put_outlined(g, MARK, 11, 2, MARK_LINE, MARK_FILL)
    elif index <= 9:
        put(g, LARGE[str(index)], 4, 2, INK)
    elif index <= 30:
        tens, ones = divmod(index, 10)
        put(g, SMALL[str(tens)], 2, 3, INK)
        put(g, SMALL[str(ones)], 8, 3, INK)
    elif index == 31:
        put(g, CHEVRON, 2, 3, INK)
        put(g, CHEVRON, 8, 3, INK)
    elif index == 32:
        put_outlined(g, LETTER_E, 3, 2, ERROR_LINE, ERROR_FILL)
    else:
        put(g, QUESTION, 4, 2, INK)
    return g


def strip_pixels():
    rows = [[BACKGROUND] * SIDE for _ in range(HEIGHT)]
    for i in range(COUNT):
        for y, row in enumerate(draw(i)):
            rows[i * STEP + y] = list(row)
    return rows


def bmp24(rows):
    width, height = len(rows[0]), len(rows)
    stride = (width * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(rows):  # bottom-up, as a positive height says
        line = bytearray()
        for c in row:
            line += bytes((c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF))
        data += line + bytes(stride - len(line))
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(header) + len(data), 0, 0, 14 + len(header)) + header + data


def icon_image(size, glyph):
    """One icon image: 32-bit colour with alpha, then the AND mask."""
    scale = size // SIDE
    offset = (size - SIDE * scale) // 2
    pixels = [[None] * size for _ in range(size)]
    for y in range(SIDE * scale):
        for x in range(SIDE * scale):
            pixels[offset + y][offset + x] = glyph[y // scale][x // scale]
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    mask = bytearray()
    mask_stride = ((size + 31) // 32) * 4
    for row in reversed(pixels):
        for c in row:
            colour += bytes((0, 0, 0, 0)) if c is None else bytes((c & 0xFF, (c >> 8) & 0xFF, c >> 16, 0xFF))
        bits = bytearray(mask_stride)
        for x, c in enumerate(row):
            if c is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + colour + mask


def ico(glyph):
    images = [(16, icon_image(16, glyph)), (32, icon_image(32, glyph))]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def preview_ppm(rows, scale=8):
    width, height = len(rows[0]) * scale, len(rows) * scale
    out = bytearray(f"P6 {width} {height} 255\n".encode())
    for row in rows:
        line = bytearray()
        for c in row:
            line += bytes(((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF)) * scale
        out += line * scale
    return bytes(out)


def main():
    here = Path(__file__).resolve().parent
    rows = strip_pixels()
    outputs = {here / "glyphs.bmp": bmp24(rows), here / "vellamont.ico": ico(draw(0))}
    if sys.argv[1:] == ["--check"]:
        # The committed files must be what this script draws.
        stale = [path.name for path, data in outputs.items() if not path.exists() or path.read_bytes() != data]
        if stale:
            print("out of date, run resources/make_glyphs.py:", ", ".join(stale))
            return 1
        return 0
    for path, data in outputs.items():
        path.write_bytes(data)
    if len(sys.argv) == 3 and sys.argv[1] == "--preview":
        Path(sys.argv[2]).write_bytes(preview_ppm(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
