// The plain pixels of a run-length TGA, made from its runs as the library reads them.
#pragma once

#include "platform/gfx/MadeBytes.h"
#include "platform/gfx/TgaLayout.h"

#include <cstddef>
#include <cstdint>

namespace qv::gfx
{
class TgaPlainPixels : public MadeBytes
{
public:
    // Over data whose runs the header check walked: they give the picture's pixels exactly.
    TgaPlainPixels(const uint8_t* data, const TgaLayout& layout);

private:
    void Restart() override;
    void Walk(uint8_t* out, uint64_t count) override;

    const uint8_t* m_data;
    TgaLayout m_layout;
    uint64_t m_packetAt = 0, m_inPacket = 0;
    // The bytes of the run last met (at most 128 pixels of 4 bytes), and where its packet is.
    uint8_t m_run[128 * 4];
    uint64_t m_runAt = 0;
};
} // namespace qv::gfx
