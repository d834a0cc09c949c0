#!/usr/bin/env python3
"""Makes the program's built-in pictures and embeds them as a C++ source.

Usage: make_resources.py OUTPUT.cpp [PNG-FOLDER [TYPE:NUMBER:FILE ...]]
Pictures are drawn here from code (no files from elsewhere) and written as PNG with zlib.
"""
import struct
import sys
import zlib
import math
import os

# A 5x7 pixel font for the few capitals the pictures need.
GLYPHS = {
    'Q': ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    'U': ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    'O': ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    'R': ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    'V': ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    'I': ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    'K': ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    'L': ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    'A': ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    'D': ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    'N': ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    'G': ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    '.': ["00000", "00000", "00000", "00000", "00000", "01100", "01100"],
    ' ': ["00000"] * 7,
}


def png(width, height, rgba):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        raw.extend(rgba[y * width * 4:(y + 1) * width * 4])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


class Canvas:
    def __init__(self, width, height):
        self.w, self.h = width, height
        self.px = bytearray(width * height * 4)

    def set(self, x, y, r, g, b, a=255):
        if 0 <= x < self.w and 0 <= y < self.h:
            i = (y * self.w + x) * 4
            # Blend over what is there.
            t = a / 255.0
            for k, c in enumerate((r, g, b)):
                self.px[i + k] = int(self.px[i + k] * (1 - t) + c * t)
            self.px[i + 3] = max(self.px[i + 3], a)

    def text(self, s, x, y, scale, colour):
        for ch in s:
            rows = GLYPHS.get(ch, GLYPHS[' '])
            for j, row in enumerate(rows):
                for i, bit in enumerate(row):
                    if bit == '1':
                        for dy in range(scale):
                            for dx in range(scale):
                                self.set(x + i * scale + dx, y + j * scale + dy, *colour)
            x += 6 * scale


