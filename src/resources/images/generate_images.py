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
        area = sum(pts[i][0] * pts[(i + 1) % 3][1] - pts[(i + 1) % 3][0] * pts[i][1] for i in range(3))
        if area < 0:
            pts = [pts[0], pts[2], pts[1]]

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


def ring(c, cx, cy, r, width, color, start=0.0, end=2 * math.pi):
    """An arc of a circle from angle `start` to `end` (radians, clockwise on screen from +x)."""
    span = (end - start) % (2 * math.pi) or 2 * math.pi
    ends = [(cx + r * math.cos(a), cy + r * math.sin(a)) for a in (start, start + span)]

    def sd(x, y):
        a = (math.atan2(y - cy, x - cx) - start) % (2 * math.pi)
        if a <= span:
            return abs(math.hypot(x - cx, y - cy) - r) - width / 2
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - width / 2
    c.shape((cx - r - width, cy - r - width, cx + r + width, cy + r + width), sd, color)


def outline_rect(c, x0, y0, x1, y1, r, width, color):
    """A rounded rectangle's outline: the shape minus its inset."""
    def sd_box(x, y, inset):
        hx, hy, rr = (x1 - x0) / 2 - inset, (y1 - y0) / 2 - inset, max(0.0, r - inset)
        qx = abs(x - (x0 + x1) / 2) - (hx - rr)
        qy = abs(y - (y0 + y1) / 2) - (hy - rr)
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - rr
    c.shape((x0, y0, x1, y1), lambda x, y: abs(sd_box(x, y, width / 2)) - width / 2, color)


def small_logo():
    c = Canvas(16, 16)
    logo(c, 8, 8, 7.5)
    return c


def default_avatar(size=40):
    c = Canvas(size, size)
    s = size / 40.0
    c.circle(20 * s, 20 * s, 20 * s, (205, 212, 224, 255))
    c.circle(20 * s, 15.5 * s, 7 * s, (250, 251, 253, 255))
    # Shoulders: a circle cut by the round frame.
    shoulders = Canvas(size, size)
    shoulders.circle(20 * s, 38 * s, 14 * s, (250, 251, 253, 255))
    for i, p in enumerate(shoulders.px):
        x, y = i % size, i // size
        if math.hypot(x + 0.5 - 20 * s, y + 0.5 - 20 * s) <= 20 * s - 0.5 and p[3]:
            c.blend(x, y, p[:3], p[3] / 255.0)
    return c


def toolbar_icon(kind, ink=(232, 234, 240)):
    """The 12 x 12 white glyphs of the browser-game window's tool bar."""
    c = Canvas(12, 12)
    w = 1.4
    if kind == "back":
        c.segment(7.8, 2.2, 4.0, 6.0, w, ink)
        c.segment(4.0, 6.0, 7.8, 9.8, w, ink)
    elif kind == "forward":
        c.segment(4.2, 2.2, 8.0, 6.0, w, ink)
        c.segment(8.0, 6.0, 4.2, 9.8, w, ink)
    elif kind == "refresh":
        ring(c, 6, 6, 4.2, w, ink, start=-math.pi * 0.35, end=math.pi * 1.45)
        c.triangle([(7.6, 0.4), (11.2, 2.8), (7.4, 4.4)], ink)
    elif kind == "phone":
        outline_rect(c, 3, 0.8, 9, 11.2, 1.4, 1.2, ink)
        c.circle(6, 9.3, 0.7, ink)
    elif kind == "browser":
        ring(c, 6, 6, 4.8, 1.1, ink)
        c.segment(1.4, 6, 10.6, 6, 1.0, ink)
        c.shape((3, 1, 9, 11), lambda x, y: abs(math.hypot((x - 6) * 2.2, y - 6) - 4.8) - 0.55, ink)
    elif kind == "full":
        for (x, y, dx, dy) in ((1.5, 1.5, 1, 1), (10.5, 1.5, -1, 1), (1.5, 10.5, 1, -1), (10.5, 10.5, -1, -1)):
            c.segment(x, y, x + 3.2 * dx, y, w, ink)
            c.segment(x, y, x, y + 3.2 * dy, w, ink)
    elif kind == "small":
        c.segment(2, 6, 10, 6, w, ink)
    elif kind == "close":
        c.segment(2.5, 2.5, 9.5, 9.5, w, ink)
        c.segment(9.5, 2.5, 2.5, 9.5, w, ink)
    elif kind in ("sound_on", "sound_off"):
        c.shape((1, 4, 4, 8), lambda x, y: max(1.2 - x, x - 3.6, 4.2 - y, y - 7.8), ink)
        c.triangle([(3.0, 4.2), (6.6, 1.2), (6.6, 10.8)], ink)
        c.triangle([(3.0, 4.2), (6.6, 10.8), (3.0, 7.8)], ink)
        if kind == "sound_on":
            ring(c, 7.0, 6, 2.2, 1.0, ink, start=-math.pi / 3.2, end=math.pi / 3.2)
            ring(c, 7.0, 6, 4.3, 1.0, ink, start=-math.pi / 3.2, end=math.pi / 3.2)
        else:
            c.segment(8.0, 4.2, 11.2, 7.8, 1.1, ink)
            c.segment(11.2, 4.2, 8.0, 7.8, 1.1, ink)
    return c


