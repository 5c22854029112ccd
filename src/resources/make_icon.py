#!/usr/bin/env python3
"""Draws the application icon, an ink-and-red kite on a paper tile, into Moyuan.ico,
and the notification-area icon of the keys stopped into MoyuanStopped.ico: the same
kite greyed, with a pause mark in its lower right corner.

The icons are committed, so the build never runs this; run it again after changing
the drawing:  python3 src/resources/make_icon.py [output folder]
Only the standard library is used; the output is the same byte for byte every run.
"""

import math
import struct
import sys
import zlib
from pathlib import Path

# The small icon (window caption, notification area) at 100, 125, 150, 175, 200, 250 and
# 300 %; the large one at 100 % (32) and 150 % (48).
SIZES = (16, 20, 24, 28, 32, 40, 48)
SUPERSAMPLE = 6  # samples per pixel along each axis, for smooth edges

PAPER = (243, 233, 210)
PAPER_EDGE = (138, 110, 75)
INK = (30, 38, 56)
SEAL_RED = (181, 38, 43)


def rotate(points, degrees, centre):
    a = math.radians(degrees)
    c, s = math.cos(a), math.sin(a)
    cx, cy = centre
    return [(cx + x * c - y * s, cy + x * s + y * c) for x, y in points]


def inside_polygon(x, y, polygon):
    inside = False
    j = len(polygon) - 1
    for i, (xi, yi) in enumerate(polygon):
        xj, yj = polygon[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def inside_rounded_square(x, y, margin, radius):
    lo, hi = margin, 1.0 - margin
    if not (lo <= x <= hi and lo <= y <= hi):
        return False
    dx = max(lo + radius - x, 0.0, x - (hi - radius))
    dy = max(lo + radius - y, 0.0, y - (hi - radius))
    return dx * dx + dy * dy <= radius * radius


def distance_to_segment(x, y, a, b):
    (ax, ay), (bx, by) = a, b
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy)))
    px, py = ax + t * vx, ay + t * vy
    return math.hypot(x - px, y - py)


def bezier(p0, p1, p2, steps):
    return [
        ((1 - t) ** 2 * p0[0] + 2 * (1 - t) * t * p1[0] + t * t * p2[0],
         (1 - t) ** 2 * p0[1] + 2 * (1 - t) * t * p1[1] + t * t * p2[1])
        for t in (i / steps for i in range(steps + 1))
    ]


# The drawing, in unit coordinates (0..1, y down). The kite leans to the right and
# trails its tail down to the lower left corner.
KITE_CENTRE = (0.60, 0.38)
KITE_TILT = 16
KITE_LEFT_HALF = rotate([(0, -0.31), (-0.22, -0.11), (0, 0.27)], KITE_TILT, KITE_CENTRE)
KITE_RIGHT_HALF = rotate([(0, -0.31), (0.22, -0.11), (0, 0.27)], KITE_TILT, KITE_CENTRE)
KITE_BOTTOM = rotate([(0, 0.27)], KITE_TILT, KITE_CENTRE)[0]
TAIL = bezier(KITE_BOTTOM, (0.40, 0.95), (0.12, 0.80), 24)
BOWS = [rotate([(-0.06, -0.04), (0.06, 0.04), (0.06, -0.04), (-0.06, 0.04)], -20, TAIL[i]) for i in (10, 19)]


def tail_width(size):
    # Never thinner than about one pixel, so the tail survives at 16 x 16.
    return max(0.05, 1.1 / size)


def grey(colour):
    """The colour as a light grey of the same brightness: the stopped icon's."""
    r, g, b = colour
    level = round(0.299 * r + 0.587 * g + 0.114 * b)
    level = round(level + (255 - level) * 0.35)
    return (level, level, level)


# The stopped icon's pause mark: a dark disc with two light bars, in the lower right.
MARK_CENTRE = (0.70, 0.70)
MARK_RADIUS = 0.30
MARK_DARK = (40, 40, 40)
MARK_LIGHT = (255, 255, 255)


def mark_at(x, y):
    dx, dy = x - MARK_CENTRE[0], y - MARK_CENTRE[1]
    if dx * dx + dy * dy > MARK_RADIUS * MARK_RADIUS:
        return None
    bar_half_height, bar_width, gap = 0.15, 0.085, 0.05
    if abs(dy) <= bar_half_height and gap / 2 <= abs(dx) <= gap / 2 + bar_width:
        return MARK_LIGHT
    return MARK_DARK


def colour_at(x, y, size, stopped=False):
    """The colour (r, g, b, a) of one sample of the drawing, a in 0..1."""
    if stopped:
        mark = mark_at(x, y)
        if mark is not None:
            return (*mark, 1.0)
        r, g, b, a = colour_at(x, y, size)
        return (*grey((r, g, b)), a)
    layers = []
    if inside_rounded_square(x, y, 0.03, 0.17):
        edge = not inside_rounded_square(x, y, 0.03 + max(0.035, 1.0 / size), 0.14)
        layers.append(PAPER_EDGE if edge else PAPER)
    half = tail_width(size) / 2
    if any(distance_to_segment(x, y, a, b) <= half for a, b in zip(TAIL, TAIL[1:])):
        layers.append(INK)
    if any(inside_polygon(x, y, bow) for bow in BOWS):
        layers.append(SEAL_RED)
    if inside_polygon(x, y, KITE_LEFT_HALF):
        layers.append(INK)
    if inside_polygon(x, y, KITE_RIGHT_HALF):
        layers.append(SEAL_RED)
    if not layers:
        return (0, 0, 0, 0.0)
    return (*layers[-1], 1.0)


def render(size, stopped=False):
    """Rows of (r, g, b, a) bytes, top row first, straight (not premultiplied) alpha."""
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0.0
            for sy in range(n):
                for sx in range(n):
                    cr, cg, cb, ca = colour_at((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size, size, stopped)
                    r, g, b, a = r + cr * ca, g + cg * ca, b + cb * ca, a + ca
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(r / a), round(g / a), round(b / a), round(255 * a / (n * n))))
        rows.append(row)
    return rows


def png(size, rows):
    """One icon image as a PNG file: 8-bit RGBA, straight alpha."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + bytes(v for pixel in row for v in pixel) for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def image(size, stopped=False):
    # Stored compressed, as PNG, which Windows reads in icons of every size since
    # Vista: a quarter of the bitmap's bytes, and the executable stays small.
    return png(size, render(size, stopped))


def ico(images):
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, image in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
        data += image
    return directory + entries + data


def main():
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent
    for name, sizes, stopped in (("Moyuan.ico", SIZES, False), ("MoyuanStopped.ico", SIZES, True)):
        out = folder / name
        out.write_bytes(ico([(size, image(size, stopped)) for size in sizes]))
        print(f"{out}: {', '.join(str(s) for s in sizes)} px")


if __name__ == "__main__":
    main()
