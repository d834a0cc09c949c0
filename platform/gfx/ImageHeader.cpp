// Picture headers: the accepted formats recognised by content, their real sizes, and a
// lower bound on the bytes those sizes need, so that a tiny file cannot claim a huge picture.
#include "platform/gfx/ImageHeader.h"

#include "platform/gfx/BmpLayout.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/TgaLayout.h"

#include <algorithm>
#include <cstring>

namespace qv::gfx
{
namespace
{
// The most pixels one byte of each format's data can describe, from the best its coding
// can do: deflate expands a byte to at most 1032; a GIF code of at least 2 bits stands
// for at most 4096 pixels; every 8x8 JPEG block of the first scan takes at least one bit,
// and a block covers at most 32x32 pixels when its component is subsampled four times;
// files under these bounds are damaged or hostile. Plain BMP and TGA pixels must all be
// there, and TGA runs must cover the picture exactly. BMP runs may end rows and the picture
// early (what they leave shows as the palette's first colour), but a file that codes each row
// takes at least an end of line of 2 bytes for a row of at most the longest side.
constexpr uint64_t kPngExpansion = 1032;
constexpr uint64_t kBmpRunPixelsPerByte = kMaxImageSide / 2;
constexpr uint64_t kGifPixelsPerByte = 4096 * 4;
constexpr uint64_t kJpegPixelsPerByte = 32 * 32 * 8;

struct Bytes
{
    const uint8_t* p;
    size_t n;

