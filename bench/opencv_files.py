#!/usr/bin/python3
"""OpenCV's own PNG writing and reading, timed on the file benchmark's frames.

    /usr/bin/python3 bench/opencv_files.py DIR

DIR holds what `zelvane-files-bench --export DIR` writes: NAME.rgba, a
1920 x 1080 frame of little-endian 16-bit RGBA. Prints, per frame, its name,
the median milliseconds of cv2.imwrite with its default settings, the file's
bytes and the median milliseconds of cv2.imread of that file.
"""
import pathlib
import sys
import tempfile

import cv2
import numpy as np

from opencv_peer import MedianMilliseconds

WIDTH, HEIGHT = 1920, 1080


def main(argv):
    if len(argv) != 2:
        print("usage: opencv_files.py DIR", file=sys.stderr)
        return 2
    cv2.setNumThreads(1)
    for raw in sorted(pathlib.Path(argv[1]).glob("*.rgba")):
        rgba = np.fromfile(raw, dtype="<u2").reshape(HEIGHT, WIDTH, 4)
        bgra = np.ascontiguousarray(rgba[..., [2, 1, 0, 3]])
        with tempfile.TemporaryDirectory() as folder:
            path = str(pathlib.Path(folder) / "frame.png")
            write = MedianMilliseconds(lambda: cv2.imwrite(path, bgra))
            size = pathlib.Path(path).stat().st_size
            read = MedianMilliseconds(lambda: cv2.imread(path, cv2.IMREAD_UNCHANGED))
        print(f"{raw.stem} {write:.3f} {size} {read:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
