// Where a TGA's parts lie, read from its 18-byte header, and the walk over its run-length
// packets: shared by the header check and the plain pixels the library is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv::gfx
{
struct TgaLayout
{
    uint32_t type = 0;         // 1, 2, 3 plain (mapped, colour, grey); 9, 10, 11 run-length
    uint32_t mapEntryBits = 0; // of a colour map's entries
    int64_t width = 0, height = 0;
    uint64_t pixelsAt = 0; // after the header, the id field and the colour map
    uint64_t pixelBytes = 0;

    // From the first 18 bytes of data, which must be there.
    static TgaLayout Read(const uint8_t* data);
    bool RunLength() const { return type >= 9; }
    uint64_t Pixels() const { return uint64_t(width) * uint64_t(height); }
    uint64_t PlainBytes() const { return Pixels() * pixelBytes; }
};

// Walks the run-length packets from layout.pixelsAt until they give the picture's pixels: each
// is one header byte (count - 1, the top bit for a run) and one pixel (a run) or count pixels.
// Returns where they end; on data that ends early or a run past the picture's end returns 0
// with why in words for the user.
uint64_t WalkTgaRuns(const uint8_t* data, size_t size, const TgaLayout& layout, std::string& why);

// True when the 18 bytes before end are a footer's signature (the 8 before them say where the
// footer's parts are).
bool EndsAsTgaFooter(const uint8_t* end);
// A footer that points to no extension area nor developer area.
std::string EmptyTgaFooter();
} // namespace qv::gfx
