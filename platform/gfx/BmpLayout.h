// Where a BMP's parts lie and how its pixels are coded, read from its file and info headers:
// shared by the header check and the bytes the library is given.
#pragma once

#include <cstdint>

namespace qv::gfx
{
// The library reads the 40-byte BMP info header of the first Windows version only.
constexpr uint32_t kBmpInfoBytes = 40;
constexpr uint64_t kBmpInfoAt = 14;
// True for the info headers of the Windows versions that extend that one: 52 and 56 bytes
// (its colour masks), 108 (the fourth) and 124 (the fifth, ImageMagick's default).
bool BmpInfoExtendsTheFirst(uint32_t infoSize);

struct BmpLayout
{
    uint32_t infoSize = 0;
    int64_t width = 0, height = 0; // the height below 0 for rows top first
    uint32_t bits = 0, compression = 0;
    uint64_t pixelsAt = 0;
    // Palette entries of 4 bytes after the info header (for 1, 4 and 8 bits a pixel).
    uint32_t colours = 0;
    // The mask of the alpha bits a header of 56 bytes or more declares (0 for none).
    uint32_t alphaMask = 0;

    // From data, which holds the file header and a 12-byte or a whole info header of 40 bytes or
    // more.
    static BmpLayout Read(const uint8_t* data);
    // Runs of 8 or 4-bit palette indices.
    bool RunLength() const { return compression == 1 || compression == 2; }
    bool BitFields() const { return compression == 3; }
    uint64_t Rows() const { return static_cast<uint64_t>(height < 0 ? -height : height); }
};
} // namespace qv::gfx
