// Run-length TGA pixels made plain as they are read.
#include "platform/gfx/TgaPlainPixels.h"

#include <algorithm>
#include <cstring>

namespace qv::gfx
{
TgaPlainPixels::TgaPlainPixels(const uint8_t* data, const TgaLayout& layout)
    : MadeBytes(layout.PlainBytes()), m_data(data), m_layout(layout), m_packetAt(layout.pixelsAt)
{
}

void TgaPlainPixels::Restart()
{
    m_packetAt = m_layout.pixelsAt;
    m_inPacket = 0;
}

void TgaPlainPixels::Walk(uint8_t* out, uint64_t count)
{
    const uint64_t pixelBytes = m_layout.pixelBytes;
    while (count > 0)
    {
        // m_inPacket is how many of this packet's output bytes were already given.
        const uint32_t packet = m_data[m_packetAt];
        const bool run = packet & 0x80;
        const uint64_t packetBytes = ((packet & 0x7F) + 1) * pixelBytes;
        const uint64_t part = std::min(count, packetBytes - m_inPacket);
        const uint8_t* pixels = m_data + m_packetAt + 1;
        // A run's bytes are built once per packet. A skip with null out builds nothing.
        if (out && run && m_runAt != m_packetAt)
        {
            // The pixel, then what is made so far again until the run's bytes are all there.
            std::memcpy(m_run, pixels, static_cast<size_t>(pixelBytes));
            // Doubling fills the run quickly. For example, a 4-byte pixel over 400 bytes copies 4,
            // 8, 16 … 128 bytes, then the last 144.
            for (uint64_t made = pixelBytes; made < packetBytes; made *= 2)
                std::memcpy(m_run + made, m_run, static_cast<size_t>(std::min(made, packetBytes - made)));
            m_runAt = m_packetAt;
        }
        if (out)
        {
            std::memcpy(out, (run ? m_run : pixels) + m_inPacket, static_cast<size_t>(part));
            out += part;
        }
        m_inPacket += part;
        count -= part;
        if (m_inPacket == packetBytes)
        {
            // The next packet starts after the header byte and either one pixel (a run) or all of
            // its pixels.
            m_packetAt += 1 + (run ? pixelBytes : packetBytes);
            m_inPacket = 0;
        }
    }
}
} // namespace qv::gfx