def loading_picture():
    c = Canvas(500, 360)
    for y in range(c.h):
        for x in range(c.w):
            # Warm wood-like gradient with soft grain.
            grain = 0.5 + 0.5 * math.sin(x * 0.05 + math.sin(y * 0.02) * 3)
            base = 0.55 + 0.35 * (1 - y / c.h)
            c.set(x, y, int(120 * base + 20 * grain), int(72 * base + 12 * grain), int(38 * base), 255)
    # A twenty-sided die seen from above: a hexagon with its inner triangle.
    cx, cy, r = 250, 150, 80
    corners = [(cx + r * math.cos(math.pi / 6 + k * math.pi / 3), cy + r * math.sin(math.pi / 6 + k * math.pi / 3))
               for k in range(6)]
    for y in range(int(cy - r), int(cy + r) + 1):
        for x in range(int(cx - r), int(cx + r) + 1):
            inside = all((corners[(k + 1) % 6][0] - corners[k][0]) * (y - corners[k][1]) -
                         (corners[(k + 1) % 6][1] - corners[k][1]) * (x - corners[k][0]) >= 0 for k in range(6))
            if inside:
                shade = 0.75 + 0.25 * (1 - (y - cy + r) / (2 * r))
                c.set(x, y, int(230 * shade), int(224 * shade), int(205 * shade), 255)
    inner = [corners[1], corners[3], corners[5]]
    for k in range(3):
        (x0, y0), (x1, y1) = inner[k], inner[(k + 1) % 3]
        steps = int(max(abs(x1 - x0), abs(y1 - y0)))
        for s in range(steps + 1):
            t = s / steps
            for d in (-1, 0, 1):
                c.set(int(x0 + (x1 - x0) * t) + d, int(y0 + (y1 - y0) * t), 120, 40, 30, 255)
    c.text("QUORVIK", 250 - 7 * 6 * 6 // 2, 262, 6, (250, 240, 215))
    c.text("LOADING...", 250 - 10 * 6 * 2 // 2, 320, 2, (250, 240, 215))
    return c


def polygon_inside(poly, x, y):
    inside = False
    for k in range(len(poly)):
        (x0, y0), (x1, y1) = poly[k], poly[(k + 1) % len(poly)]
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            inside = not inside
    return inside


def outlined(c, shape, fill):
    """Paints the cells shape() accepts in fill with a one-pixel black outline."""
    for y in range(c.h):
        for x in range(c.w):
            if shape(x + 0.5, y + 0.5):
                c.set(x, y, *fill)
            elif any(shape(x + 0.5 + dx, y + 0.5 + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
                c.set(x, y, 0, 0, 0, 255)


def arrow_cursor():
    c = Canvas(32, 32)
    arrow = [(1, 1), (1, 20), (6, 15), (10, 23), (13, 22), (9, 14), (16, 14)]
    outlined(c, lambda x, y: polygon_inside(arrow, x, y), (250, 248, 240))
    return c, (1, 1)


def hand_cursor(closed):
    c = Canvas(32, 32)
    palm = lambda x, y: 8 <= x <= 22 and 13 <= y <= 26
    top = 10 if closed else 3
    fingers = lambda x, y: any(fx <= x <= fx + 3 and top + (fx % 3) <= y <= 14 for fx in (8, 12, 16, 20))
    thumb = lambda x, y: 3 <= x <= 8 and 15 <= y <= 19 and not closed
    outlined(c, lambda x, y: palm(x, y) or fingers(x, y) or thumb(x, y), (245, 222, 190))
    return c, (14, 14)


def pen_cursor():
    c = Canvas(32, 32)
    pen = [(2, 29), (4, 23), (22, 5), (27, 10), (9, 28)]
    outlined(c, lambda x, y: polygon_inside(pen, x, y), (230, 200, 90))
    return c, (2, 29)


def square_cursor():
    c = Canvas(32, 32)
    outlined(c, lambda x, y: (4 <= x <= 27 and 4 <= y <= 27) and not (7 <= x <= 24 and 7 <= y <= 24), (90, 160, 230))
    return c, (16, 16)


def crosshair_cursor():
    c = Canvas(32, 32)
    outlined(c, lambda x, y: (14.5 <= x <= 17.5 and 3 <= y <= 29) or (14.5 <= y <= 17.5 and 3 <= x <= 29), (240, 80, 60))
    return c, (16, 16)


# The cursors by number: arrow, grab, dragging, drawing, masking, pointer tools.
CURSORS = [(155, arrow_cursor), (156, lambda: hand_cursor(False)), (157, lambda: hand_cursor(True)),
           (163, pen_cursor), (164, square_cursor), (165, crosshair_cursor)]


# The launcher's skin, at the sizes its drawing expects.
def noise(x, y, seed):
    n = (x * 374761393 + y * 668265263 + seed * 2246822519) & 0xFFFFFFFF
    n = ((n ^ (n >> 13)) * 1274126177) & 0xFFFFFFFF
    return (n >> 24) / 255.0


def texture(size, base, spread, seed):
    c = Canvas(size, size)
    for y in range(size):
        for x in range(size):
            # Wrapping waves keep the tiles seamless.
            wave = math.sin(2 * math.pi * x / size * 3) * math.cos(2 * math.pi * y / size * 2)
            f = 1 + spread * (0.6 * wave + 0.4 * (noise(x, y, seed) - 0.5))
            c.set(x, y, *[max(0, min(255, int(v * f))) for v in base])
    return c


def band_frame(c, top, w, h, fill, edge, light):
    for y in range(h):
        for x in range(w):
            d = min(x, y, w - 1 - x, h - 1 - y)
            if d == 0:
                col = edge
            elif d < 3:
                col = light
            else:
                t = y / float(h)
                col = tuple(int(v * (1.1 - 0.3 * t)) for v in fill)
            c.set(x, top + y, *[max(0, min(255, v)) for v in col])


def button_skin():
    c = Canvas(256, 256)
    band_frame(c, 0, 256, 128, (150, 104, 62), (30, 20, 12), (196, 150, 98))
    band_frame(c, 128, 256, 128, (96, 62, 36), (30, 20, 12), (70, 46, 28))
    return c


def frame_skin(size, fill, alpha):
    c = Canvas(size, size)
    for y in range(size):
        for x in range(size):
            d = min(x, y, size - 1 - x, size - 1 - y)
            if d == 0:
                c.set(x, y, 30, 20, 12)
            elif d < 4:
                c.set(x, y, 170, 130, 80)
            else:
                c.set(x, y, *fill, alpha)
    return c


def toggle_skin():
    c = Canvas(12, 24)
    for band in range(2):
        for y in range(12):
            for x in range(12):
                edge = x in (0, 11) or y in (0, 11)
                c.set(x, band * 12 + y, *((40, 28, 18) if edge else (236, 226, 204)))
        if band:
            for y in range(3, 9):
                for x in range(3, 9):
                    c.set(x, 12 + y, 20, 20, 20)
    return c


def progress_skin():
    c = Canvas(256, 32)
    for row, fill in ((0, (58, 42, 30)), (16, (216, 160, 64))):
        for y in range(16):
            for x in range(256):
                edge = y in (0, 15) or x in (0, 255)
                shade = 1.0 - 0.4 * abs(y - 7.5) / 7.5
                c.set(x, row + y, *((18, 15, 13) if edge else tuple(int(v * shade) for v in fill)))
    return c


def close_skin():
    c = Canvas(24, 48)
    for band, fill in ((0, (150, 60, 40)), (1, (100, 36, 24))):
        for y in range(24):
            for x in range(24):
                edge = x in (0, 23) or y in (0, 23)
                c.set(x, band * 24 + y, *((30, 20, 12) if edge else fill))
        for i in range(6, 18):
            for k in (-1, 0, 1):
                c.set(i + k, band * 24 + i, 255, 255, 255)
                c.set(23 - i + k, band * 24 + i, 255, 255, 255)
    return c


def check_skin(checked, enabled):
    c = Canvas(14, 14)
    ink = (20, 20, 20) if enabled else (140, 140, 140)
    for y in range(14):
        for x in range(14):
            edge = x in (0, 13) or y in (0, 13)
            c.set(x, y, *(ink if edge else ((244, 236, 220) if enabled else (200, 196, 188))))
    if checked:
        for i in range(4):
            c.set(3 + i, 6 + i, *ink)
            c.set(3 + i, 7 + i, *ink)
        for i in range(5):
            c.set(7 + i, 8 - i, *ink)
            c.set(7 + i, 9 - i, *ink)
    return c


def launcher_picture():
    """The picture beside the patch notes before a page is chosen: a die on a tabletop."""
    c = texture(315, (120, 84, 56), 0.3, 4)
    c.h = 300
    del c.px[315 * 300 * 4:]
    cx, cy, r = 157, 140, 100
    hexagon = [(cx + r * math.sin(math.pi / 3 * k), cy - r * math.cos(math.pi / 3 * k)) for k in range(6)]
    outlined(c, lambda x, y: polygon_inside(hexagon, x, y), (236, 226, 204))
    # The facets of the die's top face.
    for k in range(0, 6, 2):
        x0, y0 = hexagon[k]
        for t in range(301):
            c.set(int(x0 + (cx - x0) * t / 300), int(y0 + (cy + 20 - y0) * t / 300), 40, 28, 18)
    c.text("QUORVIK", 157 - 7 * 6 * 3 // 2, 262, 3, (236, 226, 204))
    return c


SKIN = [(198, lambda: texture(256, (196, 170, 128), 0.15, 1)), (199, lambda: texture(256, (84, 58, 40), 0.35, 2)),
        (200, button_skin), (201, toggle_skin), (202, lambda: frame_skin(75, (244, 236, 220), 255)),
        (203, lambda: frame_skin(76, (40, 28, 20), 150)), (204, launcher_picture), (205, progress_skin),
        (206, lambda: texture(128, (214, 196, 160), 0.1, 3)), (207, close_skin),
        (211, lambda: check_skin(True, True)), (212, lambda: check_skin(False, True)),
        (213, lambda: check_skin(True, False)), (214, lambda: check_skin(False, False))]


def main():
    out = sys.argv[1]
    folder = sys.argv[2] if len(sys.argv) > 2 else None
    pictures = [("BITMAP", 154, "loading.png", loading_picture(), b"")]
    # A cursor resource is its hot spot (x, y as 16-bit little-endian numbers) and its PNG.
    for number, make in CURSORS:
        canvas, (hx, hy) = make()
        pictures.append(("CURSOR", number, "cursor%d.png" % number, canvas, struct.pack("<HH", hx, hy)))
    for number, make in SKIN:
        pictures.append(("UI", number, "skin%d.png" % number, make(), b""))
    # Files made by other tools, embedded as they are: TYPE:NUMBER:PATH.
    embedded = []
    for arg in sys.argv[3:]:
        kind, number, path = arg.split(":", 2)
        with open(path, "rb") as f:
            embedded.append((kind, int(number), f.read()))
    lines = ["// Made by tools/resgen/make_resources.py at build time.",
             "#include \"resources/Resources.h\"", "", "namespace", "{"]
    table = []
    def embed(kind, number, data):
        symbol = "k%s%d" % (kind.capitalize(), number)
        lines.append("const unsigned char %s[] = {" % symbol)
        for i in range(0, len(data), 20):
            lines.append("    " + ", ".join(str(b) for b in data[i:i + 20]) + ",")
        lines.append("};")
        table.append('    {"%s", %d, %s, sizeof %s},' % (kind, number, symbol, symbol))

    for kind, number, name, canvas, header in pictures:
        picture = png(canvas.w, canvas.h, canvas.px)
        if folder:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(picture)
        embed(kind, number, header + picture)
    for kind, number, data in embedded:
        embed(kind, number, data)
    lines += ["} // namespace", "", "const SResource kResources[] = {"] + table + ["    {nullptr, 0, nullptr, 0},", "};", ""]
    with open(out, "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
