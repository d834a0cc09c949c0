// The image value's part of a DATAR payload as it is read: the picture's name and digest, the
// mask's name and eight numbers. Whatever takes a value part in (the value itself, the players'
// allowances) reads it here, so that all see the very fields the value takes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct ImageValuePart
{
    std::string picture;
    std::array<uint8_t, 20> digest{};
    std::string mask;
    int gridSize = 0, offsetX = 0, offsetY = 0;
    int viewpointX = 0, viewpointY = 0, zoomPercent = 0;
    int width = 0, height = 0;

    // The part in those bytes; nullopt when it is cut short or bytes are left over.
    static std::optional<ImageValuePart> Read(const uint8_t* data, size_t size);
};
