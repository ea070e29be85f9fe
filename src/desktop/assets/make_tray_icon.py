#!/usr/bin/env python3
"""Draws the tray image: a disc in the accent green (#22C55E) with a check
mark cut out of it, on a transparent 128 x 128 canvas.

Pure standard library so the bytes are the same on every machine:
    python3 make_tray_icon.py tray_icon.png
"""
import math
import struct
import sys
import zlib

SIZE = 128
GREEN = (0x22, 0xC5, 0x5E)
SAMPLES = 4  # per axis, for anti-aliased edges

CENTRE = (64.0, 64.0)
RADIUS = 60.0
CHECK = [(35.0, 66.0), (55.0, 86.0), (93.0, 46.0)]
CHECK_HALF_WIDTH = 7.5


def distance_to_segment(p, a, b):
    ax, ay = a
    bx, by = b
    px, py = p
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def covered(x, y):
    in_disc = math.hypot(x - CENTRE[0], y - CENTRE[1]) <= RADIUS
    in_check = min(distance_to_segment((x, y), CHECK[i], CHECK[i + 1])
                   for i in range(len(CHECK) - 1)) <= CHECK_HALF_WIDTH
    return in_disc and not in_check


def pixels():
    rows = []
    for row in range(SIZE):
        line = bytearray([0])  # filter: none
        for col in range(SIZE):
            hits = sum(covered(col + (i + 0.5) / SAMPLES, row + (j + 0.5) / SAMPLES)
                       for i in range(SAMPLES) for j in range(SAMPLES))
            alpha = round(255 * hits / (SAMPLES * SAMPLES))
            line += bytes(GREEN if alpha else (0, 0, 0)) + bytes([alpha])
        rows.append(bytes(line))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png():
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(pixels(), 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(png())
