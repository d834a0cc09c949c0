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
    std::string problem;
};

// Reads only the bytes given; never decodes pixels.
ImageHeader ReadImageHeader(const void* data, size_t size);
} // namespace qv::gfx
