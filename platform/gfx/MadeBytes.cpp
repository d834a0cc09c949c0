// Bytes made as they are read, walked again when read from an earlier place.
#include "platform/gfx/MadeBytes.h"

#include <cstring>

namespace qv::gfx
{
void MadeBytes::Read(uint64_t from, uint8_t* out, uint64_t count)
{
    if (!m_whole.empty())
    {
        std::memcpy(out, m_whole.data() + from, static_cast<size_t>(count));
        return;
    }
    if (from < m_made)
    {
        Restart();
        m_made = 0;
        if (++m_walksAgain > 1)
        {
            m_whole.resize(static_cast<size_t>(m_size));
            Walk(reinterpret_cast<uint8_t*>(m_whole.data()), m_size);
            std::memcpy(out, m_whole.data() + from, static_cast<size_t>(count));
            return;
        }
    }
    Walk(nullptr, from - m_made);
    Walk(out, count);
    m_made = from + count;
}
} // namespace qv::gfx
