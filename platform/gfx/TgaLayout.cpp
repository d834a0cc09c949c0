// TGA layout and run-length packets.
#include "platform/gfx/TgaLayout.h"

#include <cstring>

namespace qv::gfx
{
namespace
{
uint32_t Le16(const uint8_t* p)
{
    // The value is read as little-endian 16 bits.
    return p[0] | (uint32_t(p[1]) << 8);
}

// "TRUEVISION-XFILE", a dot and a zero byte.
const char kFooterSignature[] = "TRUEVISION-XFILE.";
} // namespace

TgaLayout TgaLayout::Read(const uint8_t* data)
{
    TgaLayout layout;
    layout.type = data[2];
    layout.mapEntryBits = data[7];
    layout.width = Le16(data + 12);
    layout.height = Le16(data + 14);
    // The colour map has bytes only when the map-type byte is set. For example, 256 entries of 24
    // bits take 768 bytes.
    const uint64_t mapBytes = data[1] ? uint64_t(Le16(data + 5)) * ((layout.mapEntryBits + 7) / 8) : 0;
    layout.pixelsAt = 18 + uint64_t(data[0]) + mapBytes;
    // Bits are rounded up to whole bytes, so 15 or 16 bits give 2 bytes.
    layout.pixelBytes = (uint64_t(data[16]) + 7) / 8;
    return layout;
}

uint64_t WalkTgaRuns(const uint8_t* data, size_t size, const TgaLayout& layout, std::string& why)
{
    const uint64_t pixels = layout.Pixels(), pixelBytes = layout.pixelBytes;
    uint64_t at = layout.pixelsAt;
    for (uint64_t done = 0; done < pixels;)
    {
        if (at >= size)
        {
            why = "its run-length data ends early";
            return 0;
        }
        const uint32_t packet = data[at++];
        const uint64_t count = (packet & 0x7F) + 1;
        const bool run = packet & 0x80;
        const uint64_t length = run ? pixelBytes : count * pixelBytes;
        // A packet reaching past the last pixel is refused.
        if (done + count > pixels)
        {
            why = "a run goes past the end of the picture";
            return 0;
        }
        // Comparing against size - at cannot overflow, and the check at the loop's top keeps at <=
        // size here.
        if (length > size - at)
        {
            why = "its run-length data ends early";
            return 0;
        }
        at += length;
        done += count;
    }
    return at;
}

bool EndsAsTgaFooter(const uint8_t* end)
{
    // Only 16 bytes are compared: the signature without its dot and zero. The caller must ensure
    // that 18 bytes lie before end.
    return std::memcmp(end - 18, kFooterSignature, 16) == 0;
}

std::string EmptyTgaFooter()
{
    // sizeof counts the trailing zero, so the footer is 8 zero bytes plus 18.
    return std::string(8, '\0') + std::string(kFooterSignature, sizeof(kFooterSignature));
}
} // namespace qv::gfx
