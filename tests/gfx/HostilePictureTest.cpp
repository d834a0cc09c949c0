// Pictures from strangers: every accepted format decodes, every other format and every
// hostile header is refused with a reason before anything is decoded, and truncated files
// of the accepted formats never crash.
#include "platform/gfx/Image.h"
#include "platform/gfx/ImageHeader.h"
#include "platform/gfx/TgaAlphaBitPixels.h"
#include "platform/gfx/TgaPlainPixels.h"
#include "tests/gfx/TestPictures.h"
#include "tests/support/TestSupport.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

using namespace qv::gfx;

namespace
{
Image Checkers(int width, int height)
{
    return qvtest::MakePicture(width, height,
                               [](int x, int y)
                               { return qvtest::Argb(255, (x / 8 + y / 8) % 2 ? 200 : 40, y * 11, x * 7); });
}

// A picture written by the library itself in one format (bits 8 are palette pictures).
std::string Written(FREE_IMAGE_FORMAT format, int bits, int flags, const Image& image)
{
    FIBITMAP* full = FreeImage_Allocate(image.width, image.height, 32, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK,
                                        FI_RGBA_BLUE_MASK);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(FreeImage_GetScanLine(full, image.height - 1 - y), image.Row(y),
                    static_cast<size_t>(image.width) * 4);
    FIBITMAP* rgb = FreeImage_ConvertTo24Bits(full);
    FIBITMAP* out = bits == 32 ? full : bits == 24 ? rgb : FreeImage_ColorQuantize(rgb, FIQ_WUQUANT);
    FIMEMORY* memory = FreeImage_OpenMemory();
    std::string bytes;
    if (FreeImage_SaveToMemory(format, out, memory, flags))
    {
        BYTE* data = nullptr;
        DWORD length = 0;
        FreeImage_AcquireMemory(memory, &data, &length);
        bytes.assign(reinterpret_cast<const char*>(data), length);
    }
    FreeImage_CloseMemory(memory);
    if (out != full && out != rgb)
        FreeImage_Unload(out);
    FreeImage_Unload(rgb);
    FreeImage_Unload(full);
    return bytes;
}

struct Sample
{
    const char* name;
    FREE_IMAGE_FORMAT format;
    int bits, flags;
    bool lossless;
};
const Sample kSamples[] = {
    {"PNG", FIF_PNG, 32, 0, true},
    {"JPEG", FIF_JPEG, 24, 0, false},
    {"GIF", FIF_GIF, 8, 0, false},
    {"BMP", FIF_BMP, 24, 0, true},
    {"BMP run-length", FIF_BMP, 8, BMP_SAVE_RLE, false},
    {"TGA palette run-length", FIF_TARGA, 8, TARGA_SAVE_RLE, false},
    {"TGA", FIF_TARGA, 32, 0, true},
    {"TGA run-length", FIF_TARGA, 24, TARGA_SAVE_RLE, false},
};

void Put16LE(std::string& s, uint32_t v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32LE(std::string& s, uint32_t v)
{
    Put16LE(s, v & 0xFFFF);
    Put16LE(s, v >> 16);
}
void Put16BE(std::string& s, uint32_t v)
{
    s += static_cast<char>((v >> 8) & 0xFF);
    s += static_cast<char>(v & 0xFF);
}
void Put32BE(std::string& s, uint32_t v)
{
    Put16BE(s, v >> 16);
    Put16BE(s, v & 0xFFFF);
}

// A GIF with its screen size and one frame of its own size, carrying a few LZW bytes.
std::string Gif(uint32_t screenWidth, uint32_t screenHeight, uint32_t frameWidth, uint32_t frameHeight)
{
    std::string gif = "GIF89a";
    Put16LE(gif, screenWidth);
    Put16LE(gif, screenHeight);
    gif += std::string("\x80\x00\x00", 3);
    gif += std::string("\x00\x00\x00\xFF\xFF\xFF", 6); // two colours
    gif += '\x2C';
    Put32LE(gif, 0);
    Put16LE(gif, frameWidth);
    Put16LE(gif, frameHeight);
    gif += std::string("\x00\x02\x02\x4C\x01\x00\x3B", 7);
    return gif;
}

std::string Png(uint32_t width, uint32_t height, size_t idatBytes)
{
    std::string png("\x89PNG\r\n\x1a\n", 8);
    Put32BE(png, 13);
    png += "IHDR";
    Put32BE(png, width);
    Put32BE(png, height);
    png += std::string("\x08\x06\x00\x00\x00", 5);
    Put32BE(png, 0); // the CRC is never reached
    Put32BE(png, static_cast<uint32_t>(idatBytes));
    png += "IDAT" + std::string(idatBytes, '\x78') + "CRC!";
    Put32BE(png, 0);
    png += "IEND";
    Put32BE(png, 0xAE426082);
    return png;
}

std::string Jpeg(uint32_t width, uint32_t height, size_t scanBytes)
{
    std::string jpeg("\xFF\xD8\xFF\xE0", 4);
    Put16BE(jpeg, 16);
    jpeg += std::string("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14);
    jpeg += std::string("\xFF\xC0", 2);
    Put16BE(jpeg, 11);
    jpeg += '\x08';
    Put16BE(jpeg, height);
    Put16BE(jpeg, width);
    jpeg += std::string("\x01\x01\x11\x00", 4);
    jpeg += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10) + std::string(scanBytes, '\x55');
    return jpeg + std::string("\xFF\xD9", 2);
}

std::string Bmp(int32_t width, int32_t height, uint32_t bits, uint32_t compression, size_t dataBytes)
{
    std::string bmp = "BM";
    Put32LE(bmp, static_cast<uint32_t>(54 + dataBytes));
    Put32LE(bmp, 0);
    Put32LE(bmp, 54 + (bits <= 8 ? 4u << bits : 0u));
    Put32LE(bmp, 40);
    Put32LE(bmp, static_cast<uint32_t>(width));
    Put32LE(bmp, static_cast<uint32_t>(height));
    Put16LE(bmp, 1);
    Put16LE(bmp, bits);
    Put32LE(bmp, compression);
    bmp += std::string(20, '\0');
    if (bits <= 8)
        bmp += std::string(4u << bits, '\x40');
    return bmp + std::string(dataBytes, '\x11');
}

std::string Tga(uint32_t type, uint32_t width, uint32_t height, uint32_t depth, size_t dataBytes)
{
    std::string tga(3, '\0');
    tga[2] = static_cast<char>(type);
    tga += std::string(9, '\0');
    Put16LE(tga, width);
    Put16LE(tga, height);
    tga += static_cast<char>(depth);
    tga += '\x20';
    return tga + std::string(dataBytes, '\x7F');
}

// An input the picture fuzz target once found the library misreading.
std::string Regression(const std::string& name)
{
    return qvtest::ReadFile(qvtest::SourceDir() + "tools/fuzz/regressions/picture-" + name);
}

// A JPEG segment: marker and payload.
std::string Segment(uint8_t marker, const std::string& payload)
{
    std::string segment{'\xFF', static_cast<char>(marker)};
    Put16BE(segment, static_cast<uint32_t>(payload.size() + 2));
    return segment + payload;
}

// A Photoshop picture: a valid header whose sections are cut off.
std::string Psd()
{
    std::string psd = "8BPS";
    Put16BE(psd, 1);
    psd += std::string(6, '\0');
    Put16BE(psd, 3);
    Put32BE(psd, 64);
    Put32BE(psd, 64);
    Put16BE(psd, 8);
    Put16BE(psd, 3);
    Put32BE(psd, 0);
    Put32BE(psd, 0);
    Put32BE(psd, 0xFFFFFFF0); // a layer section far longer than the file
    return psd + std::string(40, '\xFF');
}

// An icon directory of one 64x48 entry whose picture is cut off after 9 bytes: 31 bytes.
std::string Ico()
{
    std::string ico("\x00\x00\x01\x00\x01\x00", 6);
    ico += std::string("\x40\x30\x00\x00", 4);
    Put16LE(ico, 1);
    Put16LE(ico, 32);
    Put32LE(ico, 64 * 48 * 4 + 40);
    Put32LE(ico, 22);
    Put32LE(ico, 40);
    Put32LE(ico, 64);
    ico += '\0';
    return ico;
}

// What a picture made here must show: its bytes beside its pixels.
struct Made
{
    std::string bytes;
    Image shows;
};

// A colour as a 15 or 16-bit TGA or BMP holds it: 5 bits a channel, shown as the nearest of 32
// steps below it.
uint32_t Argb15(uint32_t argb)
{
    auto channel = [&](int shift) { return int((argb >> shift) & 0xF8) / 8 * 255 / 31; };
    return qvtest::Argb(255, channel(16), channel(8), channel(0));
}
uint32_t Packed15(uint32_t argb)
{
    return 0x8000 | (((argb >> 19) & 0x1F) << 10) | (((argb >> 11) & 0x1F) << 5) | ((argb >> 3) & 0x1F);
}

// Run-length packets over the whole pixel stream, running across row ends as TGA 1.0 writers'
// do: a run where a pixel repeats, else raw pixels up to the next repeat.
std::string TgaPackets(const std::vector<std::string>& pixels)
{
    std::string out;
    for (size_t i = 0; i < pixels.size();)
    {
        size_t same = 1;
        while (i + same < pixels.size() && same < 128 && pixels[i + same] == pixels[i])
            ++same;
        if (same > 1)
        {
            out += static_cast<char>(0x80 | (same - 1));
            out += pixels[i];
            i += same;
            continue;
        }
        size_t raw = 1;
        while (i + raw < pixels.size() && raw < 128 &&
               (i + raw + 1 >= pixels.size() || pixels[i + raw] != pixels[i + raw + 1]))
            ++raw;
        out += static_cast<char>(raw - 1);
        for (size_t k = i; k < i + raw; ++k)
            out += pixels[k];
        i += raw;
    }
    return out;
}

enum class TgaKind
{
    Colour, // bits: 15, 16, 24 or 32
    Grey,   // the red channel as the grey
    Mapped, // bits: of the colour map's entries, 15, 16 or 24
    // 16 bits whose top bit is set where alpha is 128 or more, the header counting it as an
    // attribute bit (shown as alpha) or not (shown opaque).
    AlphaBit,
    TopBitNotCounted,
};

// A TGA of the picture argb draws, rows top first, in runs or plain.
Made MadeTga(TgaKind kind, int bits, int width, int height, bool runs,
             const std::function<uint32_t(int, int)>& argb)
{
    Made made;
    made.shows = qvtest::MakePicture(width, height, argb);
    std::vector<std::string> pixels;
    std::vector<uint32_t> colours;
    std::string colourMap;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const uint32_t c = argb(x, y);
            std::string pixel;
            uint32_t shown = c | 0xFF000000u;
            if (kind == TgaKind::Mapped)
            {
                auto found = std::find(colours.begin(), colours.end(), c);
                if (found == colours.end())
                {
                    colours.push_back(c);
                    if (bits == 24)
                        colourMap += std::string{char(c), char(c >> 8), char(c >> 16)};
                    else
                        Put16LE(colourMap, Packed15(c));
                }
                pixel += static_cast<char>(std::find(colours.begin(), colours.end(), c) - colours.begin());
                shown = bits == 24 ? shown : Argb15(c);
            }
            else if (kind == TgaKind::Grey)
            {
                pixel += static_cast<char>(c >> 16);
                shown = qvtest::Argb(255, c >> 16, c >> 16, c >> 16);
            }
            else if (kind == TgaKind::AlphaBit || kind == TgaKind::TopBitNotCounted)
            {
                const bool set = (c >> 24) >= 128;
                Put16LE(pixel, Packed15(c) & (set ? 0xFFFF : 0x7FFF));
                shown = Argb15(c) & (kind == TgaKind::TopBitNotCounted || set ? 0xFFFFFFFF : 0x00FFFFFF);
            }
            else if (bits == 15 || bits == 16)
            {
                Put16LE(pixel, Packed15(c));
                shown = Argb15(c);
            }
            else
            {
                pixel = std::string{char(c), char(c >> 8), char(c >> 16)};
                if (bits == 32)
                {
                    pixel += static_cast<char>(c >> 24);
                    shown = c;
                }
            }
            pixels.push_back(pixel);
            std::memcpy(made.shows.Row(y) + static_cast<size_t>(x) * 4, &shown, 4);
        }
    const int type = kind == TgaKind::Mapped ? 1 : kind == TgaKind::Grey ? 3 : 2;
    std::string& tga = made.bytes;
    tga += '\0';
    tga += static_cast<char>(kind == TgaKind::Mapped ? 1 : 0);
    tga += static_cast<char>(type + (runs ? 8 : 0));
    Put16LE(tga, 0);
    Put16LE(tga, static_cast<uint32_t>(colours.size()));
    tga += static_cast<char>(kind == TgaKind::Mapped ? bits : 0);
    Put32LE(tga, 0);
    Put16LE(tga, width);
    Put16LE(tga, height);
    const bool colour = kind != TgaKind::Mapped && kind != TgaKind::Grey;
    tga += static_cast<char>(colour ? bits : 8);
    const int attributeBits = kind == TgaKind::Colour && bits == 32 ? 8 : kind == TgaKind::AlphaBit ? 1 : 0;
    tga += static_cast<char>(0x20 | attributeBits); // rows top first
    tga += colourMap;
    if (runs)
        tga += TgaPackets(pixels);
    else
        for (const std::string& pixel : pixels)
            tga += pixel;
    return made;
}

// A BMP whose info header has infoSize bytes (52, 56, 108 or 124 extend the first 40): 24 bits
// a pixel, 32 with colour masks and alpha, or 1, 4 or 8 with a palette; rows bottom first.
Made MadeBmp(uint32_t infoSize, int bits, int width, int height,
             const std::function<uint32_t(int, int)>& argb)
{
    Made made;
    made.shows = qvtest::MakePicture(width, height, argb);
    std::vector<uint32_t> palette;
    if (bits <= 8)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (std::find(palette.begin(), palette.end(), argb(x, y)) == palette.end())
                    palette.push_back(argb(x, y));
    const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    std::string rows;
    for (int y = height - 1; y >= 0; --y)
    {
        std::string row(stride, '\0');
        for (int x = 0; x < width; ++x)
        {
            const uint32_t c = argb(x, y);
            if (bits == 24 || bits == 32)
            {
                const size_t at = static_cast<size_t>(x) * (bits / 8);
                row[at] = char(c), row[at + 1] = char(c >> 8), row[at + 2] = char(c >> 16);
                if (bits == 32)
                    row[at + 3] = char(c >> 24);
                continue;
            }
            const uint32_t index =
                static_cast<uint32_t>(std::find(palette.begin(), palette.end(), c) - palette.begin());
            const size_t bit = static_cast<size_t>(x) * bits;
            row[bit / 8] = static_cast<char>(row[bit / 8] | (index << (8 - bits - bit % 8)));
        }
        rows += row;
    }
    if (bits != 32)
        for (uint8_t* pixel = made.shows.bgra.data() + 3;
             pixel < made.shows.bgra.data() + made.shows.bgra.size(); pixel += 4)
            *pixel = 255;
    std::string info;
    Put32LE(info, infoSize);
    Put32LE(info, static_cast<uint32_t>(width));
    Put32LE(info, static_cast<uint32_t>(height));
    Put16LE(info, 1);
    Put16LE(info, bits);
    Put32LE(info, bits == 32 ? 3 : 0);
    Put32LE(info, static_cast<uint32_t>(rows.size()));
    Put32LE(info, 2835);
    Put32LE(info, 2835);
    Put32LE(info, static_cast<uint32_t>(palette.size()));
    Put32LE(info, 0);
    // The masks of red, green, blue and alpha, then the colour space ("sRGB") and what follows.
    for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u})
        Put32LE(info, mask);
    info += "BGRs";
    info.resize(infoSize, '\0');
    std::string colours;
    for (uint32_t c : palette)
        Put32LE(colours, c & 0xFFFFFF);
    const uint32_t pixelsAt = static_cast<uint32_t>(14 + info.size() + colours.size());
    std::string& bmp = made.bytes;
    bmp = "BM";
    Put32LE(bmp, static_cast<uint32_t>(pixelsAt + rows.size()));
    Put32LE(bmp, 0);
    Put32LE(bmp, pixelsAt);
    bmp += info + colours + rows;
    return made;
}