    bool Has(size_t at, size_t length) const { return at <= n && length <= n - at; }
    uint32_t U8(size_t at) const { return p[at]; }
    uint32_t LE16(size_t at) const { return p[at] | (uint32_t(p[at + 1]) << 8); }
    uint32_t LE32(size_t at) const { return LE16(at) | (LE16(at + 2) << 16); }
    uint32_t BE16(size_t at) const { return (uint32_t(p[at]) << 8) | p[at + 1]; }
    uint32_t BE32(size_t at) const { return (BE16(at) << 16) | BE16(at + 2); }
    // Bytes present from an offset on.
    uint64_t From(uint64_t at) const { return at < n ? n - at : 0; }
};

std::string SizeText(int64_t width, int64_t height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

class Reader
{
public:
    Reader(ImageHeader& header, ImageFormat format) : m_header(header) { m_header.format = format; }

    bool Damaged(const std::string& why)
    {
        m_header.problem = std::string("a damaged ") + ImageFormatName(m_header.format) + " picture: " + why;
        return false;
    }
    bool BadHeader() { return Damaged("its header cannot be read"); }
    bool Refused(const std::string& why)
    {
        m_header.problem = why;
        return false;
    }

    // Every size a picture declares is checked against the cap.
    bool WithinCap(int64_t width, int64_t height)
    {
        if (width <= 0 || height <= 0)
            return Damaged("it declares a size of " + SizeText(width, height) + " pixels");
        if (ImageSizeAllowed(width, height))
            return true;
        m_header.problem = std::string("a ") + ImageFormatName(m_header.format) + " picture of " +
                           SizeText(width, height) + " pixels is over the limit of " +
                           std::to_string(kMaxImageSide) + " pixels on a side and " +
                           std::to_string(kMaxImagePixels) + " in all";
        return false;
    }

    // A span that the decoder is not given.
    void LeaveOut(uint64_t at, uint64_t length) { m_header.leftOut.push_back({at, length}); }

    // The size that is decoded; it passed the cap.
    bool Accept(int64_t width, int64_t height)
    {
        m_header.width = width;
        m_header.height = height;
        return true;
    }

    // True when the data bytes present can hold what the size needs.
    bool Holds(uint64_t present, uint64_t needed, int64_t width, int64_t height)
    {
        if (present >= needed)
            return true;
        return Damaged(std::to_string(present) + " bytes of picture data cannot hold " +
                       SizeText(width, height) + " pixels");
    }

private:
    ImageHeader& m_header;
};

uint64_t CeilDiv(uint64_t a, uint64_t b)
{
    return (a + b - 1) / b;
}

bool ReadPng(const Bytes& b, Reader& r)
{
    // IHDR comes first; IDAT holds the compressed rows.
    if (!b.Has(8, 8 + 13) || b.BE32(8) != 13 || std::memcmp(b.p + 12, "IHDR", 4) != 0)
        return r.BadHeader();
    int64_t width = b.BE32(16), height = b.BE32(20);
    uint32_t depth = b.U8(24), colour = b.U8(25);
    int channels = 0;
    bool depthOk = false;
    switch (colour)
    {
    case 0:
        channels = 1, depthOk = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        break;
    case 3:
        channels = 1, depthOk = depth == 1 || depth == 2 || depth == 4 || depth == 8;
        break;
    case 2:
    case 4:
    case 6:
        channels = colour == 2 ? 3 : colour == 4 ? 2 : 4, depthOk = depth == 8 || depth == 16;
        break;
    default:
        break;
    }
    if (!depthOk)
        return r.BadHeader();
    if (!r.WithinCap(width, height))
        return false;
    uint64_t compressed = 0;
    for (size_t at = 8; b.Has(at, 8);)
    {
        uint64_t length = b.BE32(at);
        if (std::memcmp(b.p + at + 4, "IDAT", 4) == 0)
            compressed += std::min<uint64_t>(length, b.From(at + 8));
        else if (std::memcmp(b.p + at + 4, "IEND", 4) == 0)
            break;
        if (length > b.n)
            break;
        at += 12 + static_cast<size_t>(length);
    }
    // Row bytes without the filter bytes: a lower bound for plain and interlaced rows alike.
    uint64_t raw = height * CeilDiv(width * channels * depth, 8);
    if (!r.Holds(compressed, CeilDiv(raw, kPngExpansion), width, height))
        return false;
    return r.Accept(width, height);
}

// The markers the library reads before a scan: frames, tables, restarts, the start, end and
// scan, applications and comments. It passes over any other as a stray byte.
bool JpegMarkerKnown(uint32_t marker)
{
    return marker == 0x01 || (marker >= 0xC0 && marker <= 0xDD) || (marker >= 0xE0 && marker <= 0xEF) ||
           marker == 0xFE;
}

bool ReadJpeg(const Bytes& b, Reader& r)
{
    // Segments up to the first scan (SOS): the frame header (SOFn) must come first. The
    // metadata segments among them (APPn but the JFIF and Adobe ones decoding reads, COM) are
    // left out: the library parses them, and reads outside its blocks on damaged ones. So is
    // what the library skips before a marker, as this walk does: stray bytes (writers that pad
    // segments leave them), and markers it does not know, after which it reads on as after a
    // stray byte. Segments of no length are refused.
    bool frameSeen = false;
    auto broken = [&] { return frameSeen ? r.Damaged("its segments before the first scan are broken") : r.BadHeader(); };
    size_t at = 2;
    while (b.Has(at, 1))
    {
        // The next marker the library reads: 0xFF, any fill bytes of 0xFF, then a code it knows
        // (0xFF 0x00 is a stray byte too).
        const size_t strayAt = at;
        size_t markerAt = at;
        uint32_t marker = 0;
        while (marker == 0 && b.Has(at, 1))
        {
            while (b.Has(at, 1) && b.U8(at) != 0xFF)
                ++at;
            markerAt = at;
            while (b.Has(at, 1) && b.U8(at) == 0xFF)
                ++at;
            if (b.Has(at, 1) && JpegMarkerKnown(b.U8(at)))
                marker = b.U8(at);
            if (b.Has(at, 1))
                ++at;
        }
        if (marker == 0)
            break;
        if (markerAt > strayAt)
            r.LeaveOut(strayAt, markerAt - strayAt);
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0xD9 || marker == 0xDA || !b.Has(at, 2))
            break; // an end or the first scan
        uint32_t length = b.BE16(at);
        if (length < 2)
            return broken();
        bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && !frameSeen)
        {
            if (length < 8 || !b.Has(at, 7))
                return r.BadHeader();
            int64_t height = b.BE16(at + 3), width = b.BE16(at + 5);
            if (!r.WithinCap(width, height) ||
                !r.Holds(b.n, CeilDiv(uint64_t(width) * height, kJpegPixelsPerByte), width, height))
                return false;
            r.Accept(width, height);
            frameSeen = true;
        }
        bool metadata = (marker >= 0xE1 && marker <= 0xEF && marker != 0xEE) || marker == 0xFE;
        if (metadata)
            r.LeaveOut(markerAt, std::min<uint64_t>(at + length, b.n) - markerAt);
        at += length;
    }
    return frameSeen || r.BadHeader();
}

// Skips data sub-blocks; returns the data bytes present.
uint64_t SkipSubBlocks(const Bytes& b, size_t& at)
{
    uint64_t data = 0;
    while (b.Has(at, 1))
    {
        size_t length = b.U8(at++);
        if (length == 0)
            break;
        data += std::min<uint64_t>(length, b.From(at));
        at += length;
    }
    return data;
}

size_t ColourTableBytes(uint32_t flags)
{
    return (flags & 0x80) ? size_t(3) << ((flags & 7) + 1) : 0;
}

bool ReadGif(const Bytes& b, Reader& r)
{
    if (!b.Has(6, 7))
        return r.BadHeader();
    // The logical screen and every frame are checked; the first frame is what is decoded.
    int64_t screenWidth = b.LE16(6), screenHeight = b.LE16(8);
    if (!ImageSizeAllowed(screenWidth, screenHeight))
        return r.WithinCap(screenWidth, screenHeight); // says why
    size_t at = 13 + ColourTableBytes(b.U8(10));
    bool first = true;
    while (b.Has(at, 1))
    {
        uint32_t block = b.U8(at++);
        if (block == 0x3B)
            break;
        if (block == 0x21)
        {
            ++at; // the extension's label
            SkipSubBlocks(b, at);
            continue;
        }
        if (block != 0x2C || !b.Has(at, 9))
            break;
        int64_t width = b.LE16(at + 4), height = b.LE16(at + 6);
        at += 9 + ColourTableBytes(b.U8(at + 8));
        // Pixels have at most 8 bits; the library's code table overflows for code sizes of
        // 12 bits and more.
        uint32_t codeSize = b.Has(at, 1) ? b.U8(at) : 0;
        ++at;
        uint64_t data = SkipSubBlocks(b, at);
        if (codeSize > 8)
            return r.Damaged("an LZW code size of " + std::to_string(codeSize) + ", over 8");
        if (!r.WithinCap(width, height))
            return false;
        if (first && !r.Holds(data, CeilDiv(uint64_t(width) * height, kGifPixelsPerByte), width, height))
            return false;
        if (first)
            r.Accept(width, height);
        first = false;
    }
    if (first)
        return r.Damaged("it holds no picture");
    return true;
}

bool ReadBmp(const Bytes& b, Reader& r, PictureAlpha& alpha)
{
    if (!b.Has(14, 4))
        return r.BadHeader();
    const uint32_t infoSize = b.LE32(14);
    // The info header, up to its alpha mask when it has one.
    if (!(infoSize == 12 && b.Has(14, 12)) &&
        !(infoSize >= 40 && b.Has(14, std::min<uint32_t>(infoSize, 56))))
        return r.BadHeader();
    const BmpLayout layout = BmpLayout::Read(b.p);
    const int64_t width = layout.width, height = static_cast<int64_t>(layout.Rows());
    const uint32_t bits = layout.bits, compression = layout.compression;
    bool bitsOk = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    // Plain and bit-field pixels, and runs of 8-bit (1) or 4-bit (2) indices.
    if (!bitsOk || compression > 3 || (compression == 1 && bits != 8) || (compression == 2 && bits != 4))
        return r.BadHeader();
    if (!r.WithinCap(width, height))
        return false;
    if (bits == 32)
    {
        const bool declared = layout.BitFields() && layout.alphaMask != 0;
        alpha = declared                                        ? PictureAlpha::AsDecoded
                : infoSize == kBmpInfoBytes && compression == 0 ? PictureAlpha::FourthBytesUnlessAllZero
                                                                : PictureAlpha::None;
    }
    if (layout.RunLength())
    {
        // The library is given the runs as plain pixels (its reader of runs fails even on the files
        // its own writer makes): the palette must be there, and the runs after the info header.
        if (layout.pixelsAt < 14 + uint64_t(infoSize) || layout.pixelsAt > b.n ||
            !b.Has(14 + uint64_t(infoSize), uint64_t(layout.colours) * 4))
            return r.BadHeader();
        if (!r.Holds(b.From(layout.pixelsAt), CeilDiv(uint64_t(width) * height, kBmpRunPixelsPerByte), width,
                     height))
            return false;
        return r.Accept(width, height);
    }
    // The library reads only the 40 bytes of the first Windows header: one of the versions that
    // extend it is given to it as that one, and its pixels must follow it.
    if (BmpInfoExtendsTheFirst(infoSize) && layout.pixelsAt < 14 + uint64_t(infoSize))
        return r.BadHeader();
    uint64_t present = b.From(layout.pixelsAt);
    uint64_t needed = uint64_t(height) * ((uint64_t(width) * bits + 31) / 32 * 4);
    if (!r.Holds(present, needed, width, height))
        return false;
    return r.Accept(width, height);
}

// TGA has no signature. A TGA is recognised by a header whose fields all hold values the
// format defines and that agree with each other: image type 1, 2, 3 (plain) or 9, 10, 11
// (run-length); a colour map exactly for the mapped types (1, 9), of 8-bit indices into at
// most 256 entries of 15, 16, 24 or 32 bits; otherwise colour map type 0 and its five bytes
// zero; 8-bit grey, or 15, 16, 24 or 32-bit colour; no interleaving bits. Tried after every
// format that has a signature.
bool LooksLikeTga(const Bytes& b)
{
    if (!b.Has(0, 18))
        return false;
    uint32_t mapType = b.U8(1), type = b.U8(2), depth = b.U8(16), descriptor = b.U8(17);
    uint32_t kind = type & 7;
    if ((type != kind && type != kind + 8) || kind < 1 || kind > 3 || (descriptor & 0xC0))
        return false;
    if (kind == 1)
    {
        uint32_t first = b.LE16(3), length = b.LE16(5), entry = b.U8(7);
        return mapType == 1 && depth == 8 && length > 0 && first + length <= 256 &&
               (entry == 15 || entry == 16 || entry == 24 || entry == 32);
    }
    if (mapType != 0 || (b.U8(3) | b.U8(4) | b.U8(5) | b.U8(6) | b.U8(7)) != 0)
        return false;
    if (kind == 2)
        return depth == 15 || depth == 16 || depth == 24 || depth == 32;
    return depth == 8;
}

bool ReadTga(const Bytes& b, Reader& r, PictureAlpha& alpha)
{
    const TgaLayout layout = TgaLayout::Read(b.p);
    if (!r.WithinCap(layout.width, layout.height))
        return false;
    // Colour pixels of 16 bits whose descriptor counts attribute bits: the top one is alpha.
    if ((layout.type & 7) == 2 && b.U8(16) == 16 && (b.U8(17) & 0x0F) != 0)
        alpha = PictureAlpha::TopBitUnlessNoneSet;
    uint64_t end = layout.pixelsAt + layout.PlainBytes();
    if (layout.RunLength())
    {
        // The library is given the runs as plain pixels, with a footer of its own (its reader of
        // runs reads outside its buffer on runs that cross rows, as honest writers make them).
        std::string why;
        end = WalkTgaRuns(b.p, b.n, layout, why);
        if (end == 0)
            return r.Damaged(why);
    }
    else
    {
        if (!r.Holds(b.From(layout.pixelsAt), layout.PlainBytes(), layout.width, layout.height))
            return false;
        // The library reads what a footer at the end of the bytes it is given points to, from
        // wherever it points: it is given the bytes up to the end of the pixels only, and those
        // must not end as a footer does.
        if (EndsAsTgaFooter(b.p + end))
            return r.Damaged("its pixels end as a footer does");
    }
    if (end < b.n)
        r.LeaveOut(end, b.n - end);
    return r.Accept(layout.width, layout.height);
}

// Formats that are recognised only to name them in a refusal.
const char* OtherFormat(const Bytes& b)
{
    static const struct
    {
        const char* name;
        const char* signature;
        size_t length;
    } kOthers[] = {
        {"PSD", "8BPS", 4},
        {"TIFF", "II*\0", 4},
        {"TIFF", "MM\0*", 4},
        {"JPEG 2000", "\0\0\0\x0CjP  ", 8},
        {"JPEG 2000", "\xFF\x4F\xFF\x51", 4},
        {"DDS", "DDS ", 4},
        {"OpenEXR", "\x76\x2F\x31\x01", 4},
        {"HDR", "#?RADIANCE", 10},
        {"XPM", "/* XPM */", 9},
        {"PCX", "\x0A\x05", 2},
    };
    for (const auto& other : kOthers)
        if (b.Has(0, other.length) && std::memcmp(b.p, other.signature, other.length) == 0)
            return other.name;
    // Icons and cursors: reserved 0, type 1 or 2, at least one picture.
    if (b.Has(0, 6) && b.LE16(0) == 0 && (b.LE16(2) == 1 || b.LE16(2) == 2) && b.LE16(4) != 0)
        return b.LE16(2) == 1 ? "ICO" : "CUR";
    return nullptr;
}

bool Starts(const Bytes& b, const char* signature, size_t length)
{
    return b.Has(0, length) && std::memcmp(b.p, signature, length) == 0;
}
} // namespace

