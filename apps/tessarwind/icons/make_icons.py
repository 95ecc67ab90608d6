#!/usr/bin/env python3
"""The Tessarwind application icons, drawn from this description.

A dark navy rounded square with a thin edge, a silver "T" and a cyan wind
stroke that sweeps under it. Written as PNG files (32x32.png, 128x128.png,
128x128@2x.png) and a Windows icon (icon.ico, PNG images of 16 to 256 pixels),
with the standard library alone, the same bytes on every run.

    make_icons.py OUT_DIR          writes the four files
    make_icons.py --check DIR      exits 1 when DIR's files differ from a fresh draw
"""
import math
import os
import struct
import sys
import zlib

NAVY = (8, 18, 31)
EDGE = (46, 84, 122)
SILVER = (216, 226, 236)
CYAN = (63, 200, 232)
TEAL = (32, 150, 170)
SAMPLES = 4  # per axis, for smooth edges


def rounded_square(x, y, r):
    # Signed distance (negative inside) to a square of side 1 with corner radius r.
    qx = abs(x - 0.5) - (0.5 - r)
    qy = abs(y - 0.5) - (0.5 - r)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def in_rect(x, y, x0, y0, x1, y1):
    return x0 <= x <= x1 and y0 <= y <= y1


def sample(x, y):
    """Colour (r, g, b, a) of one sample point in the unit square."""
    d = rounded_square(x, y, 0.22)
    if d > 0:
        return (0, 0, 0, 0)
    # The wind stroke: a ring around a point above the square, its lower part.
    cx, cy = 0.5, 0.05
    rad = math.hypot(x - cx, y - cy)
    if 0.66 <= rad <= 0.76 and y > 0.55 and 0.12 < x < 0.88:
        t = (x - 0.12) / 0.76
        return tuple(round(TEAL[i] + (CYAN[i] - TEAL[i]) * t) for i in range(3)) + (255,)
    # The letter.
    if in_rect(x, y, 0.25, 0.22, 0.75, 0.34) or in_rect(x, y, 0.435, 0.22, 0.565, 0.66):
        return SILVER + (255,)
    if d > -0.035:
        return EDGE + (255,)
    return NAVY + (255,)


def draw(size):
    rows = []
    n = SAMPLES * SAMPLES
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = sample((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size)
                    a = c[3]
                    for i in range(3):
                        acc[i] += c[i] * a
                    acc[3] += a
            alpha = acc[3] / n
            if acc[3] == 0:
                row += bytes(4)
            else:
                row += bytes([round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(alpha)])
        rows.append(bytes(row))
    return rows


def png(size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + r for r in draw(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(sizes):
    images = [png(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def files():
    return {
        "32x32.png": png(32),
        "128x128.png": png(128),
        "128x128@2x.png": png(256),
        "icon.ico": ico([16, 24, 32, 48, 64, 128, 256]),
    }


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        bad = [n for n, data in files().items()
               if not os.path.exists(os.path.join(argv[2], n)) or open(os.path.join(argv[2], n), "rb").read() != data]
        if bad:
            print("icons differ from make_icons.py: " + ", ".join(bad), file=sys.stderr)
            return 1
        return 0
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    os.makedirs(argv[1], exist_ok=True)
    for n, data in files().items():
        with open(os.path.join(argv[1], n), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