// The BMP info header of infoSize bytes (40, or 52 to 124 with colour masks and from 56 an alpha
// mask, then the colour space "sRGB") and the file header before it: rows bottom first.
std::string BmpHeaders(uint32_t infoSize, int width, int height, int bits, uint32_t compression,
                       uint32_t colours, uint32_t alphaMask, size_t pixelBytes)
{
    std::string info;
    Put32LE(info, infoSize);
    Put32LE(info, static_cast<uint32_t>(width));
    Put32LE(info, static_cast<uint32_t>(height));
    Put16LE(info, 1);
    Put16LE(info, bits);
    Put32LE(info, compression);
    Put32LE(info, static_cast<uint32_t>(pixelBytes));
    Put32LE(info, 2835);
    Put32LE(info, 2835);
    Put32LE(info, colours);
    Put32LE(info, 0);
    for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, alphaMask})
        Put32LE(info, mask);
    info += "BGRs";
    // The first header's bit fields follow it: three masks.
    info.resize(infoSize == 40 && compression == 3 ? 52 : infoSize, '\0');
    const uint32_t pixelsAt = static_cast<uint32_t>(14 + info.size() + colours * 4);
    std::string bmp = "BM";
    Put32LE(bmp, static_cast<uint32_t>(pixelsAt + pixelBytes));
    Put32LE(bmp, 0);
    Put32LE(bmp, pixelsAt);
    return bmp + info;
}

