#!/usr/bin/env python3
"""Writes the About box's logo: a 130 x 32 bitmap, 8 bits per pixel with a
256-entry palette, uncompressed. The word "ZELVANE" glows on a dark ground;
each pixel is an index into a ramp from the ground colour to white, so the
index is the glow's strength.

usage: make_logo.py OUTPUT.bmp
"""
import os
import struct
import sys

WIDTH = 130
HEIGHT = 32
PALETTE_SIZE = 256
GLOW_RADIUS = 6.0
GLOW_GAIN = 0.09

# 5 x 7 glyphs, one string per row, '#' lit.
GLYPHS = {
    "Z": ["#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "V": ["#...#", "#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
}
WORD = "ZELVANE"
SCALE_X = 2
SCALE_Y = 3
LETTER_GAP = 5

# Ramp stops: position 0..1 and colour (r, g, b).
RAMP = [
    (0.00, (12, 12, 34)),
    (0.35, (110, 36, 96)),
    (0.65, (255, 136, 28)),
    (0.85, (255, 218, 120)),
    (1.00, (255, 255, 255)),
]


def ramp_colour(t):
    for (t0, c0), (t1, c1) in zip(RAMP, RAMP[1:]):
        if t <= t1:
            f = (t - t0) / (t1 - t0)
            return tuple(round(a + (b - a) * f) for a, b in zip(c0, c1))
    return RAMP[-1][1]


def lit_pixels():
    """The letters' pixels, centred in the picture."""
    glyph_width = 5 * SCALE_X
    text_width = len(WORD) * glyph_width + (len(WORD) - 1) * LETTER_GAP
    left = (WIDTH - text_width) // 2
    top = (HEIGHT - 7 * SCALE_Y) // 2
    lit = set()
    for n, letter in enumerate(WORD):
        x0 = left + n * (glyph_width + LETTER_GAP)
        for row, line in enumerate(GLYPHS[letter]):
            for col, cell in enumerate(line):
                if cell != "#":
                    continue
                for dy in range(SCALE_Y):
                    for dx in range(SCALE_X):
                        lit.add((x0 + col * SCALE_X + dx, top + row * SCALE_Y + dy))
    return lit


def glow_image():
    """Palette index per pixel, rows top to bottom."""
    strength = [[0.0] * WIDTH for _ in range(HEIGHT)]
    reach = int(GLOW_RADIUS)
    lit = lit_pixels()
    for x, y in lit:
        for yy in range(max(0, y - reach), min(HEIGHT, y + reach + 1)):
            for xx in range(max(0, x - reach), min(WIDTH, x + reach + 1)):
                d = ((xx - x) ** 2 + (yy - y) ** 2) ** 0.5
                if d < GLOW_RADIUS:
                    # Halos add up, as the filter's own do, and saturate.
                    strength[yy][xx] += GLOW_GAIN * (1.0 - d / GLOW_RADIUS) ** 2
    for x, y in lit:
        strength[y][x] = 1.0
    return [[round(min(1.0, s) * (PALETTE_SIZE - 1)) for s in row] for row in strength]


def bitmap_bytes(rows):
    stride = (WIDTH + 3) // 4 * 4
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up, as an uncompressed DIB stores them
        pixels += bytes(row) + bytes(stride - WIDTH)
    palette = bytearray()
    for i in range(PALETTE_SIZE):
        r, g, b = ramp_colour(i / (PALETTE_SIZE - 1))
        palette += bytes((b, g, r, 0))
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 0, len(pixels), 2835, 2835, PALETTE_SIZE, 0)
    offset = 14 + len(info) + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + palette + pixels


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    data = bitmap_bytes(glow_image())
    # Written aside and renamed, so a failed run leaves no half picture.
    with open(sys.argv[1] + ".tmp", "wb") as out:
        out.write(data)
    os.replace(sys.argv[1] + ".tmp", sys.argv[1])


if __name__ == "__main__":
    main()
