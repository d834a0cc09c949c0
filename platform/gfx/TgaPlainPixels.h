// The plain pixels of a run-length TGA, made from its runs as the library reads them: a large
// picture is not held twice on its way to the library.
#pragma once

#include "platform/gfx/TgaLayout.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv::gfx
{
class TgaPlainPixels
{
public:
    // Over data whose runs the header check walked: they give the picture's pixels exactly.
    TgaPlainPixels(const uint8_t* data, const TgaLayout& layout);

    uint64_t Size() const { return m_layout.PlainBytes(); }
    // Bytes from..from + count of the plain pixels, within Size(). Reads follow each other;
    // one from an earlier place walks the runs again from their start, and a second such one
    // makes all the pixels once and keeps them.
    void Read(uint64_t from, uint8_t* out, uint64_t count);

private:
    // The next count bytes from where the walk is, into out when given.
    void Walk(uint8_t* out, uint64_t count);

    const uint8_t* m_data;
    TgaLayout m_layout;
    uint64_t m_packetAt = 0, m_inPacket = 0, m_made = 0;
    // The bytes of the run last met (at most 128 pixels of 4 bytes), and where its packet is.
    uint8_t m_run[128 * 4];
    uint64_t m_runAt = 0;
    int m_walksAgain = 0;
    std::string m_whole;
};
} // namespace qv::gfx