// A BMP of 32 bits a pixel, plain (compression 0) or in bit fields (3), whose fourth bytes are
// argb's alpha; shown with that alpha.
Made MadeBmp32(uint32_t infoSize, uint32_t compression, uint32_t alphaMask, int width, int height,
               const std::function<uint32_t(int, int)>& argb)
{
    Made made;
    made.shows = qvtest::MakePicture(width, height, argb);
    std::string rows;
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x)
            Put32LE(rows, argb(x, y));
    made.bytes = BmpHeaders(infoSize, width, height, 32, compression, 0, alphaMask, rows.size()) + rows;
    return made;
}

// What a picture made here shows when its alpha is not shown.
Made Opaque(Made made)
{
    for (size_t i = 3; i < made.shows.bgra.size(); i += 4)
        made.shows.bgra[i] = 255;
    return made;
}

// A run-length BMP of 8 or 4-bit indices (the palette argb's colours in their first order): each
// row's pixels in runs where an index repeats, else literals of 3 or more, then an end of line;
// an end of the picture after the last. padded: the rows' padding is coded too, as ImageMagick's
// writer codes it (index 0, past the row's end).
Made MadeBmpRuns(uint32_t infoSize, int bits, int width, int height, bool padded,
                 const std::function<uint32_t(int, int)>& argb)
{
    Made made;
    made.shows = qvtest::MakePicture(width, height, [&](int x, int y) { return argb(x, y) | 0xFF000000u; });
    std::vector<uint32_t> palette;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (std::find(palette.begin(), palette.end(), argb(x, y)) == palette.end())
                palette.push_back(argb(x, y));
    const int rowPixels = padded ? (bits == 8 ? (width + 3) / 4 * 4 : (width + 7) / 8 * 8) : width;
    std::string runs;
    for (int y = height - 1; y >= 0; --y)
    {
        std::vector<uint8_t> row(static_cast<size_t>(rowPixels), 0);
        for (int x = 0; x < width; ++x)
            row[static_cast<size_t>(x)] =
                static_cast<uint8_t>(std::find(palette.begin(), palette.end(), argb(x, y)) - palette.begin());
        for (size_t i = 0; i < row.size();)
        {
            size_t same = 1;
            while (i + same < row.size() && same < 255 && row[i + same] == row[i])
                ++same;
            size_t differing = 1;
            while (i + differing < row.size() && differing < 254 &&
                   (i + differing + 1 >= row.size() || row[i + differing] != row[i + differing + 1]))
                ++differing;
            if (same > 1 || differing < 3)
            {
                const size_t count = same > 1 ? same : 1;
                runs += static_cast<char>(count);
                runs += static_cast<char>(bits == 8 ? row[i] : row[i] * 17);
                i += count;
                continue;
            }
            runs += '\0';
            runs += static_cast<char>(differing);
            std::string literal;
            for (size_t k = 0; k < differing; ++k)
                if (bits == 8)
                    literal += static_cast<char>(row[i + k]);
                else if (k % 2 == 0)
                    literal += static_cast<char>(row[i + k] << 4);
                else
                    literal.back() = static_cast<char>(literal.back() | row[i + k]);
            runs += literal + std::string(literal.size() % 2, '\0');
            i += differing;
        }
        runs += std::string(y == 0 ? "\0\1" : "\0\0", 2);
    }
    std::string colours;
    for (uint32_t c : palette)
        Put32LE(colours, c & 0xFFFFFF);
    made.bytes = BmpHeaders(infoSize, width, height, bits, bits == 8 ? 1 : 2,
                            static_cast<uint32_t>(palette.size()), 0, runs.size()) +
                 colours + runs;
    return made;
}

// A JPEG with stray bytes put before the first segment of a marker, as writers that pad
// segments leave them; empty when it has no such segment before its first scan.
std::string WithStrayBytes(const std::string& jpeg, uint8_t before, const std::string& stray)
{
    for (size_t at = 2; at + 4 <= jpeg.size();)
    {
        const uint8_t marker = static_cast<uint8_t>(jpeg[at + 1]);
        if (marker == before)
            return jpeg.substr(0, at) + stray + jpeg.substr(at);
        if (marker == 0xDA)
            break;
        at += 2 + ((uint8_t(jpeg[at + 2]) << 8) | uint8_t(jpeg[at + 3]));
    }
    return std::string();
}

// A 16-bit grey PNG as the library writes one.
Made MadeGrey16Png(int width, int height)
{
    Made made;
    auto level = [](int x, int y) { return static_cast<uint16_t>((x * 1733 + y * 977) & 0xFFFF); };
    made.shows = qvtest::MakePicture(width, height,
                                     [&](int x, int y)
                                     {
                                         const int grey = level(x, y) >> 8;
                                         return qvtest::Argb(255, grey, grey, grey);
                                     });
    FIBITMAP* dib = FreeImage_AllocateT(FIT_UINT16, width, height);
    for (int y = 0; y < height; ++y)
    {
        auto* row = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(dib, height - 1 - y));
        for (int x = 0; x < width; ++x)
            row[x] = level(x, y);
    }
    FIMEMORY* memory = FreeImage_OpenMemory();
    if (FreeImage_SaveToMemory(FIF_PNG, dib, memory, 0))
    {
        BYTE* data = nullptr;
        DWORD length = 0;
        FreeImage_AcquireMemory(memory, &data, &length);
        made.bytes.assign(reinterpret_cast<const char*>(data), length);
    }
    FreeImage_CloseMemory(memory);
    FreeImage_Unload(dib);
    return made;
}

// A BMP whose pixels are said to start at pixelsAt.
std::string BmpPixelsAt(std::string bmp, uint32_t pixelsAt)
{
    std::string at;
    Put32LE(at, pixelsAt);
    return bmp.replace(10, 4, at);
}

// A BMP of a 124-byte info header whose pixels are said to start inside it.
std::string BmpPixelsInsideItsHeader()
{
    std::string bmp = MadeBmp(124, 24, 4, 4, [](int x, int y) { return qvtest::Argb(255, x, y, 0); }).bytes;
    bmp.replace(10, 4, std::string("\x36\0\0\0", 4)); // at 54, after 40 bytes of it
    return bmp;
}

// The largest difference of one channel between two pictures of one size.
int LargestDifference(const Image& a, const Image& b)
{
    int largest = 0;
    for (size_t i = 0; i < a.bgra.size() && i < b.bgra.size(); ++i)
        largest = std::max(largest, std::abs(int(a.bgra[i]) - int(b.bgra[i])));
    return largest;
}
} // namespace

TEST(HostilePicture, EveryAcceptedFormatDecodesAsTheLibraryWroteIt)
{
    Image image = Checkers(37, 23);
    for (const Sample& sample : kSamples)
    {
        std::string bytes = Written(sample.format, sample.bits, sample.flags, image);
        ASSERT_FALSE(bytes.empty()) << sample.name;
        std::string error;
        std::optional<Image> back = DecodeImageFromMemory(bytes.data(), bytes.size(), &error);
        ASSERT_TRUE(back) << sample.name << ": " << error;
        EXPECT_EQ(back->width, 37) << sample.name;
        EXPECT_EQ(back->height, 23) << sample.name;
        if (sample.lossless)
        {
            EXPECT_EQ(back->bgra, image.bgra) << sample.name;
        }
        std::optional<std::pair<int, int>> size = PeekImageSize(bytes.data(), bytes.size());
        ASSERT_TRUE(size) << sample.name;
        EXPECT_EQ(*size, std::make_pair(37, 23)) << sample.name;
    }
}

