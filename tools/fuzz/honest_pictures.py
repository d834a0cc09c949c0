#!/usr/bin/env python3
"""Writes the honest pictures kept among the picture regressions, and beside each the pixels
ImageMagick shows for it.

Usage: honest_pictures.py [REGRESSIONS-FOLDER]   (default: tools/fuzz/regressions)
Run by hand where ImageMagick is installed; what it writes is committed. Each picture is one
that writers make and the library once misread or refused: JPEGs with stray bytes before a
marker (writers that pad segments leave them), run-length TGAs whose packets run across row
ends (as TGA 1.0 writers make them), TGAs with a colour map of 15-bit entries, 16-bit grey PNGs
and BMPs whose info header is a later version than the library reads (ImageMagick's default).
Its pixels go to shown/<name>.png as 8-bit RGBA, rows top first (ImageMagick reads them; this
writes the PNG): for a JPEG as decoded with the
fast integer transform and plain upsampling, as the program's library decodes it.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

CONVERT = "/usr/bin/convert"


def convert(*args):
    return subprocess.run([CONVERT, *args], check=True, capture_output=True).stdout


def png(width, height, rgba):
    """An 8-bit RGBA PNG of these pixels, rows top first."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    stride = width * 4
    rows = b"".join(b"\0" + rgba[y * stride:(y + 1) * stride] for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def pattern(x, y):
    """A picture with stretches of one colour, crossing rows, and changes between them."""
    if (x // 5 + y // 4) % 3 == 0:
        return (200, 120, 40, 255)
    return ((x * 7 + y * 3) & 255, (y * 11) & 255, ((x // 4) * 60) & 255, 255 if (x + y) % 3 else 128)


def few_colours(x, y):
    """The pattern in at most 64 colours, for a colour map."""
    r, g, b, a = pattern(x, y)
    return (r & 0xC0 | 0x18, g & 0xC0 | 0x30, b & 0xC0 | 0x08, 255)


def uniform(x, y):
    return (30, 90, 160, 255)


def runs(items):
    """Run-length packets over the whole pixel stream, across row ends."""
    out = bytearray()
    i, n = 0, len(items)
    while i < n:
        j = i
        while j + 1 < n and items[j + 1] == items[i] and j - i < 127:
            j += 1
        if j > i:
            out.append(0x80 | (j - i))
            out += items[i]
        else:
            while j + 1 < n and items[j + 1] != items[j] and j - i < 127:
                j += 1
            if j + 1 < n and j > i and items[j + 1] == items[j]:
                j -= 1
            out.append(j - i)
            for k in range(i, j + 1):
                out += items[k]
        i = j + 1
    return bytes(out)


def colour16(r, g, b):
    return struct.pack("<H", 0x8000 | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3))


def tga(kind, bits, width, height, draw, run_length):
    """kind: 'colour' (bits 16, 24 or 32), 'grey', or 'map' (bits: of the map's entries)."""
    pixels = [draw(x, y) for y in range(height) for x in range(width)]
    colour_map, map_type, map_length, depth, descriptor = b"", 0, 0, bits, 0x20
    if kind == "colour":
        image_type = 2
        if bits == 24:
            items = [bytes((b, g, r)) for r, g, b, a in pixels]
        elif bits == 32:
            items = [bytes((b, g, r, a)) for r, g, b, a in pixels]
            descriptor |= 8
        else:
            items = [colour16(r, g, b) for r, g, b, a in pixels]
    elif kind == "grey":
        image_type, depth = 3, 8
        items = [bytes(((r * 30 + g * 59 + b * 11) // 100,)) for r, g, b, a in pixels]
    else:
        image_type, depth, map_type = 1, 8, 1
        colours = sorted(set((r, g, b) for r, g, b, a in pixels))
        assert len(colours) <= 256
        index = {c: i for i, c in enumerate(colours)}
        items = [bytes((index[(r, g, b)],)) for r, g, b, a in pixels]
        map_length = len(colours)
        for r, g, b in colours:
            colour_map += colour16(r, g, b) if bits in (15, 16) else bytes((b, g, r))
    data = runs(items) if run_length else b"".join(items)
    header = struct.pack("<BBBHHBHHHHBB", 0, map_type, image_type + (8 if run_length else 0), 0, map_length,
                         bits if kind == "map" else 0, 0, 0, width, height, depth, descriptor)
    return header + colour_map + data


def jpeg_segments(data):
    """(offset, marker) of each segment up to the first scan."""
    at, segments = 2, []
    while True:
        marker = data[at + 1]
        segments.append((at, marker))
        if marker == 0xDA:
            return segments
        at += 2 + ((data[at + 2] << 8) | data[at + 3])


def jpeg_with_stray_bytes(work, before, stray):
    path = os.path.join(work, "made.jpg")
    convert("-seed", "7", "-size", "37x23", "plasma:fractal", "-quality", "85", path)
    data = open(path, "rb").read()
    at = next(offset for offset, marker in jpeg_segments(data) if marker == before)
    return data[:at] + stray + data[at:]


def made_by_imagemagick(work, name, *args):
    path = os.path.join(work, name)
    convert("-seed", "7", "-size", "37x23", "plasma:fractal", *args, path)
    return open(path, "rb").read()


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "regressions")
    shown = os.path.join(folder, "shown")
    os.makedirs(shown, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        pictures = {
            "jpeg-a-stray-byte-before-the-huffman-tables": jpeg_with_stray_bytes(work, 0xC4, b"\0"),
            "jpeg-stray-bytes-before-the-scan": jpeg_with_stray_bytes(work, 0xDA, b"\0\0"),
            "tga-runs-across-row-ends-of-24-bits": tga("colour", 24, 37, 23, pattern, True),
            "tga-runs-across-row-ends-of-32-bits": tga("colour", 32, 37, 23, pattern, True),
            "tga-runs-across-row-ends-of-16-bits": tga("colour", 16, 37, 23, pattern, True),
            "tga-runs-across-row-ends-of-grey": tga("grey", 8, 1, 200, pattern, True),
            "tga-runs-of-one-colour-of-16-bits": tga("colour", 16, 64, 64, uniform, True),
            "tga-runs-of-one-colour-of-24-bits": tga("colour", 24, 64, 64, uniform, True),
            "tga-runs-of-one-colour-of-32-bits": tga("colour", 32, 95, 40, uniform, True),
            "tga-colour-map-of-15-bits": tga("map", 15, 37, 23, few_colours, False),
            "tga-colour-map-of-15-bits-in-runs": tga("map", 15, 37, 23, few_colours, True),
            "png-grey-of-16-bits": made_by_imagemagick(work, "grey.png", "-colorspace", "gray", "-depth", "16",
                                                       "-define", "png:exclude-chunks=date,time"),
            "bmp-v5-header": made_by_imagemagick(work, "v5.bmp"),
            "bmp-v5-header-with-alpha": made_by_imagemagick(work, "v5a.bmp", "-alpha", "set", "-channel", "A",
                                                            "-fx", "0.3+0.5*i/w", "+channel"),
            "bmp-v5-header-of-16-colours": made_by_imagemagick(work, "v5c.bmp", "-colors", "16"),
            "bmp-v4-header": made_by_imagemagick(work, "v4.bmp", "-define", "bmp:format=bmp4"),
        }
        for name, data in pictures.items():
            path = os.path.join(folder, "picture-" + name)
            open(path, "wb").write(data)
            # ImageMagick reads by content only when given no hint: name the format.
            kind = name.split("-")[0]
            reading = ["-define", "jpeg:dct-method=ifast", "-define", "jpeg:fancy-upsampling=off"] if kind == "jpeg" else []
            size = convert(*reading, kind + ":" + path, "-format", "%w %h", "info:").split()
            rgba = convert(*reading, kind + ":" + path, "-auto-orient", "-depth", "8", "rgba:-")
            width, height = int(size[0]), int(size[1])
            assert len(rgba) == width * height * 4
            open(os.path.join(shown, "picture-" + name + ".png"), "wb").write(png(width, height, rgba))


if __name__ == "__main__":
    main()
