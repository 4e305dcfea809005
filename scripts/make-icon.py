#!/usr/bin/env python3
"""Draws Tavo's 32x32, 16-colour icon (a globe with a link arrow) into app/Tavo.ico."""
import math
import struct
import sys

# The standard Windows 16-colour palette, as (R, G, B).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
    (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
    (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, NAVY, BLUE, CYAN, WHITE = 0, 4, 12, 14, 15
SIZE = 32


def pixel(x, y):
    """Colour index and opacity of one pixel (x right, y down)."""
    cx = cy = 15.5
    d = math.hypot(x - cx, y - cy)
    # The white arrow in the lower right: a shortcut.
    ax, ay = x - 17, y - 17
    if 0 <= ax <= 13 and 0 <= ay <= 13:
        if ax + ay >= 11 and abs(ax - ay) <= 2 or (ax >= 10 and ay <= 13 and ay >= 4 and ax <= 13) or \
           (ay >= 10 and ax >= 4 and ax <= 13 and ay <= 13):
            inner = ax + ay >= 12 and abs(ax - ay) <= 1 or (11 <= ax <= 12 and 5 <= ay <= 12) or \
                (11 <= ay <= 12 and 5 <= ax <= 12)
            return (WHITE if inner else BLACK), True
    if d > 15:
        return BLACK, False
    if d > 14:
        return NAVY, True
    # Meridians and parallels of the globe.
    if abs(x - cx) < 0.6 or abs(y - cy) < 0.6:
        return NAVY, True
    if abs(math.hypot((x - cx) * 2.2, y - cy) - 15) < 1.2:
        return NAVY, True
    if abs(y - cy) in (7.5,) or abs(abs(y - cy) - 7.5) < 0.6:
        return NAVY, True
    return (CYAN if (x + y) < 26 else BLUE), True


def build():
    xor_rows, and_rows = [], []
    for y in range(SIZE - 1, -1, -1):  # bottom-up
        row, mask = bytearray(), 0
        for x in range(0, SIZE, 2):
            (a, oa), (b, ob) = pixel(x, y), pixel(x + 1, y)
            row.append((a if oa else 0) << 4 | (b if ob else 0))
        for x in range(SIZE):
            mask = mask << 1 | (0 if pixel(x, y)[1] else 1)
        xor_rows.append(bytes(row))
        and_rows.append(struct.pack(">I", mask))
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    image = header + palette + b"".join(xor_rows) + b"".join(and_rows)
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 22)
    return directory + image


if __name__ == "__main__":
    with open(sys.argv[1] if len(sys.argv) > 1 else "app/Tavo.ico", "wb") as f:
        f.write(build())