TEST(HostilePicture, HostileFilesAreRefusedFromTheHeaderWithAReason)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"a Photoshop picture", Psd(), "PSD pictures are not read, only PNG, JPEG, GIF, BMP and TGA"},
        {"an icon cut to 31 bytes", Ico(), "ICO pictures are not read, only PNG, JPEG, GIF, BMP and TGA"},
        {"text", "this is no picture at all", "not a PNG, JPEG, GIF, BMP or TGA picture"},
        {"nothing", "", "not a PNG, JPEG, GIF, BMP or TGA picture"},

        {"GIF: 1x1 screen, 65535x65535 frame", Gif(1, 1, 65535, 65535),
         "a GIF picture of 65535x65535 pixels is over the limit"},
        {"GIF: 8000x8000 in 35 bytes", Gif(8000, 8000, 8000, 8000),
         "a damaged GIF picture: 2 bytes of picture data cannot hold 8000x8000 pixels"},
        {"GIF: a 65535x65535 screen", Gif(65535, 65535, 1, 1), "over the limit"},
        {"GIF: a frame of no size", Gif(1, 1, 0, 5), "it declares a size of 0x5 pixels"},
        {"GIF: no frame", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00\x3B", 14), "it holds no picture"},

        {"PNG: 100000x100000", Png(100000, 100000, 10),
         "a PNG picture of 100000x100000 pixels is over the limit"},
        {"PNG: 2^31-1 a side", Png(0x7FFFFFFF, 0x7FFFFFFF, 10), "over the limit"},
        {"PNG: 8000x8000 in 10 bytes", Png(8000, 8000, 10), "10 bytes of picture data cannot hold 8000x8000"},
        {"PNG: header only", Png(64, 64, 0).substr(0, 33), "0 bytes of picture data cannot hold 64x64"},
        {"PNG: cut in the header", Png(64, 64, 0).substr(0, 20),
         "a damaged PNG picture: its header cannot be read"},

        {"JPEG: 65535x65535", Jpeg(65535, 65535, 10),
         "a JPEG picture of 65535x65535 pixels is over the limit"},
        {"JPEG: 8000x8000 in 60 bytes", Jpeg(8000, 8000, 10), "cannot hold 8000x8000 pixels"},
        {"JPEG: no frame header", std::string("\xFF\xD8\xFF\xD9", 4), "a damaged JPEG picture: its header"},
        {"JPEG: height 0", Jpeg(16, 0, 10), "it declares a size of 16x0 pixels"},

        {"BMP: 100000 wide", Bmp(100000, 1, 24, 0, 300000),
         "a BMP picture of 100000x1 pixels is over the limit"},
        {"BMP: lowest height", Bmp(4, INT32_MIN, 24, 0, 64), "over the limit"},
        {"BMP: negative width", Bmp(-4, 4, 24, 0, 64), "it declares a size of -4x4 pixels"},
        {"BMP: 8000x8000 in 100 bytes", Bmp(8000, 8000, 24, 0, 100), "cannot hold 8000x8000 pixels"},
        {"BMP: runs of 8 bits a pixel at 4", Bmp(4, 4, 4, 1, 64),
         "a damaged BMP picture: its header cannot be read"},
        {"BMP: runs of 4 bits a pixel at 8", Bmp(4, 4, 8, 2, 64),
         "a damaged BMP picture: its header cannot be read"},
        {"BMP: runs of 24 bits a pixel", Bmp(4, 4, 24, 1, 64),
         "a damaged BMP picture: its header cannot be read"},
        {"BMP: 8000x8000 in 100 bytes of runs", Bmp(8000, 8000, 8, 1, 100),
         "a damaged BMP picture: 100 bytes of picture data cannot hold 8000x8000 pixels"},
        {"BMP: runs 100000 wide", Bmp(100000, 1, 8, 1, 64),
         "a BMP picture of 100000x1 pixels is over the limit"},
        {"BMP: runs whose palette is cut", Bmp(4, 4, 8, 1, 0).substr(0, 54 + 1000),
         "a damaged BMP picture: its header cannot be read"},
        {"BMP: runs inside the header", BmpPixelsAt(Bmp(4, 4, 8, 1, 64), 40),
         "a damaged BMP picture: its header cannot be read"},
        {"BMP: runs past the file's end", BmpPixelsAt(Bmp(4, 4, 8, 1, 64), 2000),
         "a damaged BMP picture: its header cannot be read"},
        {"BMP: 7 bits a pixel", Bmp(4, 4, 7, 0, 64), "a damaged BMP picture: its header cannot be read"},
        {"BMP: JPEG inside", Bmp(4, 4, 24, 4, 64), "a damaged BMP picture: its header cannot be read"},
        {"BMP: cut header", Bmp(4, 4, 24, 0, 64).substr(0, 30),
         "a damaged BMP picture: its header cannot be read"},
        {"BMP: pixels inside a later version's header", BmpPixelsInsideItsHeader(),
         "a damaged BMP picture: its header cannot be read"},

        {"TGA: 65535x65535", Tga(2, 65535, 65535, 32, 100),
         "a TGA picture of 65535x65535 pixels is over the limit"},
        {"TGA: 8000x8000 in 100 bytes", Tga(2, 8000, 8000, 24, 100), "cannot hold 8000x8000 pixels"},
        {"TGA: run-length 8000x8000 in 100 bytes", Tga(10, 8000, 8000, 24, 100), "data ends early"},
        // 2x2 pixels: a run of 3 then a run of 2 goes past the end.
        {"TGA: a run past the end", Tga(10, 2, 2, 24, 0) + std::string("\x82\1\2\3\x81\1\2\3", 8),
         "a run goes past the end of the picture"},
        {"TGA: runs that end early", Tga(10, 2, 2, 24, 0) + std::string("\x82\1\2\3", 4),
         "its run-length data ends early"},
        {"TGA: a raw packet cut short", Tga(10, 2, 2, 24, 0) + std::string("\x03\1\2\3\4\5", 6),
         "its run-length data ends early"},
        {"TGA-like: 16-bit palette indices", Tga(1, 4, 4, 16, 100),
         "not a PNG, JPEG, GIF, BMP or TGA picture"},
        {"TGA: no size", Tga(2, 0, 10, 24, 100), "it declares a size of 0x10 pixels"},
        // Not TGA headers: a depth that does not fit the type, an unknown type.
        {"TGA-like: 7-bit truecolour", Tga(2, 4, 4, 7, 100), "not a PNG, JPEG, GIF, BMP or TGA picture"},
        {"TGA-like: type 4", Tga(4, 4, 4, 8, 100), "not a PNG, JPEG, GIF, BMP or TGA picture"},
    };
    for (const Case& c : cases)
    {
        std::string error;
        EXPECT_FALSE(DecodeImageFromMemory(c.bytes.data(), c.bytes.size(), &error)) << c.what;
        EXPECT_EQ(error.rfind("Picture refused: ", 0), 0u) << c.what << ": " << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_FALSE(PeekImageSize(c.bytes.data(), c.bytes.size())) << c.what;
    }
    // A TIFF picture as the library writes it, whole and cut (its Photoshop writer leaks).
    std::string tiff = Written(FIF_TIFF, 24, 0, Checkers(37, 23));
    ASSERT_FALSE(tiff.empty());
    for (size_t length : {tiff.size(), tiff.size() / 2, size_t(40)})
    {
        std::string error;
        EXPECT_FALSE(DecodeImageFromMemory(tiff.data(), length, &error));
        EXPECT_EQ(error, "Picture refused: TIFF pictures are not read, only PNG, JPEG, GIF, BMP and TGA");
    }
}

TEST(HostilePicture, TruncatedFilesOfEveryAcceptedFormatNeverCrash)
{
    // Every cut of a small picture: refused, or decoded at the size its header declares.
    Image image = Checkers(21, 13);
    for (const Sample& sample : kSamples)
    {
        std::string bytes = Written(sample.format, sample.bits, sample.flags, image);
        ASSERT_FALSE(bytes.empty()) << sample.name;
        int refused = 0;
        for (size_t length = 0; length < bytes.size(); ++length)
        {
            std::string cut = bytes.substr(0, length);
            std::string error;
            std::optional<Image> back = DecodeImageFromMemory(cut.data(), cut.size(), &error);
            if (!back)
            {
                ++refused;
                EXPECT_EQ(error.rfind("Picture refused: ", 0), 0u) << sample.name << " " << length;
                continue;
            }
            EXPECT_EQ(back->width, 21) << sample.name << " cut to " << length;
            EXPECT_EQ(back->height, 13) << sample.name << " cut to " << length;
        }
        EXPECT_GT(refused, 0) << sample.name;
    }
}

