// Textures of the drawing device: the CPU master copy and its locks.
#include "platform/gfx/Texture.h"

#include "platform/gfx/Device.h"

#include <cstring>

namespace qv::gfx
{
// m_keepCopy is forced true for a render target, for a texture without a device, and on a device
// that does not keep textures. Only a plain texture on a device that keeps textures, asked without
// keepCopy, starts with an empty copy.
Texture::Texture(Device* device, int width, int height, Pool pool, bool keepCopy,
                 std::vector<uint8_t>* pixels)
    : m_device(device), m_width(width), m_height(height), m_pool(pool),
      m_keepCopy(keepCopy || pool == Pool::RenderTarget || !device || !device->KeepsTextures())
{
    // A render target on a device that keeps textures is drawn there: its copy is made when it
    // is locked (and read back then), not zeroed up front for nothing.
    const bool drawnOnDevice = pool == Pool::RenderTarget && device && device->KeepsTextures();
    // The sum is taken in size_t so that a large texture cannot overflow int. For example, 512 x
    // 512 x 4 is 1,048,576 bytes.
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4u;
    // Given pixels are taken only when their size matches exactly. A vector of any other size is
    // left with the caller, and the copy is filled with zeros instead.
    if (m_keepCopy && !drawnOnDevice && pixels && pixels->size() == bytes)
        m_pixels = std::move(*pixels);
    else if (m_keepCopy && !drawnOnDevice)
        m_pixels.assign(bytes, 0);
}

Texture::~Texture()
{
    // The device drops what it holds for this texture before the object goes away.
    if (m_device)
        m_device->ForgetTexture(this);
}

uint8_t* Texture::Lock(const Rect* area, int* pitch)
{
    // A second Lock before Unlock fails rather than handing out the copy twice.
    if (m_locked)
        return nullptr;
    Rect whole{0, 0, m_width, m_height};
    Rect r = area ? *area : whole;
    // The area must lie wholly inside the texture and must not be empty.
    if (r.left < 0 || r.top < 0 || r.right > m_width || r.bottom > m_height || r.IsEmpty())
        return nullptr;
    // The device is told before the copy can change.
    if (m_device)
        m_device->TextureChanging(*this);
    // Locked pixels may be given any alpha, so opacity is no longer known.
    m_opaque = false;
    // An empty copy means it was given up. It is rebuilt at full size and filled from the device's
    // pixels.
    if (m_pixels.empty())
    {
        // Given up once the device had it: the device's pixels come back.
        m_pixels.assign(static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 4u, 0);
        if (m_device)
            m_device->ReadTexture(*this);
    }
    else if (m_pool == Pool::RenderTarget && m_device)
        m_device->ReadTexture(*this);
    m_locked = true;
    // The blocks are marked now, but the revision moves only at Unlock.
    NoteChange(r);
    if (pitch)
        *pitch = m_width * 4;
    // The pointer is to the area's top-left corner inside the whole copy, and the pitch is a full
    // row. For example, left 3 and top 2 on width 100 gives (2*100+3)*4 = 812 bytes in.
    return m_pixels.data() + (static_cast<size_t>(r.top) * m_width + r.left) * 4;
}

bool Texture::AllOpaque(const uint8_t* bgra, size_t pitch) const
{
    for (int y = 0; y < m_height; ++y)
    {
        const uint8_t* row = bgra + pitch * static_cast<size_t>(y);
        uint8_t all = 0xFF;
        // Byte 3 of each BGRA pixel is its alpha. ANDing a row's alphas stays 0xFF only if every
        // pixel has full alpha.
        for (int x = 0; x < m_width; ++x)
            all &= row[size_t(x) * 4 + 3];
        if (all != 0xFF)
            return false;
    }
    return true;
}

void Texture::NoteChange(const Rect& area)
{
    // Block i of a side of n pixels spans [i * n / grid, (i + 1) * n / grid).
    auto first = [](int at, int side) { return int(int64_t(at) * kChangeGrid / side); };
    // This gives the block that holds pixel end-1. For example, width 512 with left 60 and right
    // 70 gives blocks 0 (480/512) and 1 (559/512).
    auto last = [](int end, int side) { return int((int64_t(end) * kChangeGrid - 1) / side); };
    const int left = first(area.left, m_width), right = last(area.right, m_width);
    const int top = first(area.top, m_height), bottom = last(area.bottom, m_height);
    // This sets bits left..right of one grid row. Left 0 and right 1 gives 0b11, and right 7 gives
    // 0xFF with no overflow.
    const uint64_t row = ((uint64_t(1) << (right + 1)) - 1) & ~((uint64_t(1) << left) - 1);
    for (int y = top; y <= bottom; ++y)
        m_changed |= row << (y * kChangeGrid);
}

Rect Texture::BlockRun(int row, int first, int last) const
{
    // For example, width and height 512, row 1, blocks 0..1 give {0, 64, 128, 128}. On a side
    // under 8 pixels some blocks come out empty.
    return Rect{int(int64_t(first) * m_width / kChangeGrid), int(int64_t(row) * m_height / kChangeGrid),
                int(int64_t(last + 1) * m_width / kChangeGrid),
                int(int64_t(row + 1) * m_height / kChangeGrid)};
}

void Texture::LetGoOfCopy()
{
    // Swapping with an empty vector frees the memory, which clear would keep.
    if (!m_keepCopy && !m_locked && m_pool != Pool::RenderTarget && m_device && m_device->KeepsTextures())
        std::vector<uint8_t>().swap(m_pixels);
}

void Texture::Write(const uint8_t* bgra, size_t pitch)
{
    // A write is ignored while locked or without pixels.
    if (m_locked || !bgra)
        return;
    if (m_device)
        m_device->TextureChanging(*this);
    // A render target is never called opaque.
    m_opaque = m_pool != Pool::RenderTarget && AllOpaque(bgra, pitch);
    m_changed = kAllChanged;
    const size_t row = static_cast<size_t>(m_width) * 4u;
    if (!m_keepCopy && m_pool != Pool::RenderTarget && m_device && m_device->KeepsTextures())
    {
        // The revision is bumped before the device write, so the device can record the new
        // revision as uploaded. If that write fails, the copy path below bumps it again.
        ++m_revision;
        if (m_device->WritePixels(*this, bgra, pitch))
        {
            std::vector<uint8_t>().swap(m_pixels);
            return;
        }
    }
    // The copy may have been given up, so it is made again at full size.
    if (m_pixels.empty())
        m_pixels.resize(row * static_cast<size_t>(m_height));
    // Rows are copied one by one because the source pitch may exceed width*4.
    for (int y = 0; y < m_height; ++y)
        std::memcpy(m_pixels.data() + row * static_cast<size_t>(y), bgra + pitch * static_cast<size_t>(y), row);
    ++m_revision;
    if (m_pool == Pool::RenderTarget && m_device)
        m_device->WriteTexture(*this);
}

bool Texture::Read(uint8_t* bgra, size_t pitch) const
{
    if (m_pixels.empty())
        return m_device && m_device->ReadTexturePixels(*this, bgra, pitch);
    const size_t row = static_cast<size_t>(m_width) * 4u;
    for (int y = 0; y < m_height; ++y)
        std::memcpy(bgra + pitch * static_cast<size_t>(y), m_pixels.data() + row * static_cast<size_t>(y), row);
    return true;
}

void Texture::Touch()
{
    if (m_device)
        m_device->TextureChanging(*this);
    m_opaque = false;
    // Everything is marked changed and the revision moves although the copy is untouched, which
    // forces a full upload.
    m_changed = kAllChanged;
    ++m_revision;
}

void Texture::Unlock()
{
    // Unlock without a lock does nothing.
    if (!m_locked)
        return;
    m_locked = false;
    // The new revision differs from the backend's, so the next draw uploads the changed blocks.
    ++m_revision;
    if (m_pool == Pool::RenderTarget && m_device)
        m_device->WriteTexture(*this);
}
} // namespace qv::gfx
