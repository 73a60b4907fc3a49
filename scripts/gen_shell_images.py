#!/usr/bin/env python3
"""Draws the app shell's placeholder pictures (tab icons, the assistant button, the guide pages) into
Resources/Images. Plain shapes; replace them with real artwork at will."""
import math, os, struct, zlib

OUT = os.path.join(os.path.dirname(__file__), "..", "Resources", "Images")

def png(path, w, h, pixel):
    rows = bytearray()
    for y in range(h):
        rows.append(0)
        for x in range(w):
            rows.extend(pixel(x, y))
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)

GREY = (146, 146, 146, 255)
GREEN = (0, 153, 68, 255)
CLEAR = (0, 0, 0, 0)

def icon(shape):
    def draw(colour):
        def pixel(x, y):
            u, v = (x + 0.5) / 50.0, (y + 0.5) / 50.0
            return colour if shape(u, v) else CLEAR
        return pixel
    return draw

shapes = {
    # a speech bubble
    "message": lambda u, v: (0.1 < u < 0.9 and 0.15 < v < 0.7) or (0.25 < u < 0.45 and 0.7 <= v < 0.9 and u - 0.25 > (v - 0.7)),
    # a book
    "classroom": lambda u, v: 0.15 < u < 0.85 and 0.15 < v < 0.85 and not (0.47 < u < 0.53),
    # four tiles
    "app": lambda u, v: any(a < u < a + 0.3 and b < v < b + 0.3 for a in (0.15, 0.55) for b in (0.15, 0.55)),
    # a head and shoulders
    "me": lambda u, v: (u - 0.5) ** 2 + (v - 0.33) ** 2 < 0.04 or ((u - 0.5) ** 2 / 0.12 + (v - 0.95) ** 2 / 0.12 < 1 and v < 0.88),
}
for name, shape in shapes.items():
    png(os.path.join(OUT, name + "@2x.png"), 50, 50, icon(shape)(GREY))
    png(os.path.join(OUT, name + "_p@2x.png"), 50, 50, icon(shape)(GREEN))

def pill(colour):
    def pixel(x, y):
        u, v = x + 0.5, y + 0.5
        r = 30
        cx = min(max(u, r), 110 - r)
        return colour if (u - cx) ** 2 + (v - 30) ** 2 < r * r else CLEAR
    return pixel
png(os.path.join(OUT, "bsmq@2x.png"), 110, 60, pill((0, 153, 68, 200)))
png(os.path.join(OUT, "bsm@2x.png"), 110, 60, pill((255, 140, 0, 230)))

# The back arrow of the screens' bars.
def arrow(x, y):
    u, v = x + 0.5, y + 0.5
    d = abs(v - 22)
    return (255, 255, 255, 255) if abs(u - (14 + d * 0.6)) < 2.2 and d < 12 else CLEAR
png(os.path.join(OUT, "left@2x.png"), 40, 44, arrow)