TEST(HostilePicture, TgaIsRecognisedOnlyByAConsistentHeader)
{
    Image image = Checkers(5, 3);
    std::string tga = Written(FIF_TARGA, 32, 0, image);
    ASSERT_EQ(ReadImageHeader(tga.data(), tga.size()).format, ImageFormat::Tga);
    struct Change
    {
        const char* what;
        size_t at;
        char value;
    } changes[] = {
        {"colour map type 2", 1, 2},
        {"image type 12", 2, 12},
        {"a colour map without a mapped type", 1, 1},
        {"colour map bytes without a map", 5, 4},
        {"depth 12", 16, 12},
        {"interleaving bits", 17, '\x60'},
    };
    for (const Change& change : changes)
    {
        std::string bad = tga;
        bad[change.at] = change.value;
        ImageHeader header = ReadImageHeader(bad.data(), bad.size());
        EXPECT_EQ(header.format, ImageFormat::Unknown) << change.what;
        EXPECT_FALSE(DecodeImageFromMemory(bad.data(), bad.size())) << change.what;
    }
}

TEST(HostilePicture, InputsTheLibraryMisreadsAreRefusedFromTheHeader)
{
    // Each beside a well-formed picture of its format, which decodes.
    struct Case
    {
        const char* regression;
        const char* reason;
        std::string wellFormed;
        int width, height;
    } cases[] = {
        {"tga-pixels-ending-as-a-footer", "its pixels end as a footer does", Tga(2, 4, 2, 32, 32), 4, 2},
        {"gif-lzw-code-size-12", "an LZW code size of 12, over 8", Written(FIF_GIF, 8, 0, Checkers(37, 23)),
         37, 23},
        // The damaged Exif segment behind the frame header, after a segment of no length.
        {"jpeg-damaged-exif-after-a-comment-of-no-length", "its segments before the first scan are broken",
         Written(FIF_JPEG, 24, 0, Checkers(37, 23)), 37, 23},
    };
    for (const Case& c : cases)
    {
        std::string bytes = Regression(c.regression);
        ASSERT_FALSE(bytes.empty()) << c.regression;
        std::string error;
        EXPECT_FALSE(DecodeImageFromMemory(bytes.data(), bytes.size(), &error)) << c.regression;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.regression << ": " << error;
        EXPECT_FALSE(PeekImageSize(bytes.data(), bytes.size())) << c.regression;

        std::optional<Image> good = DecodeImageFromMemory(c.wellFormed.data(), c.wellFormed.size(), &error);
        ASSERT_TRUE(good) << c.regression << ": " << error;
        EXPECT_EQ(std::make_pair(good->width, good->height), std::make_pair(c.width, c.height)) << c.regression;
    }
}

TEST(HostilePicture, PartsThePictureDoesNotNeedAreNotDecoded)
{
    Image image = Checkers(37, 23);
    std::string tga = Written(FIF_TARGA, 32, 0, image);
    std::string jpeg = Written(FIF_JPEG, 24, 0, image);
    std::string exif = Segment(0xE1, std::string("Exif\0\0II*\0\x08\0\0\0\x01\0\x69\x87\x04\0\x01\0\0\0\xFF\xFF\0\0", 26));
    std::string comment = Segment(0xFE, "a comment");
    std::string icc = Segment(0xE2, std::string("ICC_PROFILE\0\x01\x01", 14) + std::string(40, '\x11'));
    // After the start of the picture (2 bytes): a damaged Exif segment, then a comment; an ICC
    // profile after the library's JFIF segment.
    const size_t jfifEnd = 4 + ((uint8_t(jpeg[4]) << 8) | uint8_t(jpeg[5]));
    std::string jpegWithMetadata =
        jpeg.substr(0, 2) + exif + comment + jpeg.substr(2, jfifEnd - 2) + icc + jpeg.substr(jfifEnd);
    // A marker the library does not know (it reads on after it as after a stray byte), whose
    // length would hide the damaged Exif segment behind it, after the JFIF segment.
    const std::string unknown = std::string("\xFF\x05", 2) + char(0) + char(2 + exif.size());
    std::string jpegWithUnknownMarker = jpeg.substr(0, jfifEnd) + unknown + exif + jpeg.substr(jfifEnd);
    using Span = ImageHeader::Span;
    struct Case
    {
        const char* what;
        std::string bytes;
        std::vector<Span> leftOut;
        std::string same; // decodes as these bytes do
    } cases[] = {
        // TGA: the library's footer after the pixels (18 + 37x23x4 bytes).
        {"a TGA and its footer", tga, {{18 + 37 * 23 * 4, tga.size() - (18 + 37 * 23 * 4)}},
         tga.substr(0, 18 + 37 * 23 * 4)},
        {"a TGA whose postage stamp has 15 bits a pixel", Regression("tga-postage-stamp-of-15-bits"),
         {{18 + 4 * 4 * 2, Regression("tga-postage-stamp-of-15-bits").size() - (18 + 4 * 4 * 2)}},
         Regression("tga-postage-stamp-of-15-bits").substr(0, 18 + 4 * 4 * 2)},
        {"a JPEG with metadata", jpegWithMetadata,
         {{2, exif.size()}, {2 + exif.size(), comment.size()}, {exif.size() + comment.size() + jfifEnd, icc.size()}},
         jpeg},
        {"a JPEG with a marker the library does not know", jpegWithUnknownMarker,
         {{jfifEnd, unknown.size()}, {jfifEnd + unknown.size(), exif.size()}}, jpeg},
        {"a plain JPEG", jpeg, {}, jpeg},
    };
    for (const Case& c : cases)
    {
        ImageHeader header = ReadImageHeader(c.bytes.data(), c.bytes.size());
        ASSERT_EQ(header.problem, "") << c.what;
        ASSERT_EQ(header.leftOut.size(), c.leftOut.size()) << c.what;
        for (size_t i = 0; i < c.leftOut.size(); ++i)
        {
            EXPECT_EQ(header.leftOut[i].at, c.leftOut[i].at) << c.what << " " << i;
            EXPECT_EQ(header.leftOut[i].length, c.leftOut[i].length) << c.what << " " << i;
        }
        std::string error;
        std::optional<Image> back = DecodeImageFromMemory(c.bytes.data(), c.bytes.size(), &error);
        std::optional<Image> same = DecodeImageFromMemory(c.same.data(), c.same.size());
        ASSERT_TRUE(back) << c.what << ": " << error;
        ASSERT_TRUE(same) << c.what;
        EXPECT_EQ(back->bgra, same->bgra) << c.what;
    }
}

TEST(HostilePicture, FuzzRegressionsAreRefusedOrDecodedAtTheirSize)
{
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(qvtest::SourceDir() + "tools/fuzz/regressions"))
        if (entry.path().filename().string().rfind("picture-", 0) == 0)
            inputs.push_back(entry.path());
    ASSERT_FALSE(inputs.empty());
    for (const std::filesystem::path& input : inputs)
    {
        std::string bytes = qvtest::ReadFile(input.string());
        std::string error;
        std::optional<Image> image = DecodeImageFromMemory(bytes.data(), bytes.size(), &error);
        std::optional<std::pair<int, int>> declared = PeekImageSize(bytes.data(), bytes.size());
        if (!image)
        {
            EXPECT_EQ(error.rfind("Picture refused: ", 0), 0u) << input << ": " << error;
            continue;
        }
        ASSERT_TRUE(declared) << input;
        EXPECT_EQ(*declared, std::make_pair(image->width, image->height)) << input;
    }
}

