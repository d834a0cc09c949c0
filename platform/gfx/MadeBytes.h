// Bytes the picture library is given that are made as it reads them (the pixels of runs made
// plain, pixels of one depth given at another): a large picture is not held twice on its way to
// the library.
#pragma once

#include <cstdint>
#include <string>

namespace qv::gfx
{
class MadeBytes
{
public:
    virtual ~MadeBytes() = default;
    MadeBytes(const MadeBytes&) = delete;
    MadeBytes& operator=(const MadeBytes&) = delete;

    uint64_t Size() const { return m_size; }
    // Bytes from..from + count, within Size(). Reads follow each other; one from an earlier place
    // makes the bytes again from their start, and a second such one makes them all once and keeps
    // them.
    void Read(uint64_t from, uint8_t* out, uint64_t count);

protected:
    explicit MadeBytes(uint64_t size) : m_size(size) {}
    // Back to the first byte.
    virtual void Restart() = 0;
    // The next count bytes, into out when given (else passed over).
    virtual void Walk(uint8_t* out, uint64_t count) = 0;

private:
    uint64_t m_size, m_made = 0;
    int m_walksAgain = 0;
    std::string m_whole;
};
} // namespace qv::gfx
