// The pixels of a 16-bit TGA whose header declares an attribute bit, given to the library as 32
// bits a pixel with that bit as alpha: the library drops the top bit of 16-bit pixels. Made as
// the library reads them.
#pragma once

#include "platform/gfx/MadeBytes.h"
#include "platform/gfx/TgaLayout.h"
#include "platform/gfx/TgaPlainPixels.h"

#include <cstdint>
#include <memory>

namespace qv::gfx
{
class TgaAlphaBitPixels : public MadeBytes
{
public:
    // Over data whose pixels (plain, or runs the header check walked) the header declares.
    TgaAlphaBitPixels(const uint8_t* data, const TgaLayout& layout);

    // True when any pixel has its top bit set: a picture with none would show nothing at all, and
    // is shown as the library reads it (opaque).
    static bool AnySet(const uint8_t* data, const TgaLayout& layout);

private:
    void Restart() override;
    void Walk(uint8_t* out, uint64_t count) override;
    // The 16-bit pixels from..from + count of a picture, plain or from its runs.
    class Source
    {
    public:
        Source(const uint8_t* data, const TgaLayout& layout);
        void Read(uint64_t from, uint8_t* out, uint64_t count);

    private:
        const uint8_t* m_plain = nullptr;
        std::unique_ptr<TgaPlainPixels> m_runs;
    };

    static constexpr uint64_t kChunk = 4096; // pixels made at a time
    Source m_source;
    uint64_t m_made = 0;
    // The last pixels made: kChunk or fewer from m_chunkAt on, 4 bytes each.
    uint64_t m_chunkAt = 0, m_chunkPixels = 0;
    uint8_t m_chunk[kChunk * 4];
};
} // namespace qv::gfx
