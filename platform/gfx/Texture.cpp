// Textures of the drawing device: the CPU master copy and its locks.
#include "platform/gfx/Texture.h"

#include "platform/gfx/Device.h"

namespace qv::gfx
{
Texture::Texture(Device* device, int width, int height, Pool pool)
    : m_device(device), m_width(width), m_height(height), m_pool(pool),
      m_pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u, 0)
{
}

Texture::~Texture()
{
    if (m_device)
        m_device->ForgetTexture(this);
}

uint8_t* Texture::Lock(const Rect* area, int* pitch)
{
    if (m_locked)
        return nullptr;
    Rect whole{0, 0, m_width, m_height};
    Rect r = area ? *area : whole;
    if (r.left < 0 || r.top < 0 || r.right > m_width || r.bottom > m_height || r.IsEmpty())
        return nullptr;
    if (m_device)
        m_device->TextureChanging(*this);
    if (m_pool == Pool::RenderTarget && m_device)
        m_device->ReadTexture(*this);
    m_locked = true;
    if (pitch)
        *pitch = m_width * 4;
    return m_pixels.data() + (static_cast<size_t>(r.top) * m_width + r.left) * 4;
}

void Texture::Touch()
{
    if (m_device)
        m_device->TextureChanging(*this);
    ++m_revision;
}

void Texture::Unlock()
{
    if (!m_locked)
        return;
    m_locked = false;
    ++m_revision;
    if (m_pool == Pool::RenderTarget && m_device)
        m_device->WriteTexture(*this);
}
} // namespace qv::gfx
