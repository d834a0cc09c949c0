// 16-bit TGA pixels with an alpha bit, made 32-bit as they are read.
#include "platform/gfx/TgaAlphaBitPixels.h"

#include <algorithm>
#include <cstring>

namespace qv::gfx
{
TgaAlphaBitPixels::Source::Source(const uint8_t* data, const TgaLayout& layout)
{
    // A run-length picture is read through TgaPlainPixels, which expands its runs. A plain one is
    // read straight from pixelsAt.
    if (layout.RunLength())
        m_runs = std::make_unique<TgaPlainPixels>(data, layout);
    else
        m_plain = data + layout.pixelsAt;
}

// from and count are byte offsets in the plain 16-bit data, so callers pass pixel*2.
void TgaAlphaBitPixels::Source::Read(uint64_t from, uint8_t* out, uint64_t count)
{
    if (m_runs)
        m_runs->Read(from, out, count);
    else
        std::memcpy(out, m_plain + from, static_cast<size_t>(count));
}

TgaAlphaBitPixels::TgaAlphaBitPixels(const uint8_t* data, const TgaLayout& layout)
    : MadeBytes(layout.Pixels() * 4), m_source(data, layout)
{
}

bool TgaAlphaBitPixels::AnySet(const uint8_t* data, const TgaLayout& layout)
{
    Source source(data, layout);
    // The pixels are scanned kChunk at a time in a stack buffer. The scan stops at the first set
    // bit.
    uint8_t pixels[kChunk * 2];
    for (uint64_t at = 0; at < layout.Pixels(); at += kChunk)
    {
        const uint64_t count = std::min(kChunk, layout.Pixels() - at);
        source.Read(at * 2, pixels, count * 2);
        for (uint64_t i = 0; i < count; ++i)
            if (pixels[i * 2 + 1] & 0x80)
                return true;
    }
    return false;
}

void TgaAlphaBitPixels::Restart()
{
    // Zeroing m_chunkPixels empties the held chunk, so the next Walk makes a new one.
    m_made = m_chunkAt = m_chunkPixels = 0;
}

void TgaAlphaBitPixels::Walk(uint8_t* out, uint64_t count)
{
    // Five bits a channel brought to eight as the library brings them (the lower of the two
    // nearest), and the top bit as alpha; blue, green, red, alpha as a 32-bit TGA holds them.
    const uint64_t pixels = Size() / 4;
    // A null out skips count bytes without making them.
    if (!out)
    {
        m_made += count;
        return;
    }
    while (count > 0)
    {
        // m_made counts output bytes, at 4 per pixel.
        const uint64_t pixel = m_made / 4;
        // A new chunk is made when the pixel lies outside the held one. For example, m_made 16384
        // is pixel 4096, which starts a new chunk at 4096.
        if (pixel < m_chunkAt || pixel >= m_chunkAt + m_chunkPixels)
        {
            uint8_t words[kChunk * 2];
            m_chunkAt = pixel;
            m_chunkPixels = std::min(kChunk, pixels - pixel);
            m_source.Read(pixel * 2, words, m_chunkPixels * 2);
            for (uint64_t i = 0; i < m_chunkPixels; ++i)
            {
                const uint32_t word = words[i * 2] | (uint32_t(words[i * 2 + 1]) << 8);
                uint8_t* made = m_chunk + i * 4;
                // v*255/31 truncates, so 31 gives 255 and 16 gives 131.
                made[0] = static_cast<uint8_t>((word & 0x1F) * 255 / 31);
                made[1] = static_cast<uint8_t>(((word >> 5) & 0x1F) * 255 / 31);
                made[2] = static_cast<uint8_t>(((word >> 10) & 0x1F) * 255 / 31);
                made[3] = word & 0x8000 ? 255 : 0;
            }
        }
        const uint64_t within = m_made - m_chunkAt * 4;
        // At most the rest of the chunk is copied, and the loop makes the next chunk for what
        // remains.
        const uint64_t part = std::min(count, m_chunkPixels * 4 - within);
        std::memcpy(out, m_chunk + within, static_cast<size_t>(part));
        out += part;
        m_made += part;
        count -= part;
    }
}
} // namespace qv::gfx
