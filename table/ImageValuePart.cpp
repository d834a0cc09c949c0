// The image value's part of a DATAR payload as it is read.
#include "table/ImageValuePart.h"

#include <cstring>

namespace
{
// Reads a zero-terminated text of the value part; false when it does not end inside it.
bool ReadText(const uint8_t*& at, const uint8_t* end, std::string& out)
{
    const void* zero = std::memchr(at, 0, static_cast<size_t>(end - at));
    if (!zero)
        return false;
    out.assign(reinterpret_cast<const char*>(at), static_cast<const uint8_t*>(zero) - at);
    at = static_cast<const uint8_t*>(zero) + 1;
    return true;
}

bool ReadInt(const uint8_t*& at, const uint8_t* end, int& out)
{
    if (end - at < 4)
        return false;
    out = static_cast<int32_t>(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 |
                               uint32_t(at[3]) << 24);
    at += 4;
    return true;
}
} // namespace

std::optional<ImageValuePart> ImageValuePart::Read(const uint8_t* data, size_t size)
{
    if (!data)
        return std::nullopt;
    const uint8_t* at = data;
    const uint8_t* end = data + size;
    ImageValuePart part;
    if (!ReadText(at, end, part.picture) || end - at < 20)
        return std::nullopt;
    std::memcpy(part.digest.data(), at, 20);
    at += 20;
    if (!ReadText(at, end, part.mask))
        return std::nullopt;
    for (int* n : {&part.gridSize, &part.offsetX, &part.offsetY, &part.viewpointX, &part.viewpointY,
                   &part.zoomPercent, &part.width, &part.height})
        if (!ReadInt(at, end, *n))
            return std::nullopt;
    // What is left over is no part of the value: the part is malformed.
    if (at != end)
        return std::nullopt;
    return part;
}