const char* ImageFormatName(ImageFormat format)
{
    switch (format)
    {
    case ImageFormat::Png:
        return "PNG";
    case ImageFormat::Jpeg:
        return "JPEG";
    case ImageFormat::Gif:
        return "GIF";
    case ImageFormat::Bmp:
        return "BMP";
    case ImageFormat::Tga:
        return "TGA";
    case ImageFormat::Unknown:
        break;
    }
    return "unknown";
}

ImageHeader ReadImageHeader(const void* data, size_t size)
{
    ImageHeader header;
    Bytes b{static_cast<const uint8_t*>(data), data ? size : 0};
    if (Starts(b, "\x89PNG\r\n\x1a\n", 8))
    {
        Reader r(header, ImageFormat::Png);
        ReadPng(b, r);
    }
    else if (Starts(b, "\xFF\xD8\xFF", 3))
    {
        Reader r(header, ImageFormat::Jpeg);
        ReadJpeg(b, r);
    }
    else if (Starts(b, "GIF87a", 6) || Starts(b, "GIF89a", 6))
    {
        Reader r(header, ImageFormat::Gif);
        ReadGif(b, r);
    }
    else if (Starts(b, "BM", 2))
    {
        Reader r(header, ImageFormat::Bmp);
        ReadBmp(b, r, header.alpha);
    }
    else if (LooksLikeTga(b))
    {
        Reader r(header, ImageFormat::Tga);
        ReadTga(b, r, header.alpha);
    }
    else if (const char* other = OtherFormat(b))
        header.problem = std::string(other) + " pictures are not read, only PNG, JPEG, GIF, BMP and TGA";
    else
        header.problem = "not a PNG, JPEG, GIF, BMP or TGA picture";
    return header;
}
} // namespace qv::gfx
