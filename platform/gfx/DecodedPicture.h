// A picture kept as it was decoded: its rows are read in place, 3 bytes a pixel (blue, green,
// red) or 4 (blue, green, red, alpha); a picture of another depth is brought to 4 bytes once.
// A large map is held once, at the size the decoder gave it, with no copy made on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct FIBITMAP;

namespace qv::gfx
{
class DecodedPicture
{
public:
    // Decodes as DecodeImageFromMemory does (the same formats, checks and refusals); null when
    // refused, with why in error when given.
    static std::unique_ptr<DecodedPicture> Decode(const void* data, size_t size, std::string* error = nullptr);
    // A picture to fill row by row (3 or 4 bytes a pixel); null when it cannot be had.
    static std::unique_ptr<DecodedPicture> Blank(int width, int height, int bytesPerPixel);
    ~DecodedPicture();
    DecodedPicture(const DecodedPicture&) = delete;
    DecodedPicture& operator=(const DecodedPicture&) = delete;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int BytesPerPixel() const { return m_bytes; }
    // A row, the top one first.
    const uint8_t* Row(int y) const { return m_bottom - static_cast<ptrdiff_t>(y) * m_pitch; }
    uint8_t* MutableRow(int y) { return m_bottom - static_cast<ptrdiff_t>(y) * m_pitch; }
    // Part of a row as blue, green, red, alpha (alpha 255 for a picture without one).
    void ReadRow(int y, int x, int count, uint8_t* bgra) const;

private:
    explicit DecodedPicture(FIBITMAP* dib);

    FIBITMAP* m_dib;
    int m_width = 0, m_height = 0, m_bytes = 4;
    ptrdiff_t m_pitch = 0;
    // The top row's address: the decoder keeps the rows bottom up.
    uint8_t* m_bottom = nullptr;
};
} // namespace qv::gfx