TEST(HonestPicture, ShowsThePixelsItWasMadeOf)
{
    // Stretches of one colour that run across row ends, between changing pixels.
    auto pattern = [](int x, int y)
    {
        if ((x / 5 + y / 4) % 3 == 0)
            return qvtest::Argb(255, 200, 120, 40);
        return qvtest::Argb((x + y) % 3 ? 255 : 128, x * 7 + y * 3, y * 11, (x / 4) * 60);
    };
    auto fewColours = [&](int x, int y) { return (pattern(x, y) & 0xFFC0C0C0u) | 0xFF183008u; };
    auto oneColour = [](int, int) { return qvtest::Argb(255, 30, 90, 160); };
    // A token: a disc shown in a field that is not.
    auto token = [&](int x, int y)
    { return pattern(x, y) & ((x - 18) * (x - 18) + (y - 11) * (y - 11) < 80 ? 0xFFFFFFFFu : 0x00FFFFFFu); };
    auto noAlpha = [&](int x, int y) { return pattern(x, y) & 0x00FFFFFFu; };
    auto sixteen = [](int x, int y)
    { return qvtest::Argb(255, (x + y) % 4 * 80, y % 2 * 200, x % 7 < 3 ? 7 : 200); };
    const std::string jpeg = Written(FIF_JPEG, 24, 0, Checkers(37, 23));
    const std::string plainBmp = Written(FIF_BMP, 8, 0, Checkers(37, 23));
    const std::optional<Image> plainBmpShows = DecodeImageFromMemory(plainBmp.data(), plainBmp.size());
    ASSERT_TRUE(plainBmpShows);
    const std::optional<Image> jpegShows = DecodeImageFromMemory(jpeg.data(), jpeg.size());
    ASSERT_TRUE(jpegShows);
    struct Case
    {
        std::string what;
        Made made;
    };
    std::vector<Case> cases = {
        // Packets across row ends, in pictures that have less than a pixel of them a row.
        {"TGA runs of one colour, 64x64, 16 bits", MadeTga(TgaKind::Colour, 16, 64, 64, true, oneColour)},
        {"TGA runs of one colour, 64x64, 24 bits", MadeTga(TgaKind::Colour, 24, 64, 64, true, oneColour)},
        {"TGA runs of one colour, 95x40, 32 bits", MadeTga(TgaKind::Colour, 32, 95, 40, true, oneColour)},
        {"TGA runs of one grey, 200x3", MadeTga(TgaKind::Grey, 8, 200, 3, true, oneColour)},
        {"TGA runs, 1x200, grey", MadeTga(TgaKind::Grey, 8, 1, 200, true, pattern)},
        {"TGA runs, 1x200, 24 bits", MadeTga(TgaKind::Colour, 24, 1, 200, true, pattern)},
        {"TGA runs, 3x7, 15 bits", MadeTga(TgaKind::Colour, 15, 3, 7, true, pattern)},
        {"TGA runs, 37x23, 32 bits", MadeTga(TgaKind::Colour, 32, 37, 23, true, pattern)},
        {"TGA runs, 37x23, mapped", MadeTga(TgaKind::Mapped, 24, 37, 23, true, fewColours)},
        // Colour maps of 15-bit entries, and of the 16-bit ones they are laid out as.
        {"TGA map of 15 bits", MadeTga(TgaKind::Mapped, 15, 37, 23, false, fewColours)},
        {"TGA map of 15 bits in runs", MadeTga(TgaKind::Mapped, 15, 37, 23, true, fewColours)},
        {"TGA map of 16 bits", MadeTga(TgaKind::Mapped, 16, 37, 23, false, fewColours)},
        // Info headers of the versions after the first.
        {"BMP V5, 24 bits", MadeBmp(124, 24, 37, 23, pattern)},
        {"BMP V5, 32 bits with alpha", MadeBmp(124, 32, 37, 23, pattern)},
        {"BMP V5, 8 bits", MadeBmp(124, 8, 37, 23, fewColours)},
        {"BMP V5, 4 bits",
         MadeBmp(124, 4, 9, 5, [](int x, int y) { return qvtest::Argb(255, x % 4 * 80, y % 4 * 80, 7); })},
        {"BMP V5, 1 bit",
         MadeBmp(124, 1, 13, 3, [](int x, int y) { return (x + y) % 3 ? 0xFF000000u : 0xFFFFFFFFu; })},
        {"BMP V4, 24 bits", MadeBmp(108, 24, 1, 200, pattern)},
        {"BMP V4, 32 bits with alpha", MadeBmp(108, 32, 200, 1, pattern)},
        {"BMP of 56 bytes of header, 32 bits", MadeBmp(56, 32, 5, 5, pattern)},
        {"BMP of 52 bytes of header, 24 bits", MadeBmp(52, 24, 5, 5, pattern)},
        // Runs of palette indices: rows padded as ImageMagick's writer codes them (the padding's
        // pixels past the row's end are covered by the next row's), or not.
        {"BMP runs of 8 bits, V5, rows padded", MadeBmpRuns(124, 8, 37, 23, true, fewColours)},
        {"BMP runs of 8 bits", MadeBmpRuns(40, 8, 37, 23, false, fewColours)},
        {"BMP runs of 8 bits, 1x200, rows padded", MadeBmpRuns(40, 8, 1, 200, true, pattern)},
        {"BMP runs of 8 bits, 200x1", MadeBmpRuns(124, 8, 200, 1, false, pattern)},
        {"BMP runs of 4 bits", MadeBmpRuns(40, 4, 37, 23, false, sixteen)},
        {"BMP runs of 4 bits, rows padded", MadeBmpRuns(124, 4, 9, 5, true, sixteen)},
        {"BMP runs of 4 bits, 1x37", MadeBmpRuns(40, 4, 1, 37, false, sixteen)},
        {"BMP runs of one colour, 64x64", MadeBmpRuns(40, 8, 64, 64, true, oneColour)},
        {"BMP runs as the library writes them",
         {Written(FIF_BMP, 8, BMP_SAVE_RLE, Checkers(37, 23)), *plainBmpShows}},
        // 32 bits a pixel: fourth bytes are alpha where a header declares an alpha mask, or under
        // the first header (which cannot declare one) unless they are all 0.
        {"BMP 32 bits, fourth bytes 0", Opaque(MadeBmp32(40, 0, 0, 37, 23, noAlpha))},
        {"BMP 32 bits, fourth bytes of alpha", MadeBmp32(40, 0, 0, 37, 23, token)},
        {"BMP 32 bits in bit fields, fourth bytes 0", Opaque(MadeBmp32(40, 3, 0, 37, 23, noAlpha))},
        {"BMP 32 bits in bit fields, fourth bytes not alpha", Opaque(MadeBmp32(40, 3, 0, 37, 23, token))},
        {"BMP of 52 bytes of header, 32 bits", Opaque(MadeBmp32(52, 3, 0, 5, 5, token))},
        {"BMP V5, 32 bits in bit fields, no alpha mask", Opaque(MadeBmp32(124, 3, 0, 37, 23, token))},
        {"BMP V5, 32 bits plain, fourth bytes not alpha",
         Opaque(MadeBmp32(124, 0, 0xFF000000u, 37, 23, token))},
        {"BMP V4, 32 bits plain, fourth bytes 0", Opaque(MadeBmp32(108, 0, 0, 37, 23, noAlpha))},
        {"BMP V5, 32 bits, an alpha mask", MadeBmp32(124, 3, 0xFF000000u, 37, 23, token)},
        {"BMP V5, 32 bits, an alpha mask, no pixel shown", MadeBmp32(124, 3, 0xFF000000u, 37, 23, noAlpha)},
        {"BMP of 56 bytes of header, 32 bits, an alpha mask", MadeBmp32(56, 3, 0xFF000000u, 37, 23, token)},
        // 16 bits a pixel whose header counts an attribute bit: the top bit is alpha, but where no
        // pixel sets it the picture shows opaque, not as nothing.
        {"TGA 16 bits, an alpha bit", MadeTga(TgaKind::AlphaBit, 16, 37, 23, false, token)},
        {"TGA 16 bits, an alpha bit, in runs", MadeTga(TgaKind::AlphaBit, 16, 37, 23, true, token)},
        {"TGA 16 bits, an alpha bit, 1x200 in runs",
         MadeTga(TgaKind::AlphaBit, 16, 1, 200, true, [&](int, int y) { return token(18, y % 23); })},
        {"TGA 16 bits, an alpha bit every pixel sets",
         MadeTga(TgaKind::AlphaBit, 16, 37, 23, true, oneColour)},
        {"TGA 16 bits, an alpha bit no pixel sets",
         Opaque(MadeTga(TgaKind::AlphaBit, 16, 37, 23, false, noAlpha))},
        {"TGA 16 bits, an alpha bit no pixel sets, in runs",
         Opaque(MadeTga(TgaKind::AlphaBit, 16, 37, 23, true, noAlpha))},
        {"TGA 16 bits, the top bit not counted",
         MadeTga(TgaKind::TopBitNotCounted, 16, 37, 23, false, token)},
        {"PNG grey of 16 bits", MadeGrey16Png(37, 23)},
        {"PNG grey of 16 bits, 1x200", MadeGrey16Png(1, 200)},
        // Stray bytes before a marker: shown as the JPEG without them.
        {"JPEG, a stray byte before the Huffman tables",
         {WithStrayBytes(jpeg, 0xC4, std::string(1, '\0')), *jpegShows}},
        {"JPEG, stray bytes before the scan", {WithStrayBytes(jpeg, 0xDA, std::string(2, '\0')), *jpegShows}},
        {"JPEG, a stray byte before the frame header",
         {WithStrayBytes(jpeg, 0xC0, std::string(1, '\0')), *jpegShows}},
        {"JPEG, a stuffed 0xFF before the scan",
         {WithStrayBytes(jpeg, 0xDA, std::string("\xFF\0", 2)), *jpegShows}},
    };
    for (const Case& c : cases)
    {
        ASSERT_FALSE(c.made.bytes.empty()) << c.what;
        std::string error;
        std::optional<Image> shown = DecodeImageFromMemory(c.made.bytes.data(), c.made.bytes.size(), &error);
        EXPECT_TRUE(shown) << c.what << ": " << error;
        if (!shown)
            continue;
        EXPECT_EQ(std::make_pair(shown->width, shown->height),
                  std::make_pair(c.made.shows.width, c.made.shows.height))
            << c.what;
        EXPECT_EQ(LargestDifference(*shown, c.made.shows), 0) << c.what;
        EXPECT_EQ(PeekImageSize(c.made.bytes.data(), c.made.bytes.size()),
                  std::make_pair(c.made.shows.width, c.made.shows.height))
            << c.what;
    }
}

