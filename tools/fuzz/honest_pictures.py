#!/usr/bin/env python3
"""Writes the honest pictures kept among the picture regressions, and beside each the pixels
ImageMagick shows for it.

Usage: honest_pictures.py [REGRESSIONS-FOLDER]   (default: tools/fuzz/regressions)
Run by hand where ImageMagick is installed; what it writes is committed. Each picture is one
that writers make and the library once misread or refused: JPEGs with stray bytes before a
marker (writers that pad segments leave them), run-length TGAs whose packets run across row
ends (as TGA 1.0 writers make them), TGAs with a colour map of 15-bit entries, 16-bit grey PNGs
and BMPs whose info header is a later version than the library reads (ImageMagick's default);
run-length BMPs (ImageMagick's default for 17 to 256 colours, and runs that move, end early or go
past a row's end), 32-bit BMPs whose fourth bytes are not declared as alpha, and 16-bit TGAs whose
top bit the header counts as alpha.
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
    # ImageMagick warns, and fails, where runs end before the picture does, and shows it all the same.
    done = subprocess.run([CONVERT, *args], capture_output=True)
    if done.returncode != 0 and not done.stdout:
        raise subprocess.CalledProcessError(done.returncode, done.args, done.stdout, done.stderr)
    return done.stdout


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


def tga(kind, bits, width, height, draw, run_length, descriptor=0x20):
    """kind: 'colour' (bits 16, 24 or 32), 'grey', 'map' (bits: of the map's entries), or
    'top bit' (16 bits whose top bit is set where alpha is 128 or more; the descriptor says
    whether it counts an attribute bit). The descriptor's 0x20: rows top first."""
    rows = range(height) if descriptor & 0x20 else reversed(range(height))
    pixels = [draw(x, y) for y in rows for x in range(width)]
    colour_map, map_type, map_length, depth = b"", 0, 0, bits
    if kind == "top bit":
        image_type = 2
        items = [struct.pack("<H", struct.unpack("<H", colour16(r, g, b))[0] & (0xFFFF if a >= 128 else 0x7FFF))
                 for r, g, b, a in pixels]
    elif kind == "colour":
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


def bmp_headers(info_size, width, height, bits, compression, colours, alpha_mask, pixel_bytes):
    """The file header and an info header of info_size bytes (40, or 52 to 124 with colour masks,
    from 56 an alpha mask); the first header's bit fields follow it as three masks."""
    info = struct.pack("<IiiHHIIiiII", info_size, width, height, 1, bits, compression, pixel_bytes, 2835, 2835,
                       len(colours), 0)
    info += struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, alpha_mask) + b"BGRs"
    info = info[:52 if info_size == 40 and compression == 3 else info_size].ljust(info_size, b"\0")
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in colours)
    at = 14 + len(info) + len(palette)
    return b"BM" + struct.pack("<IHHI", at + pixel_bytes, 0, 0, at) + info + palette


def bmp32(info_size, compression, alpha_mask, width, height, draw):
    """32 bits a pixel, rows bottom first, the fourth byte draw's alpha."""
    rows = b"".join(struct.pack("<BBBB", b, g, r, a) for y in reversed(range(height)) for x in range(width)
                    for r, g, b, a in (draw(x, y),))
    return bmp_headers(info_size, width, height, 32, compression, [], alpha_mask, len(rows)) + rows


def bmp_runs(bits, width, height, draw):
    """Runs of 4 or 8-bit indices as plain writers make them: each row in runs and literals, an end
    of line after it, an end of the picture after the last."""
    colours = sorted(set(draw(x, y)[:3] for y in range(height) for x in range(width)))
    index = {c: i for i, c in enumerate(colours)}
    out = bytearray()
    for y in reversed(range(height)):
        row = [index[draw(x, y)[:3]] for x in range(width)]
        i = 0
        while i < width:
            same = 1
            while i + same < width and same < 255 and row[i + same] == row[i]:
                same += 1
            differing = 1
            while i + differing < width and differing < 254 and (
                    i + differing + 1 >= width or row[i + differing] != row[i + differing + 1]):
                differing += 1
            if same > 1 or differing < 3:
                count = same if same > 1 else 1
                out += bytes((count, row[i] if bits == 8 else row[i] * 17))
                i += count
                continue
            literal = bytes(row[i:i + differing]) if bits == 8 else bytes(
                (row[k] << 4) | (row[k + 1] if k + 1 < i + differing else 0) for k in range(i, i + differing, 2))
            out += bytes((0, differing)) + literal + b"\0" * (len(literal) % 2)
            i += differing
        out += b"\0\1" if y == 0 else b"\0\0"
    return bmp_headers(40, width, height, bits, 1 if bits == 8 else 2, colours, 0, len(out)) + bytes(out)


