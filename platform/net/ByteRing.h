// A fixed-size byte ring: the send and receive buffers of a connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CByteRing
{
public:
    explicit CByteRing(size_t capacity);

    size_t Capacity() const { return m_data.size(); }
    size_t Size() const { return m_size; }
    size_t Free() const { return m_data.size() - m_size; }
    bool Empty() const { return m_size == 0; }

    // Appends up to count bytes; returns how many were taken.
    size_t Write(const void* data, size_t count);
    // Copies up to count bytes from the front without consuming them.
    size_t Peek(void* out, size_t count) const;
    // Copies and consumes up to count bytes from the front.
    size_t Read(void* out, size_t count);
    // Drops up to count bytes from the front.
    size_t Discard(size_t count);
    void Clear() { m_head = m_size = 0; }

    // The contiguous readable block at the front, and the contiguous writable block after the
    // end (both may be shorter than Size() / Free() when they wrap); for socket calls.
    const uint8_t* ReadBlock(size_t* length) const;
    uint8_t* WriteBlock(size_t* length);
    // Marks count bytes of the write block as filled.
    void CommitWrite(size_t count);

private:
    std::vector<uint8_t> m_data;
    size_t m_head = 0;
    size_t m_size = 0;
};
