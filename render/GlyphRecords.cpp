// Reading glyph files.
#include "render/GlyphRecords.h"

#include <cstdint>

bool ReadGlyphRecords(std::string_view data, int maxRecords, int& spacing,
                      const std::function<void(const GlyphRecord&)>& each)
{
    if (data.size() < 4)
        return false;
    // The spacing is the first four bytes, little-endian, read as a signed 32-bit number.
    uint32_t value = static_cast<uint8_t>(data[0]) | static_cast<uint8_t>(data[1]) << 8 |
                     static_cast<uint8_t>(data[2]) << 16 |
                     static_cast<uint32_t>(static_cast<uint8_t>(data[3])) << 24;
    spacing = static_cast<int32_t>(value);
    size_t at = 4;
    for (int record = 0; record < maxRecords; ++record)
    {
        // at never passes the data's size, so these subtractions cannot wrap. A record cut short
        // ends the reading, but the call still counts as success.
        if (data.size() - at < 3)
            break;
        GlyphRecord glyph{static_cast<unsigned char>(data[at]), static_cast<unsigned char>(data[at + 1]),
                          static_cast<unsigned char>(data[at + 2]), nullptr};
        size_t bytes = static_cast<size_t>(glyph.width) * glyph.height;
        at += 3;
        if (data.size() - at < bytes)
            break;
        // The glyph's alpha points into data, so it is valid only while that storage lives.
        glyph.alpha = reinterpret_cast<const unsigned char*>(data.data() + at);
        at += bytes;
        each(glyph);
    }
    return true;
}