def bmp_codes(width, height, codes):
    """Runs of 8-bit indices given as codes, over a palette of red (what no run gives), lime,
    blue, yellow and cyan."""
    colours = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255)]
    return bmp_headers(40, width, height, 8, 1, colours, 0, len(codes)) + bytes(codes)


def sixteen(x, y):
    """The pattern in at most 16 colours."""
    return ((x + y) % 4 * 80, y % 2 * 200, 7 if x % 7 < 3 else 200, 255)


def token(x, y):
    """The pattern as a token: a disc shown in a field that is not."""
    r, g, b, a = pattern(x, y)
    return (r, g, b, a if (x - 18) ** 2 + (y - 11) ** 2 < 80 else 0)


def no_alpha(x, y):
    return pattern(x, y)[:3] + (0,)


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
            # ImageMagick codes runs of 17 to 256 colours, each row's padding too.
            "bmp-runs-of-8-bits": made_by_imagemagick(work, "rle8.bmp", "-colors", "64"),
            "bmp-runs-of-8-bits-of-the-first-header": made_by_imagemagick(work, "rle8v3.bmp", "-colors", "200",
                                                                          "-define", "bmp:format=bmp3"),
            "bmp-runs-of-4-bits": bmp_runs(4, 37, 23, sixteen),
            "bmp-runs-of-8-bits-of-one-colour": bmp_runs(8, 64, 64, uniform),
            # A move right and up, a literal, an end of line and the end before the picture's:
            # what no run gives shows as the first colour.
            "bmp-runs-that-move-and-end-early": bmp_codes(8, 4, [3, 1, 0, 2, 2, 1, 0, 3, 2, 3, 4, 0, 0, 0, 2, 3,
                                                                 0, 1]),
            # A run and a literal past a row's end go on into the next row; an end of line then
            # goes back to that row's start.
            "bmp-runs-past-a-rows-end": bmp_codes(8, 5, [12, 3, 0, 0, 2, 4, 0, 0, 6, 3, 0, 5, 1, 2, 1, 2, 1, 0, 0,
                                                         0, 1, 4, 0, 1]),
            # 32 bits a pixel: the fourth bytes are alpha only where the header declares an alpha
            # mask, or under the first header (which cannot) unless they are all 0.
            "bmp-32-bits-fourth-bytes-zero": bmp32(40, 0, 0, 37, 23, no_alpha),
            "bmp-32-bits-in-bit-fields-fourth-bytes-zero": bmp32(40, 3, 0, 37, 23, no_alpha),
            "bmp-32-bits-fourth-bytes-of-alpha": bmp32(40, 0, 0, 37, 23, token),
            "bmp-v5-header-32-bits-without-an-alpha-mask": bmp32(124, 3, 0, 37, 23, token),
            "bmp-v5-header-alpha-mask-no-pixel-shows": bmp32(124, 3, 0xFF000000, 37, 23, no_alpha),
            # 16 bits a pixel whose top bit the descriptor counts as alpha, or does not.
            "tga-alpha-bit-of-16-bits": tga("top bit", 16, 37, 23, token, False, 0x01),
            "tga-alpha-bit-of-16-bits-in-runs": tga("top bit", 16, 37, 23, token, True, 0x21),
            "tga-top-bit-not-counted-of-16-bits": tga("top bit", 16, 37, 23, token, False, 0x20),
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
