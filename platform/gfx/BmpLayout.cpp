// BMP layout.
#include "platform/gfx/BmpLayout.h"

namespace qv::gfx
{
namespace
{
uint32_t Le16(const uint8_t* p)
{
    // Little-endian, as every BMP field is.
    return p[0] | (uint32_t(p[1]) << 8);
}

uint32_t Le32(const uint8_t* p)
{
    return Le16(p) | (Le16(p + 2) << 16);
}
} // namespace

bool BmpInfoExtendsTheFirst(uint32_t infoSize)
{
    // The 40-byte first version and the 12-byte one are not among these.
    return infoSize == 52 || infoSize == 56 || infoSize == 108 || infoSize == 124;
}

BmpLayout BmpLayout::Read(const uint8_t* data)
{
    BmpLayout layout;
    const uint8_t* info = data + kBmpInfoAt;
    layout.infoSize = Le32(info);
    layout.pixelsAt = Le32(data + 10);
    // The 12-byte header holds 16-bit width and height and the bits at 10; compression, colours
    // and alphaMask stay 0.
    if (layout.infoSize == 12)
    {
        layout.width = Le16(info + 4);
        layout.height = Le16(info + 6);
        layout.bits = Le16(info + 10);
        return layout;
    }
    // Read as signed 32 bits, so a negative height marks rows top first.
    layout.width = static_cast<int32_t>(Le32(info + 4));
    layout.height = static_cast<int32_t>(Le32(info + 8));
    layout.bits = Le16(info + 14);
    layout.compression = Le32(info + 16);
    if (layout.bits <= 8)
    {
        // Colours used, at 32: 0 or more than 1 << bits means all of them, so 8 bits with 0 gives
        // 256.
        const uint32_t used = Le32(info + 32), most = 1u << layout.bits;
        layout.colours = used == 0 || used > most ? most : used;
    }
    // The alpha mask follows the red, green and blue masks at 40, 44 and 48.
    if (layout.infoSize >= 56)
        layout.alphaMask = Le32(info + 52);
    return layout;
}
} // namespace qv::gfx
