// Pictures held as decoded.
#include "platform/gfx/DecodedPicture.h"

#include "platform/gfx/FreeImageDib.h"

#include <cstring>

namespace qv::gfx
{
std::unique_ptr<DecodedPicture> DecodedPicture::Decode(const void* data, size_t size, std::string* error)
{
    DibPointer dib = DecodeDib(data, size, error);
    if (!dib)
        return nullptr;
    // Ownership passes to the picture, whose destructor unloads the bitmap.
    return std::unique_ptr<DecodedPicture>(new DecodedPicture(dib.release()));
}

std::unique_ptr<DecodedPicture> DecodedPicture::Blank(int width, int height, int bytesPerPixel)
{
    // The library is made ready before it allocates.
    EnsureFreeImage();
    // Refused before allocating: a size below 1 or a depth other than 3 or 4 bytes.
    if (width <= 0 || height <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4))
        return nullptr;
    FIBITMAP* dib = FreeImage_Allocate(width, height, bytesPerPixel * 8);
    if (!dib)
        return nullptr;
    return std::unique_ptr<DecodedPicture>(new DecodedPicture(dib));
}

// Members start in declaration order, so m_height is set before m_bottom uses it; the last
// scanline is the top row (height 10: Row(2) is scanline 7); any depth but 24 bits counts as 4
// bytes.
DecodedPicture::DecodedPicture(FIBITMAP* dib)
    : m_dib(dib), m_width(static_cast<int>(FreeImage_GetWidth(dib))),
      m_height(static_cast<int>(FreeImage_GetHeight(dib))), m_bytes(FreeImage_GetBPP(dib) == 24 ? 3 : 4),
      m_pitch(static_cast<ptrdiff_t>(FreeImage_GetPitch(dib))),
      m_bottom(FreeImage_GetScanLine(dib, m_height > 0 ? m_height - 1 : 0))
{
}

DecodedPicture::~DecodedPicture()
{
    FreeImage_Unload(m_dib);
}

void DecodedPicture::ReadRow(int y, int x, int count, uint8_t* bgra) const
{
    // x and count are not checked: x + count must stay within the width.
    const uint8_t* in = Row(y) + static_cast<size_t>(x) * static_cast<size_t>(m_bytes);
    if (m_bytes == 4)
    {
        // 4-byte rows are already blue, green, red, alpha: one copy.
        std::memcpy(bgra, in, static_cast<size_t>(count) * 4);
        return;
    }
    // 3-byte pixels are widened, with alpha 255.
    for (int i = 0; i < count; ++i, in += 3, bgra += 4)
    {
        bgra[0] = in[0];
        bgra[1] = in[1];
        bgra[2] = in[2];
        bgra[3] = 255;
    }
}
} // namespace qv::gfx
