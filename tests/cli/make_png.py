"""An 8-bit RGB PNG for the shell tests: black rows first, then noise.

    make_png.py PATH WIDTH HEIGHT [BLACK_ROWS]

BLACK_ROWS defaults to 0 (all noise); HEIGHT gives an all-black frame.
Noise is what no compression shortens and what makes an own-colour glow slow.
"""
import os
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def main():
    path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    black = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    rows = [b"\0" + (bytes(3 * width) if y < black else os.urandom(3 * width)) for y in range(height)]
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 1)) + chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


main()
