// Pictures made pixel by pixel for the picture and drawing tests.
#pragma once

#include "platform/gfx/Image.h"

#include <cstring>
#include <functional>

namespace qvtest
{
// A picture whose every pixel is argb(x, y), 0xAARRGGBB.
inline qv::gfx::Image MakePicture(int width, int height, const std::function<uint32_t(int x, int y)>& argb)
{
    qv::gfx::Image image;
    image.width = width;
    image.height = height;
    image.bgra.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            uint32_t v = argb(x, y);
            std::memcpy(image.Row(y) + static_cast<size_t>(x) * 4, &v, 4);
        }
    return image;
}

inline uint32_t Argb(int a, int r, int g, int b)
{
    return (uint32_t(a & 0xFF) << 24) | (uint32_t(r & 0xFF) << 16) | (uint32_t(g & 0xFF) << 8) |
           uint32_t(b & 0xFF);
}
} // namespace qvtest
