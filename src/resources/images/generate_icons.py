#!/usr/bin/env python3
"""Draws the client's icon (the logo of the loading window) at the sizes a desktop asks for, into a folder:
icon-N.png for each size, icon.png (256 pixels, for the application directory) and icon.ico (the sizes up to 256
in one Windows icon file, PNG-compressed, as the client loads it). Standard library only.
Usage: generate_icons.py OUTPUT_DIR"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from generate_images import Canvas, logo  # noqa: E402

SIZES = (16, 24, 32, 48, 64, 128, 256)
ICO_SIZES = (16, 32, 48, 64, 128, 256)


def draw(size):
    c = Canvas(size, size)
    # Half a pixel inside the edge at small sizes, a little more at large ones, so the disc is not cut off.
    margin = max(0.5, size / 64.0)
    logo(c, size / 2.0, size / 2.0, size / 2.0 - margin)
    return c.png()


def ico(images):
    """images: list of (size, png bytes). Each entry stores the PNG itself; 256 is written as 0 in the header."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, data = b"", b""
    for size, png in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(png), offset + len(data))
        data += png
    return header + entries + data


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    pngs = {size: draw(size) for size in SIZES}
    for size, png in pngs.items():
        with open(os.path.join(out, "icon-%d.png" % size), "wb") as f:
            f.write(png)
    with open(os.path.join(out, "icon.png"), "wb") as f:
        f.write(pngs[256])
    with open(os.path.join(out, "icon.ico"), "wb") as f:
        f.write(ico([(size, pngs[size]) for size in ICO_SIZES]))


if __name__ == "__main__":
    main()
