// Recognises the picture formats the program reads (PNG, JPEG, GIF, BMP, TGA) from their
// bytes and reads each one's real size from its header before anything is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv::gfx
{
enum class ImageFormat
{
    Unknown,
    Png,
    Jpeg,
    Gif,
    Bmp,
    Tga,
};
const char* ImageFormatName(ImageFormat format);

// How a picture's alpha is shown where the library reads it otherwise.
enum class PictureAlpha
{
    AsDecoded,
    // A BMP of 32 bits a pixel that declares no alpha (bit fields without an alpha mask, or plain
    // pixels under a header that could declare one): its fourth bytes are not alpha.
    None,
    // A BMP of 32 bits a pixel under the first Windows header, which cannot declare alpha: its
    // fourth bytes are alpha unless every one is 0.
    FourthBytesUnlessAllZero,
    // A TGA of 16 bits a pixel whose header declares an attribute bit: the top bit is alpha
    // unless no pixel has it set.
    TopBitUnlessNoneSet,
};

// What the header says. A picture may be decoded only when problem is empty: the format
// is known, every size it declares (for GIF the screen and every frame) is within the cap,
// and the bytes present could hold that many pixels.
struct ImageHeader
{
    ImageFormat format = ImageFormat::Unknown;
    int64_t width = 0, height = 0; // of the picture that is decoded (for GIF its first frame)
    // Spans of the bytes that the decoder is not given: parts the picture does not need that the
    // library reads outside its blocks on (a JPEG's metadata segments and stray bytes, what
    // follows a TGA's pixels). In order, not overlapping.
    struct Span
    {
        uint64_t at, length;
    };
    std::vector<Span> leftOut;
    PictureAlpha alpha = PictureAlpha::AsDecoded;
    std::string problem;
};

// Reads only the bytes given; never decodes pixels.
ImageHeader ReadImageHeader(const void* data, size_t size);
} // namespace qv::gfx