TEST(HonestPicture, TheKeptOnesShowAsImageMagickShowsThem)
{
    // Beside each: the pixels ImageMagick shows for it (JPEGs decoded with the library's fast
    // transform). It rounds 16 bits to 8 where the library takes the high byte: one step apart.
    const std::string folder = qvtest::SourceDir() + "tools/fuzz/regressions/";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder + "shown"))
        names.push_back(entry.path().stem().string());
    ASSERT_GE(names.size(), 10u);
    for (const std::string& name : names)
    {
        std::string bytes = qvtest::ReadFile(folder + name), error;
        ASSERT_FALSE(bytes.empty()) << name;
        std::optional<Image> shown = DecodeImageFromMemory(bytes.data(), bytes.size(), &error);
        std::optional<Image> expected = DecodeImageFile(folder + "shown/" + name + ".png");
        ASSERT_TRUE(expected) << name;
        EXPECT_TRUE(shown) << name << ": " << error;
        if (!shown)
            continue;
        EXPECT_EQ(std::make_pair(shown->width, shown->height),
                  std::make_pair(expected->width, expected->height))
            << name;
        EXPECT_LE(LargestDifference(*shown, *expected), name == "picture-png-grey-of-16-bits" ? 1 : 0)
            << name;
    }
}

TEST(HonestPicture, CutShortIsRefusedOrShownAtItsSize)
{
    const std::string folder = qvtest::SourceDir() + "tools/fuzz/regressions/";
    for (const auto& entry : std::filesystem::directory_iterator(folder + "shown"))
    {
        const std::string name = entry.path().stem().string();
        const std::string bytes = qvtest::ReadFile(folder + name);
        std::optional<std::pair<int, int>> size = PeekImageSize(bytes.data(), bytes.size());
        ASSERT_TRUE(size) << name;
        for (size_t length = 0; length < bytes.size(); ++length)
        {
            std::string error;
            std::optional<Image> shown = DecodeImageFromMemory(bytes.data(), length, &error);
            if (shown)
                EXPECT_EQ(std::make_pair(shown->width, shown->height), *size) << name << " cut to " << length;
            else
                EXPECT_EQ(error.rfind("Picture refused: ", 0), 0u) << name << " cut to " << length;
        }
    }
}

TEST(HonestPicture, InputsOnceRefusedForTheLibrarysSakeShowWhatTheyHold)
{
    // Run-length TGAs with under a pixel of data a row, given to the library as plain pixels:
    // 1x256 and 8x32 in two runs of white.
    for (const char* name :
         {"tga-runs-of-less-than-a-pixel-a-row", "tga-grey-runs-of-less-than-a-pixel-a-row"})
    {
        std::string bytes = Regression(name), error;
        std::optional<Image> shown = DecodeImageFromMemory(bytes.data(), bytes.size(), &error);
        ASSERT_TRUE(shown) << name << ": " << error;
        EXPECT_EQ(shown->width * shown->height, 256) << name;
        EXPECT_EQ(shown->bgra, std::vector<uint8_t>(256 * 4, 0xFF)) << name;
    }
    // A damaged Exif segment after a stray byte or a stuffed 0xFF behind the frame header: both
    // left out, the picture shows as it does without them.
    for (const char* name :
         {"jpeg-damaged-exif-after-a-stray-byte", "jpeg-damaged-exif-after-a-stuffed-marker"})
    {
        std::string bytes = Regression(name), error;
        const size_t frameEnd = 0xB1; // a frame header of 19 bytes
        ASSERT_EQ(bytes.substr(frameEnd - 19, 2), "\xFF\xC0") << name;
        const size_t exifAt = bytes.find("\xFF\xE1", frameEnd);
        const size_t exifEnd = exifAt + 2 + ((uint8_t(bytes[exifAt + 2]) << 8) | uint8_t(bytes[exifAt + 3]));
        const std::string without = bytes.substr(0, frameEnd) + bytes.substr(exifEnd);
        std::optional<Image> shown = DecodeImageFromMemory(bytes.data(), bytes.size(), &error);
        std::optional<Image> expected = DecodeImageFromMemory(without.data(), without.size());
        ASSERT_TRUE(shown) << name << ": " << error;
        ASSERT_TRUE(expected) << name;
        EXPECT_EQ(std::make_pair(shown->width, shown->height), std::make_pair(40, 43)) << name;
        EXPECT_EQ(shown->bgra, expected->bgra) << name;
    }
}

TEST(HonestPicture, RunsThatEndAsAFooterAreShownAsPixels)
{
    // 7x1 pixels of 4 bytes in one raw packet, whose last 26 bytes are a footer pointing to an
    // extension area far past the end: the library is given them plain, with a footer of its own
    // after them.
    const std::string tga = Regression("tga-runs-ending-as-a-footer");
    ASSERT_EQ(tga.size(), 18u + 1 + 28);
    const std::string pixels = tga.substr(19);
    std::string error;
    std::optional<Image> shown = DecodeImageFromMemory(tga.data(), tga.size(), &error);
    ASSERT_TRUE(shown) << error;
    EXPECT_EQ(std::make_pair(shown->width, shown->height), std::make_pair(7, 1));
    EXPECT_EQ(std::string(shown->bgra.begin(), shown->bgra.end()), pixels);
}

