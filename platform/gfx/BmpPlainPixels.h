// The plain pixels of a run-length BMP (runs of 8 or 4-bit palette indices), made from its runs
// for the library, which never reads them.
#pragma once

#include "platform/gfx/BmpLayout.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv::gfx
{
// One byte a pixel.
inline uint64_t BmpPlainRowBytes(uint64_t width)
{
    return (width + 3) / 4 * 4;
}

// The runs from layout.pixelsAt to the end of data as rows of one byte a pixel, each padded to
// 4 bytes, in the file's order of rows. The runs are read as ImageMagick reads them: a stream of
// pixels over the rows, in which a run or literal goes on into the next row, an end of line
// takes the start of the row after the one the last end of line (or move) began (writers that pad
// rows give pixels past a row's end, which the next row's pixels cover), and a move goes right and
// up from where the pixels are. The runs end at their end, at the end of the picture or when
// anything reaches past it. Pixels no run gives are index 0. Codes read and pixels given are
// counted: at most twice the picture's rows padded to 8 pixels, as honest writers' runs take
// (each code gives a pixel, ends a line or moves, and a padded row gives at most 7 pixels more):
// a hostile picture costs what a plain one of its size does.
std::string BmpPlainPixels(const uint8_t* data, size_t size, const BmpLayout& layout);
} // namespace qv::gfx
