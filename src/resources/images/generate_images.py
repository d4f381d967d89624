#!/usr/bin/env python3
"""Draws the client's window images (loading animation, backgrounds, buttons)
into a folder, so the repository carries the drawing rather than binary files.
Standard library only. Usage: generate_images.py OUTPUT_DIR"""
import math
import os
import struct
import sys
import zlib


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


class Canvas:
    def __init__(self, w, h, rgba=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [list(rgba) for _ in range(w * h)]

    def blend(self, x, y, rgb, alpha):
        if alpha <= 0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        p = self.px[y * self.w + x]
        a0 = p[3] / 255.0
        a = alpha + a0 * (1 - alpha)
        for i in range(3):
            p[i] = int(round((rgb[i] * alpha + p[i] * a0 * (1 - alpha)) / a)) if a > 0 else 0
        p[3] = int(round(a * 255))

    def shape(self, bbox, coverage, color):
        """coverage(x+0.5, y+0.5) -> signed distance (negative inside)."""
        x0, y0, x1, y1 = (max(0, int(bbox[0]) - 1), max(0, int(bbox[1]) - 1),
                          min(self.w, int(bbox[2]) + 2), min(self.h, int(bbox[3]) + 2))
        for y in range(y0, y1):
            for x in range(x0, x1):
                d = coverage(x + 0.5, y + 0.5)
                a = clamp(0.5 - d)
                if a > 0:
                    c = color(x, y) if callable(color) else color
                    self.blend(x, y, c[:3], a * (c[3] / 255.0 if len(c) > 3 else 1.0))

    def circle(self, cx, cy, r, color):
        self.shape((cx - r, cy - r, cx + r, cy + r), lambda x, y: math.hypot(x - cx, y - cy) - r, color)

    def round_rect(self, x0, y0, x1, y1, r, color):
        def sd(x, y):
            qx = max(abs(x - (x0 + x1) / 2) - ((x1 - x0) / 2 - r), 0.0)
            qy = max(abs(y - (y0 + y1) / 2) - ((y1 - y0) / 2 - r), 0.0)
            inner = min(max(abs(x - (x0 + x1) / 2) - ((x1 - x0) / 2 - r),
                            abs(y - (y0 + y1) / 2) - ((y1 - y0) / 2 - r)), 0.0)
            return math.hypot(qx, qy) + inner - r
        self.shape((x0, y0, x1, y1), sd, color)

    def segment(self, ax, ay, bx, by, width, color):
        def sd(x, y):
            px, py, dx, dy = x - ax, y - ay, bx - ax, by - ay
            t = clamp((px * dx + py * dy) / (dx * dx + dy * dy))
            return math.hypot(px - dx * t, py - dy * t) - width / 2
        self.shape((min(ax, bx) - width, min(ay, by) - width, max(ax, bx) + width, max(ay, by) + width), sd, color)

    def triangle(self, pts, color):
        def sd(x, y):
            d = []
            for i in range(3):
                (x1, y1), (x2, y2) = pts[i], pts[(i + 1) % 3]
                ex, ey = x2 - x1, y2 - y1
                length = math.hypot(ex, ey)
                d.append(((x - x1) * ey - (y - y1) * ex) / length)
            # Points are clockwise in screen coordinates: all distances negative inside.
            return max(d)
        xs, ys = [p[0] for p in pts], [p[1] for p in pts]
        self.shape((min(xs), min(ys), max(xs), max(ys)), sd, color)

    def png(self):
        raw = bytearray()
        for y in range(self.h):
            raw.append(0)
            for p in self.px[y * self.w:(y + 1) * self.w]:
                raw.extend(p)

        def chunk(tag, data):
            return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def gradient(top, bottom, height):
    def color(x, y):
        t = y / max(1, height - 1)
        return tuple(int(top[i] + (bottom[i] - top[i]) * t) for i in range(3)) + (255,)
    return color


def logo(c, cx, cy, r):
    c.circle(cx, cy, r, gradient((66, 133, 244), (38, 198, 218), int(cy + r)))
    c.triangle([(cx - r * 0.32, cy - r * 0.45), (cx + r * 0.5, cy), (cx - r * 0.32, cy + r * 0.45)], (255, 255, 255))


def launcher_background():
    c = Canvas(200, 200)
    c.round_rect(0, 0, 200, 200, 16, gradient((27, 40, 56), (42, 71, 94), 200))
    logo(c, 100, 80, 34)
    # Track of the progress text below the spinner.
    c.round_rect(50, 138, 150, 162, 12, (255, 255, 255, 28))
    return c


def loading_frame(frame, frames=14, size=200, cx=100, cy=80, radius=52, dot=5.5):
    c = Canvas(size, size)
    for i in range(frames):
        angle = 2 * math.pi * i / frames - math.pi / 2
        age = (frame - i) % frames
        alpha = int(255 * max(0.15, 1 - age / frames * 1.6))
        c.circle(cx + radius * math.cos(angle), cy + radius * math.sin(angle), dot * (1.0 if age == 0 else 0.8),
                 (255, 255, 255, alpha))
    return c


def dialog_background():
    c = Canvas(530, 525)
    # A soft shadow under a white rounded panel, inset by the layout margin.
    for i in range(10, 0, -1):
        c.round_rect(11 - i, 11 - i, 519 + i, 514 + i, 10 + i, (0, 0, 0, int(6 * (11 - i) / 10)))
    c.round_rect(11, 11, 519, 514, 10, (255, 255, 255, 255))
    return c


def close_button(hover):
    c = Canvas(30, 30)
    if hover:
        c.circle(15, 15, 13, (232, 17, 35, 255))
    ink = (255, 255, 255) if hover else (120, 120, 120)
    c.segment(10, 10, 20, 20, 2.2, ink)
    c.segment(20, 10, 10, 20, 2.2, ink)
    return c


def gif_spinner(size=40, frames=8):
    """A looping GIF (QMovie's format for the sign-in page's loading mark)."""
    palette = [(255, 255, 255)] + [(int(66 + (255 - 66) * k / 7), int(133 + (255 - 133) * k / 7),
                                     int(244 + (255 - 244) * k / 7)) for k in range(8)]
    palette += [(255, 255, 255)] * (16 - len(palette))
    images = []
    for f in range(frames):
        idx = [0] * (size * size)
        for i in range(frames):
            angle = 2 * math.pi * i / frames - math.pi / 2
            age = (f - i) % frames
            px, py = size / 2 + 13 * math.cos(angle), size / 2 + 13 * math.sin(angle)
            for y in range(size):
                for x in range(size):
                    if math.hypot(x + 0.5 - px, y + 0.5 - py) <= 3.6:
                        idx[y * size + x] = 1 + min(7, age)
        images.append(idx)

    def lzw(indices, min_code=4):
        # Uncompressed LZW stream: a clear code before the table would grow, so codes stay min_code+1 bits wide.
        clear, end = 1 << min_code, (1 << min_code) + 1
        width = min_code + 1
        codes, run = [clear], 0
        for v in indices:
            codes.append(v)
            run += 1
            if run == (1 << width) - (1 << min_code) - 3:
                codes.append(clear)
                run = 0
        codes.append(end)
        out, acc, bits = bytearray(), 0, 0
        for code in codes:
            acc |= code << bits
            bits += width
            while bits >= 8:
                out.append(acc & 0xFF)
                acc >>= 8
                bits -= 8
        if bits:
            out.append(acc & 0xFF)
        blocks = bytearray([min_code])
        for i in range(0, len(out), 255):
            part = out[i:i + 255]
            blocks += bytes([len(part)]) + part
        return bytes(blocks + b"\x00")

    data = bytearray(b"GIF89a" + struct.pack("<HHBBB", size, size, 0xF3, 0, 0))
    for rgb in palette:
        data += bytes(rgb)
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for idx in images:
        data += b"\x21\xF9\x04\x05" + struct.pack("<H", 10) + b"\x00\x00"  # 100 ms, index 0 transparent
        data += b"\x2C" + struct.pack("<HHHHB", 0, 0, size, size, 0)
        data += lzw(idx)
    data += b"\x3B"
    return bytes(data)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    images = {"laucher.png": launcher_background(), "bg.png": dialog_background(),
              "close.png": close_button(False), "close_on.png": close_button(True)}
    for n in range(14):
        images["load_%d.png" % n] = loading_frame(n)
    for name, canvas in images.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(canvas.png())
    with open(os.path.join(out, "loading.gif"), "wb") as f:
        f.write(gif_spinner())


if __name__ == "__main__":
    main()
