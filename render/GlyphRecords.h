// The program's glyph files: a spacing, then records of a character code, a size and the
// glyph's alpha rows (bottom row first).
#pragma once

#include <functional>
#include <string_view>

struct GlyphRecord
{
    unsigned char code;
    int width, height;
    const unsigned char* alpha; // width x height bytes, bottom row first
};

// Calls each for every whole record (at most maxRecords) and gives the spacing; false when
// the data is too short to hold even the spacing.
bool ReadGlyphRecords(std::string_view data, int maxRecords, int& spacing,
                      const std::function<void(const GlyphRecord&)>& each);
