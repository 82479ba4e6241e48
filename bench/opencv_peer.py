#!/usr/bin/python3
"""The glow a user would reach for in OpenCV, timed on the benchmark's frames.

    /usr/bin/python3 bench/opencv_peer.py DIR

DIR holds what `zelvane-bench --export DIR` writes: per scenario LETTER.txt
(width, height, threshold, size, colour, mode, id), LETTER.rgba (little-endian
16-bit RGBA), LETTER.material (8-bit IDs) and LETTER.object (16-bit IDs).
Writes DIR/peer.txt: the letter and the median milliseconds, one per line.

The peer convolves the 0/1 source map with the filter's falloff kernel and adds
the colour times the glow, clipped. It is not exact (no saturation along the
way, no own colour): it only sets the pace the fast pass has to beat.
"""
import pathlib
import sys
import time

import cv2
import numpy as np

REPEATS = 7
HEADER_TAG = "zelvane-peer-frame 1"
WEIGHT_SCALE = float(np.float32(0.01))  # the float nearest 0.01, as the filter scales


class PeerError(Exception):
    pass


def ReadHeader(path):
    lines = path.read_text().splitlines()
    if not lines or lines[0] != HEADER_TAG:
        raise PeerError(f"{path}: not a frame header of zelvane-bench --export")
    fields = dict(line.split(" ", 1) for line in lines[1:] if " " in line)
    try:
        return {
            "width": int(fields["width"]),
            "height": int(fields["height"]),
            "threshold": float(fields["threshold"]),
            "size": float(fields["size"]),
            "color": [int(c) for c in fields["color"].split()],
            "mode": fields["mode"],
            "id": int(fields["id"]),
        }
    except (KeyError, ValueError) as error:
        raise PeerError(f"{path}: bad or missing field {error}") from None


def ReadRaw(path, dtype, shape):
    data = np.fromfile(path, dtype=dtype)
    if data.size != np.prod(shape):
        raise PeerError(f"{path}: {data.size} values, expected {np.prod(shape)}")
    return data.reshape(shape)


def WeightKernel(n):
    """w = 0.01 (3t² − 2t³)² with t = (n² − d) / n², for 0 < d ≤ n², else 0."""
    if n < 1:
        return np.zeros((1, 1), np.float32)
    offsets = np.arange(-n, n + 1, dtype=np.float64)
    d = offsets[None, :] ** 2 + offsets[:, None] ** 2
    whole = float(n * n)
    t = (whole - d) / whole
    s = t * t * (3.0 - 2.0 * t)
    return np.where((d > 0) & (d <= whole), s * s * WEIGHT_SCALE, 0.0).astype(np.float32)


def SourceMap(frame, header, material, objects):
    value = np.maximum(np.maximum(frame[..., 0] >> 8, frame[..., 1] >> 8), frame[..., 2] >> 8)
    sources = value >= header["threshold"]
    if header["mode"] == "material":
        sources &= material == header["id"]
    elif header["mode"] == "object":
        sources &= objects == header["id"]
    return sources.astype(np.float32)


def Glow(frame, header, material, objects, kernel, gain):
    sources = SourceMap(frame, header, material, objects)
    glow = cv2.filter2D(sources, cv2.CV_32F, kernel, borderType=cv2.BORDER_CONSTANT)
    out = frame.astype(np.float32)
    out += glow[..., None] * gain
    np.minimum(out, 65535.0, out=out)
    return out.astype(np.uint16)


def MedianMilliseconds(run, repeats=REPEATS):
    """The median time of `run` over the repeats, after a first call that pays for memory and caches."""
    run()
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return float(np.median(times)) * 1000.0


def TimeScenario(folder, letter):
    header = ReadHeader(folder / f"{letter}.txt")
    shape = (header["height"], header["width"])
    frame = ReadRaw(folder / f"{letter}.rgba", "<u2", shape + (4,))
    material = ReadRaw(folder / f"{letter}.material", np.uint8, shape)
    objects = ReadRaw(folder / f"{letter}.object", "<u2", shape)
    kernel = WeightKernel(int(header["size"]))
    r, g, b = header["color"]
    gain = np.array([r, g, b, 65535], np.float32)
    return MedianMilliseconds(lambda: Glow(frame, header, material, objects, kernel, gain))


def main(argv):
    if len(argv) != 2:
        print("usage: opencv_peer.py DIR", file=sys.stderr)
        return 2
    folder = pathlib.Path(argv[1])
    if not folder.is_dir():
        print(f"opencv_peer: no folder {folder}", file=sys.stderr)
        return 2
    cv2.setNumThreads(1)
    lines = []
    try:
        for header in sorted(folder.glob("?.txt")):
            letter = header.stem
            lines.append(f"{letter} {TimeScenario(folder, letter):.3f}\n")
    except PeerError as error:
        print(f"opencv_peer: {error}", file=sys.stderr)
        return 1
    (folder / "peer.txt").write_text("".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
