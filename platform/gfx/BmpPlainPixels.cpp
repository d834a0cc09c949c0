// Run-length BMP pixels made plain.
#include "platform/gfx/BmpPlainPixels.h"

#include <algorithm>
#include <cstring>

namespace qv::gfx
{
namespace
{
class RunsReader
{
public:
    RunsReader(const uint8_t* data, size_t size, const BmpLayout& layout)
        : m_data(data), m_size(size), m_at(layout.pixelsAt), m_width(static_cast<uint64_t>(layout.width)),
          m_pixels(m_width * layout.Rows()), m_rowBytes(BmpPlainRowBytes(m_width)),
          m_fourBits(layout.compression == 2), m_work(2 * layout.Rows() * (m_width + 8))
    {
        m_plain.resize(static_cast<size_t>(m_rowBytes * layout.Rows()));
    }

    std::string Read()
    {
        // Two bytes: a count and an index (a run), or 0 and an escape: the end of a line (0), of
        // the picture (1), a move (2, then right and up), or a literal of that many indices (3 or
        // more), padded to an even number of bytes.
        while (m_next < m_pixels && m_size - m_at >= 2 && m_work > 0)
        {
            const uint32_t count = m_data[m_at], code = m_data[m_at + 1];
            m_at += 2;
            --m_work;
            if (count > 0)
                Give(count, nullptr, static_cast<uint8_t>(code));
            else if (code == 0)
                m_next = ++m_row * m_width;
            else if (code == 1)
                break;
            else if (code == 2)
            {
                if (m_size - m_at < 2)
                    break;
                m_row += m_data[m_at + 1];
                m_next += m_data[m_at + 1] * m_width + m_data[m_at];
                m_at += 2;
            }
            else
            {
                const uint64_t bytes = m_fourBits ? (code + 1) / 2 : code;
                const uint64_t present = std::min<uint64_t>(bytes, m_size - m_at);
                Give(std::min<uint64_t>(code, m_fourBits ? present * 2 : present), m_data + m_at, 0);
                m_at = std::min<uint64_t>(m_at + bytes + bytes % 2, m_size);
            }
        }
        return std::move(m_plain);
    }

private:
    // count pixels from m_next on: the literal indices when given, else a run of index (of its
    // two halves in turn at 4 bits).
    void Give(uint64_t count, const uint8_t* literal, uint8_t index)
    {
        for (uint64_t k = 0; k < count && m_next < m_pixels && m_work > 0;)
        {
            const uint64_t column = m_next % m_width;
            const uint64_t part = std::min({count - k, m_width - column, m_pixels - m_next, m_work});
            uint8_t* out =
                reinterpret_cast<uint8_t*>(m_plain.data()) + m_next / m_width * m_rowBytes + column;
            if (!m_fourBits && literal)
                std::memcpy(out, literal + k, static_cast<size_t>(part));
            else if (!m_fourBits)
                std::memset(out, index, static_cast<size_t>(part));
            else
                for (uint64_t i = k; i < k + part; ++i)
                {
                    const uint8_t pair = literal ? literal[i / 2] : index;
                    *out++ = static_cast<uint8_t>(i % 2 ? pair & 0x0F : pair >> 4);
                }
            k += part;
            m_next += part;
            m_work -= part;
        }
    }

    const uint8_t* m_data;
    size_t m_size;
    uint64_t m_at, m_width, m_pixels, m_rowBytes;
    bool m_fourBits;
    // Codes read and pixels given, counted down.
    uint64_t m_work;
    // The row an end of line moves on from, and where the next pixels go (counted over the rows
    // without their padding).
    uint64_t m_row = 0, m_next = 0;
    std::string m_plain;
};
} // namespace

std::string BmpPlainPixels(const uint8_t* data, size_t size, const BmpLayout& layout)
{
    return RunsReader(data, size, layout).Read();
}
} // namespace qv::gfx
