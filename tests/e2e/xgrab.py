"""Reads a window's picture from the X server (libX11 through ctypes) and writes it as a PNG:
screenshots of windows the program does not capture itself."""
import ctypes
import ctypes.util
import struct
import zlib


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class _Attributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("rest", ctypes.c_byte * 256)]


# Xlib's own handler of a protocol error ends the process: a window that goes away between its
# look-up and its picture (a launcher closing once it joined) would end the whole test without a
# word. Errors are noted here instead, and the picture is then None.
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_errors = []


@_ERROR_HANDLER
def _note_error(display, event):
    _errors.append(event)
    return 0


_x11 = None


def _library():
    global _x11
    if _x11 is None:
        x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XGetImage.restype = ctypes.POINTER(_XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_Attributes)]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XSetErrorHandler.restype = ctypes.c_void_p
        x.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
        x.XSetErrorHandler(_note_error)
        _x11 = x
    return _x11


def grab(window_id, display=None):
    """Width, height and RGB rows of a mapped window (24/32-bit visual) on the display (the
    process's own by default); None when the window is no longer there."""
    x = _library()
    display = x.XOpenDisplay(display.encode() if display else None)
    assert display, "no display"
    try:
        del _errors[:]
        attributes = _Attributes()
        if not x.XGetWindowAttributes(display, int(window_id), ctypes.byref(attributes)) or _errors:
            return None
        w, h = attributes.width, attributes.height
        picture = x.XGetImage(display, int(window_id), 0, 0, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not picture or _errors:
            return None
        image = picture.contents
        assert image.bits_per_pixel == 32
        raw = ctypes.string_at(image.data, image.bytes_per_line * h)
        rows = []
        for y in range(h):
            line = raw[y * image.bytes_per_line:y * image.bytes_per_line + w * 4]
            rgb = bytearray(w * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
            rows.append(bytes(rgb))
        return w, h, rows
    finally:
        x.XCloseDisplay(display)


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    data = b"".join(b"\0" + row for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(data)) + chunk(b"IEND", b""))
