// A fixed-size byte ring.
#include "platform/net/ByteRing.h"

#include <algorithm>
#include <cstring>

CByteRing::CByteRing(size_t capacity) : m_data(capacity) {}

// Clamps count to the free space first, so the loop ends once the ring is full. It copies at most
// two blocks, the one up to the array's end and the one from index 0. For example, with capacity
// 8, head 2 and size 2, the free bytes start at index 4: the first block is indexes 4..7, and the
// second is 0..1.
size_t CByteRing::Write(const void* data, size_t count)
{
    count = std::min(count, Free());
    const uint8_t* in = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < count)
    {
        size_t length;
        uint8_t* block = WriteBlock(&length);
        length = std::min(length, count - done);
        std::memcpy(block, in + done, length);
        CommitWrite(length);
        done += length;
    }
    return count;
}

size_t CByteRing::Peek(void* out, size_t count) const
{
    count = std::min(count, m_size);
    uint8_t* dest = static_cast<uint8_t*>(out);
    // first is the part that lies before the array's end. The rest wraps to the start. For
    // example, with capacity 8, head 6 and count 4, bytes 6..7 are copied first and then bytes
    // 0..1.
    size_t first = std::min(count, m_data.size() - m_head);
    std::memcpy(dest, m_data.data() + m_head, first);
    if (count > first)
        std::memcpy(dest + first, m_data.data(), count - first);
    return count;
}

size_t CByteRing::Read(void* out, size_t count)
{
    count = Peek(out, count);
    Discard(count);
    return count;
}

size_t CByteRing::Discard(size_t count)
{
    count = std::min(count, m_size);
    m_head = (m_head + count) % m_data.size();
    m_size -= count;
    // An emptied ring starts again at index 0, so the next write gets the whole array as one
    // block.
    if (m_size == 0)
        m_head = 0;
    return count;
}

const uint8_t* CByteRing::ReadBlock(size_t* length) const
{
    *length = std::min(m_size, m_data.size() - m_head);
    return m_data.data() + m_head;
}

uint8_t* CByteRing::WriteBlock(size_t* length)
{
    size_t tail = (m_head + m_size) % m_data.size();
    *length = m_size == m_data.size() ? 0 : (tail >= m_head ? m_data.size() - tail : m_head - tail);
    return m_data.data() + tail;
}

void CByteRing::CommitWrite(size_t count)
{
    // Clamped to the free space, so a count larger than the block cannot push the size past
    // capacity.
    m_size += std::min(count, Free());
}
