#!/usr/bin/env python3
"""Draws the study tab's placeholder pictures into Resources/Images: the offline-list and calendar
icons, the countdown clock, the room pin, the floating menu's item icons, its close arrow and the
default head picture. Plain shapes at scale 2; replace them with real artwork at will."""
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

WHITE = (255, 255, 255, 255)
ORANGE = (255, 150, 0, 255)
GREY = (160, 160, 160, 255)
BLUE = (31, 119, 219, 255)
CLEAR = (0, 0, 0, 0)

def draw(name, w, h, colour, shape):
    def pixel(x, y):
        u, v = (x + 0.5) / w, (y + 0.5) / h
        return colour if shape(u, v) else CLEAR
    png(os.path.join(OUT, name + "@2x.png"), w, h, pixel)

def ring(u, v, r0, r1):
    d = math.hypot(u - 0.5, v - 0.5)
    return r0 <= d <= r1

shapes = {
    # offline list: three lines with a cloud-like dot
    "ld": (44, 44, WHITE, lambda u, v: (0.15 < u < 0.85 and any(abs(v - c) < 0.05 for c in (0.3, 0.5, 0.7)))),
    # calendar: a frame with two rings on top and a grid
    "rltb": (40, 40, ORANGE, lambda u, v: (0.1 < u < 0.9 and 0.2 < v < 0.9 and (u < 0.18 or u > 0.82 or v < 0.35 or v > 0.82
                                           or abs(u - 0.5) < 0.04 or abs(v - 0.58) < 0.04)) or (abs(u - 0.3) < 0.05 or abs(u - 0.7) < 0.05) and 0.1 < v < 0.3),
    # countdown clock
    "ddp": (28, 28, (255, 0, 0, 255), lambda u, v: ring(u, v, 0.36, 0.48) or (abs(u - 0.5) < 0.06 and 0.2 < v < 0.5) or (abs(v - 0.5) < 0.06 and 0.5 <= u < 0.72)),
    # room pin
    "zb": (16, 24, GREY, lambda u, v: math.hypot(u - 0.5, (v - 0.35) * 0.66) < 0.45 or (abs(u - 0.5) < 0.5 - v * 0.5 and v > 0.35)),
    # sign in: a tick in a ring
    "kcqd": (40, 40, WHITE, lambda u, v: ring(u, v, 0.38, 0.47) or (abs(v - (0.55 + (u - 0.42))) < 0.06 and 0.28 < u < 0.42)
             or (abs(v - (0.69 - (u - 0.42) * 1.2)) < 0.06 and 0.42 <= u < 0.72)),
    # sign out: an arrow leaving a door
    "qt": (40, 40, WHITE, lambda u, v: (0.15 < u < 0.25 and 0.15 < v < 0.85) or (0.15 < u < 0.55 and (abs(v - 0.18) < 0.04 or abs(v - 0.82) < 0.04))
           or (abs(v - 0.5) < 0.05 and 0.4 < u < 0.85) or (abs(abs(v - 0.5) - (0.85 - u)) < 0.05 and 0.65 < u < 0.86)),
    # leave: a sheet with lines
    "qj": (40, 40, WHITE, lambda u, v: 0.2 < u < 0.8 and 0.12 < v < 0.88 and (u < 0.26 or u > 0.74 or v < 0.18 or v > 0.82
                                         or any(abs(v - c) < 0.03 for c in (0.35, 0.5, 0.65)))),
    # headline: a megaphone
    "stt": (40, 40, WHITE, lambda u, v: 0.15 < u < 0.85 and abs(v - 0.5) < 0.1 + (u - 0.15) * 0.4),
    # add friend: a plus
    "tjhy": (40, 40, WHITE, lambda u, v: (abs(u - 0.5) < 0.07 and 0.15 < v < 0.85) or (abs(v - 0.5) < 0.07 and 0.15 < u < 0.85)),
    # close: a right arrow
    "right": (40, 40, WHITE, lambda u, v: abs(abs(v - 0.5) - (0.65 - u)) < 0.07 and 0.3 < u < 0.66),
    # default head picture: a grey disc with a figure
    "mrtx_s": (60, 60, GREY, lambda u, v: math.hypot(u - 0.5, v - 0.5) < 0.5 and not (math.hypot(u - 0.5, v - 0.38) < 0.16
               or (math.hypot(u - 0.5, v - 0.95) < 0.33))),
}

if __name__ == "__main__":
    for name, (w, h, colour, shape) in shapes.items():
        draw(name, w, h, colour, shape)
