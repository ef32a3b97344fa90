#!/usr/bin/env python3
"""Draws the control's icon (32x32 and 16x16) and toolbox bitmap (16x15), 16 colours each.

The pictures are a payment card: dark-blue body, magnetic stripe, gold chip, card number.
Run it from anywhere; it rewrites res/quillet.ico and res/quillet_toolbox.bmp beside itself.
"""
import os
import struct

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, OLIVE, NAVY, SILVER, GREY, YELLOW, BLUE, WHITE = 0, 3, 4, 7, 8, 11, 12, 15
CLEAR = None  # transparent in the icon

# 32x32 picture, one character per pixel.
#   . clear   N navy edge   B blue body   K stripe   Y chip   O chip lines   W white   S silver
ICON_32 = [
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "..NNNNNNNNNNNNNNNNNNNNNNNNNNNN..",
    ".NBBBBBBBBBBBBBBBBBBBBBBBBBBBBN.",
    ".NBBBBBBBBBBBBBBBBBBBBBBBBBBBBN.",
    ".NKKKKKKKKKKKKKKKKKKKKKKKKKKKKN.",
    ".NKKKKKKKKKKKKKKKKKKKKKKKKKKKKN.",
    ".NKKKKKKKKKKKKKKKKKKKKKKKKKKKKN.",
    ".NBBBBBBBBBBBBBBBBBBBBBBBBBBBBN.",
    ".NBBBBBBBBBBBBBBBBBBBBBBBBBBBBN.",
    ".NBBBYYYYYYBBBBWWWWWWWWWWWWBBBN.",
    ".NBBBYOYYOYBBBBWSSWSWSSWSWWBBBN.",
    ".NBBBOOOOOOBBBBWWWWWWWWWWWWBBBN.",
    ".NBBBYOYYOYBBBBBBBBBBBBBBBBBBBN.",
    ".NBBBYYYYYYBBBBBBBBBBBBBBBBBBBN.",
    ".NBBBBBBBBBBBBBBBBBBBBBBBBBBBBN.",
    ".NBBBBBBBBBBBBBBBBBBBBBBBBBBBBN.",
    ".NBBWWWWBWWWWBWWWWBWWWWBBBBBBBN.",
    ".NBBBBBBBBBBBBBBBBBBBBBBBBBBBBN.",
    ".NBBBBBBBBBBBBBBBBBBBBBBBBBBBBN.",
    ".NBBBBBBBBBBBBBBBBBBBBBBBBBBBBN.",
    "..NNNNNNNNNNNNNNNNNNNNNNNNNNNN..",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
]

ICON_16 = [
    "................",
    "................",
    "................",
    ".NNNNNNNNNNNNNN.",
    "NBBBBBBBBBBBBBBN",
    "NKKKKKKKKKKKKKKN",
    "NKKKKKKKKKKKKKKN",
    "NBBBBBBBBBBBBBBN",
    "NBYYOBBWWWWWWBBN",
    "NBYOYBBBBBBBBBBN",
    "NBBBBBBBBBBBBBBN",
    "NBWWBWWBWWBWWBBN",
    "NBBBBBBBBBBBBBBN",
    ".NNNNNNNNNNNNNN.",
    "................",
    "................",
]

# The toolbox bitmap is the small picture on the toolbox's silver, one row shorter.
TOOLBOX = ICON_16[1:]

COLOURS = {".": CLEAR, "N": NAVY, "B": BLUE, "K": BLACK, "Y": YELLOW, "O": OLIVE,
           "W": WHITE, "S": SILVER}


def pixels(picture, background):
    return [[COLOURS[c] if COLOURS[c] is not None else background for c in row]
            for row in picture]


def palette_bytes():
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)


def row_bytes_4bpp(row):
    data = bytearray()
    for i in range(0, len(row), 2):
        data.append((row[i] << 4) | (row[i + 1] if i + 1 < len(row) else 0))
    while len(data) % 4:
        data.append(0)
    return bytes(data)


def row_bytes_mask(row):
    data = bytearray((len(row) + 7) // 8)
    for x, c in enumerate(row):
        if COLOURS[c] is None:
            data[x // 8] |= 0x80 >> (x % 8)
    while len(data) % 4:
        data.append(0)
    return bytes(data)


def icon_image(picture):
    size = len(picture)
    colour = pixels(picture, BLACK)  # clear pixels are black under a set mask bit
    xor = b"".join(row_bytes_4bpp(r) for r in reversed(colour))
    mask = b"".join(row_bytes_mask(r) for r in reversed(picture))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, len(xor) + len(mask),
                         0, 0, 16, 0)
    return header + palette_bytes() + xor + mask


def icon_file(pictures):
    images = [icon_image(p) for p in pictures]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for picture, image in zip(pictures, images):
        size = len(picture)
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def bitmap_file(picture):
    colour = pixels(picture, SILVER)
    width, height = len(picture[0]), len(picture)
    bits = b"".join(row_bytes_4bpp(r) for r in reversed(colour))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, len(bits), 0, 0, 16, 0)
    offset = 14 + len(info) + 64
    head = struct.pack("<2sIHHI", b"BM", offset + len(bits), 0, 0, offset)
    return head + info + palette_bytes() + bits


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for picture in (ICON_32, ICON_16, TOOLBOX):
        assert all(len(row) == len(picture[0]) for row in picture)
    with open(os.path.join(here, "res", "quillet.ico"), "wb") as f:
        f.write(icon_file([ICON_32, ICON_16]))
    with open(os.path.join(here, "res", "quillet_toolbox.bmp"), "wb") as f:
        f.write(bitmap_file(TOOLBOX))


if __name__ == "__main__":
    main()