def sign_out_icon():
    c = Canvas(16, 16)
    ink = (96, 104, 118)
    outline_rect(c, 1.5, 1.5, 9.5, 14.5, 1.5, 1.4, ink)
    c.segment(6.5, 8, 14.2, 8, 1.5, (66, 133, 244))
    c.segment(11.4, 5.2, 14.4, 8, 1.5, (66, 133, 244))
    c.segment(11.4, 10.8, 14.4, 8, 1.5, (66, 133, 244))
    return c


def game_placeholder(size=64):
    c = Canvas(size, size)
    c.round_rect(0, 0, size, size, 12, gradient((92, 108, 140), (58, 70, 96), size))
    # A game pad.
    c.round_rect(14, 24, 50, 44, 10, (236, 240, 247, 255))
    c.segment(21, 34, 29, 34, 2.6, (92, 108, 140))
    c.segment(25, 30, 25, 38, 2.6, (92, 108, 140))
    c.circle(39, 31.5, 2.3, (244, 96, 96))
    c.circle(43.5, 36.5, 2.3, (66, 133, 244))
    return c


def message_wav(rate=22050):
    """A short two-note chime (mono, 16-bit PCM) for a new message."""
    import array
    samples = array.array("h")
    notes = [(880.0, 0.0, 0.22), (1318.5, 0.11, 0.42)]
    length = int(rate * 0.45)
    for n in range(length):
        t = n / rate
        v = 0.0
        for freq, start, end in notes:
            if start <= t < end:
                u = t - start
                env = min(1.0, u / 0.005) * math.exp(-u * 9.0)
                v += 0.32 * env * (math.sin(2 * math.pi * freq * u) + 0.25 * math.sin(4 * math.pi * freq * u))
        samples.append(int(max(-1.0, min(1.0, v)) * 32000))
    if sys.byteorder != "little":
        samples.byteswap()
    data = samples.tobytes()
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16)
    return header + b"data" + struct.pack("<I", len(data)) + data


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    images = {"laucher.png": launcher_background(), "bg.png": dialog_background(),
              "close.png": close_button(False), "close_on.png": close_button(True),
              "icon.png": small_logo(), "defaultAvatar.png": default_avatar(),
              "sound_1.png": toolbar_icon("sound_off"), "sound_2.png": toolbar_icon("sound_on"),
              "Sign-out.png": sign_out_icon(), "game.png": game_placeholder()}
    for kind in ("back", "forward", "refresh", "phone", "browser", "full", "small", "close"):
        images["h5_%s.png" % kind] = toolbar_icon(kind)
    for n in range(14):
        images["load_%d.png" % n] = loading_frame(n)
    for name, canvas in images.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(canvas.png())
    with open(os.path.join(out, "loading.gif"), "wb") as f:
        f.write(gif_spinner())
    with open(os.path.join(out, "message.wav"), "wb") as f:
        f.write(message_wav())


if __name__ == "__main__":
    main()