TEST(HonestPicture, RunsReadInAnyOrderGiveThePlainPixels)
{
    // The library reads on from where it was; were it to go back, the pixels are made again from
    // the start, and a second time they are all made once and kept. So for a TGA's runs made
    // plain, and for 16-bit pixels whose top bit is alpha made 32-bit (over several of the pieces
    // made at a time).
    auto pattern = [](int x, int y) { return qvtest::Argb(255, x / 3 * 40, y * 9, (x + y) % 2 ? 200 : 10); };
    auto token = [&](int x, int y) { return pattern(x, y) & (x % 5 && y % 7 ? 0xFFFFFFFFu : 0x00FFFFFFu); };
    const std::string runs = MadeTga(TgaKind::Colour, 32, 37, 23, true, pattern).bytes;
    const Made alphaBit = MadeTga(TgaKind::AlphaBit, 16, 37, 230, false, token);
    const Made alphaBitRuns = MadeTga(TgaKind::AlphaBit, 16, 37, 230, true, token);
    auto data = [](const std::string& bytes) { return reinterpret_cast<const uint8_t*>(bytes.data()); };
    struct Subject
    {
        const char* what;
        std::function<std::unique_ptr<MadeBytes>()> made;
        std::string plain;
    } subjects[] = {
        {"TGA runs made plain",
         [&] { return std::make_unique<TgaPlainPixels>(data(runs), TgaLayout::Read(data(runs))); },
         MadeTga(TgaKind::Colour, 32, 37, 23, false, pattern).bytes.substr(18)},
        {"16 bits with an alpha bit",
         [&] {
             return std::make_unique<TgaAlphaBitPixels>(data(alphaBit.bytes),
                                                        TgaLayout::Read(data(alphaBit.bytes)));
         },
         std::string(alphaBit.shows.bgra.begin(), alphaBit.shows.bgra.end())},
        {"16 bits with an alpha bit, in runs",
         [&]
         {
             return std::make_unique<TgaAlphaBitPixels>(data(alphaBitRuns.bytes),
                                                        TgaLayout::Read(data(alphaBitRuns.bytes)));
         },
         std::string(alphaBit.shows.bgra.begin(), alphaBit.shows.bgra.end())},
    };
    for (const Subject& subject : subjects)
    {
        const std::string& plain = subject.plain;
        struct Order
        {
            const char* what;
            std::vector<std::pair<uint64_t, uint64_t>> reads; // from, count
        } orders[] = {
            {"all at once", {{0, plain.size()}}},
            {"a row at a time", {}},
            {"backwards, 7 bytes at a time", {}},
            {"skipping ahead, then back to the start", {{1000, 3}, {2000, 1404}, {0, 1000}, {1003, 997}}},
        };
        for (uint64_t at = 0; at < plain.size(); at += 37 * 4)
            orders[1].reads.push_back({at, 37 * 4});
        for (uint64_t end = plain.size(); end > 0; end -= std::min<uint64_t>(end, 7))
            orders[2].reads.push_back({end - std::min<uint64_t>(end, 7), std::min<uint64_t>(end, 7)});
        orders[3].reads.push_back({3404, plain.size() - 3404});
        for (const Order& order : orders)
        {
            std::unique_ptr<MadeBytes> pixels = subject.made();
            ASSERT_EQ(pixels->Size(), plain.size()) << subject.what << ", " << order.what;
            std::string read(plain.size(), '\0');
            for (const auto& [from, count] : order.reads)
                pixels->Read(from, reinterpret_cast<uint8_t*>(read.data() + from), count);
            EXPECT_EQ(read, plain) << subject.what << ", " << order.what;
        }
    }
}

TEST(HonestPicture, RunsThatMoveEndEarlyOrGoPastARowShowAsImageMagickShowsThem)
{
    // Palette: 0 red (what no run gives shows), 1 lime, 2 blue, 3 yellow, 4 cyan. Each picture's
    // rows top first, as ImageMagick shows them.
    const std::string palette = std::string("\0\0\xFF\0\0\xFF\0\0\xFF\0\0\0\0\xFF\xFF\0\xFF\xFF\0\0", 20);
    auto runs = [&](int width, int height, uint32_t compression, std::initializer_list<int> codes)
    {
        std::string bytes;
        for (int code : codes)
            bytes += static_cast<char>(code);
        return BmpHeaders(40, width, height, compression == 1 ? 8 : 4, compression, 5, 0, bytes.size()) +
               palette + bytes;
    };
    struct Case
    {
        const char* what;
        std::string bytes;
        std::vector<std::string> rows;
    } cases[] = {
        {"a move right and up, a literal, an end of line, the end",
         runs(8, 4, 1, {3, 1, 0, 2, 2, 1, 0, 3, 2, 3, 4, 0, 0, 0, 2, 3, 0, 1}),
         {"........", "33......", ".....234", "111....."}},
        {"an early end of line, then the end",
         runs(8, 4, 1, {2, 2, 0, 0, 0, 1}),
         {"........", "........", "........", "22......"}},
        {"no end: a full row, then runs that stop",
         runs(8, 4, 1, {8, 1, 4, 2}),
         {"........", "........", "2222....", "11111111"}},
        {"a run past the row's end goes on into the next",
         runs(8, 4, 1, {12, 3, 3, 1, 0, 1}),
         {"........", "........", "3333111.", "33333333"}},
        {"a literal past the row's end goes on into the next",
         runs(8, 4, 1, {6, 3, 0, 4, 1, 2, 1, 2, 0, 1}),
         {"........", "........", "12......", "33333312"}},
        {"an end of line after a run past the row's end goes back to the next row's start",
         runs(8, 4, 1, {12, 3, 0, 0, 2, 4, 0, 1}),
         {"........", "........", "4433....", "33333333"}},
        {"an end of line after a literal past the row's end",
         runs(8, 4, 1, {6, 3, 0, 5, 1, 2, 1, 2, 1, 0, 0, 0, 1, 4, 0, 1}),
         {"........", "........", "421.....", "33333312"}},
        {"an end of line after a full row without one",
         runs(8, 4, 1, {8, 3, 2, 4, 0, 0, 1, 1, 0, 1}),
         {"........", "........", "14......", "33333333"}},
        {"a move after a run past the row's end",
         runs(8, 4, 1, {12, 3, 0, 2, 1, 0, 2, 4, 0, 1}),
         {"........", "........", "3333.44.", "33333333"}},
        {"a move right past the row's end",
         runs(8, 4, 1, {2, 3, 0, 2, 7, 0, 3, 4, 0, 1}),
         {"........", "........", ".444....", "33......"}},
        {"a move up past the picture ends the runs",
         runs(8, 4, 1, {2, 3, 0, 2, 0, 9, 3, 4, 0, 1}),
         {"........", "........", "........", "33......"}},
        {"a move right past the picture ends the runs",
         runs(8, 4, 1, {2, 3, 0, 2, 250, 0, 0, 2, 250, 0, 0, 0, 2, 4, 0, 1}),
         {"........", "........", "........", "33......"}},
        {"runs past the picture",
         runs(8, 4, 1, {255, 3, 255, 3, 0, 1}),
         {"33333333", "33333333", "33333333", "33333333"}},
        {"a run past the picture ends the runs",
         runs(8, 4, 1, {255, 3, 0, 0, 2, 4, 0, 1}),
         {"33333333", "33333333", "33333333", "33333333"}},
        {"a run into the picture's end ends the runs",
         runs(8, 4, 1, {2, 3, 0, 2, 0, 3, 8, 1, 0, 0, 2, 4, 0, 1}),
         {"..111111", "........", "........", "33......"}},
        {"rows top first",
         runs(8, -4, 1, {3, 1, 0, 0, 2, 2, 0, 1, 0, 0}),
         {"111.....", "22......", "........", "........"}},
        {"4 bits: a run of two indices, a literal, an end of line, the end",
         runs(8, 2, 2, {5, 0x12, 0, 3, 0x34, 0, 0, 0, 8, 0x21, 0, 1}),
         {"21212121", "1212134."}},
        {"an end at once", runs(8, 2, 1, {0, 1}), {"........", "........"}},
    };
    const std::string colours = ".1234";
    for (const Case& c : cases)
    {
        std::string error;
        std::optional<Image> shown = DecodeImageFromMemory(c.bytes.data(), c.bytes.size(), &error);
        ASSERT_TRUE(shown) << c.what << ": " << error;
        std::vector<std::string> rows;
        for (int y = 0; y < shown->height; ++y)
        {
            std::string row;
            for (int x = 0; x < shown->width; ++x)
            {
                const uint8_t* p = shown->Row(y) + x * 4;
                const std::string bgra(reinterpret_cast<const char*>(p), 4);
                size_t index = 0;
                while (index < 5 && palette.substr(index * 4, 3) + '\xFF' != bgra)
                    ++index;
                row += index < 5 ? colours[index] : '?';
            }
            rows.push_back(row);
        }
        EXPECT_EQ(rows, c.rows) << c.what;
    }
}

TEST(HostilePicture, RunsThatGiveFarMorePixelsThanThePictureStop)
{
    // 1x3000 pixels, each row's end of line after a run of 255 pixels down the rows: each code
    // would give the pixels of 255 rows, and read to the end they would give 255 times the plain
    // picture's. They give at most about twice its pixels; the rows they do not reach show index 0.
    std::string codes;
    for (int row = 0; row < 3000; ++row)
        codes += std::string("\xFF\x01\0\0", 4);
    std::string colours;
    Put32LE(colours, 0x000000);
    Put32LE(colours, 0xFFFFFF);
    const std::string bmp = BmpHeaders(40, 1, 3000, 8, 1, 2, 0, codes.size()) + colours + codes;
    std::string error;
    std::optional<Image> shown = DecodeImageFromMemory(bmp.data(), bmp.size(), &error);
    ASSERT_TRUE(shown) << error;
    ASSERT_EQ(std::make_pair(shown->width, shown->height), std::make_pair(1, 3000));
    EXPECT_EQ(shown->Pixel(0, 2999), 0xFFFFFFFFu); // the bottom row, the first the runs give
    EXPECT_EQ(shown->Pixel(0, 0), 0xFF000000u);
}
