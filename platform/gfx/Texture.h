// One texture of the drawing device: RGBA8 pixels with a CPU master copy that the program
// locks for pixel work; the backend uploads what changed before it is next drawn. A texture may
// give up its copy once a device that keeps textures of its own holds the pixels (a picture only
// ever drawn, as a map's composite): it is read back when next locked.
#pragma once

#include "platform/gfx/GfxTypes.h"

#include <cstdint>
#include <vector>

namespace qv::gfx
{
class Device;

class Texture
{
public:
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    Pool GetPool() const { return m_pool; }
    bool IsRenderTarget() const { return m_pool == Pool::RenderTarget; }

    // Gives the pixels of an area (null: all), 4 bytes a pixel in the order blue, green,
    // red, alpha, rows top first; pitch is the bytes from one row to the next. A render
    // target's pixels, and those of a texture without its copy, are read back from the device
    // first. Null when already locked or when the area does not lie inside the texture.
    uint8_t* Lock(const Rect* area, int* pitch);
    // Ends the pixel work: the change reaches the device before the next draw.
    void Unlock();
    bool IsLocked() const { return m_locked; }

    // The CPU copy, for the backend and for tests (current after Unlock); null when the texture
    // gave it up.
    const uint8_t* Pixels() const { return m_pixels.empty() ? nullptr : m_pixels.data(); }
    // All pixels as they are now (from the copy, or from the device when the texture gave its
    // copy up), rows pitch bytes apart, the texture left as it is; false when none can be read.
    bool Read(uint8_t* bgra, size_t pitch) const;
    uint8_t* MutablePixels() { return m_pixels.empty() ? nullptr : m_pixels.data(); }

    // Whether the texture keeps its CPU copy once the device holds its pixels (the default).
    void KeepCopy(bool keep) { m_keepCopy = keep; }
    bool KeepsCopy() const { return m_keepCopy; }
    // The backend holds the pixels now: a texture that need not keep its copy lets it go.
    void LetGoOfCopy();
    // All pixels at once (rows pitch bytes apart): into the copy, or straight to a device that
    // keeps textures of its own when the texture gives up its copy.
    void Write(const uint8_t* bgra, size_t pitch);
    // Counts changes of the CPU copy; the backend uploads when it differs from its own.
    uint64_t Revision() const { return m_revision; }
    void Touch();

    // The parts of the copy changed since the backend last took it: the texture is cut into
    // kChangeGrid x kChangeGrid blocks (of a 512-pixel tile, 64 pixels a side), one bit each,
    // row by row; a lock marks the blocks its area meets, so that a few pixels changed cost the
    // backend a block's upload rather than the whole texture's.
    static constexpr int kChangeGrid = 8;
    static constexpr uint64_t kAllChanged = ~uint64_t(0);
    uint64_t ChangedBlocks() const { return m_changed; }
    // The rectangle of the blocks [first, last] of one row of the grid.
    Rect BlockRun(int row, int first, int last) const;
    void ForgetChanges() { m_changed = 0; }

    // Whether every pixel is known to have full alpha (as last written whole, not since locked):
    // what an opaque draw of it hides below need not be drawn.
    bool IsOpaque() const { return m_opaque; }

    void SetFilter(Filter filter) { m_filter = filter; }
    Filter GetFilter() const { return m_filter; }
    void SetWrap(Wrap wrap) { m_wrap = wrap; }
    Wrap GetWrap() const { return m_wrap; }

    // The backend's own handle (a GL texture name and the like).
    uint64_t backendHandle = 0;
    uint64_t backendAux = 0;
    uint64_t uploadedRevision = ~uint64_t(0);
    // The sampling the backend last gave its handle (its own encoding; 0: not known).
    uint32_t backendSampling = 0;

    Device* GetDevice() const { return m_device; }

private:
    friend class Device;
    // Without keepCopy, on a device that keeps textures of its own, the texture starts without
    // a copy: its pixels come with its first Write (or Lock, as zeros). Pixels of the texture's
    // size given (made elsewhere) are its copy as they are.
    Texture(Device* device, int width, int height, Pool pool, bool keepCopy, std::vector<uint8_t>* pixels);
    bool AllOpaque(const uint8_t* bgra, size_t pitch) const;
    // Marks the blocks the area meets as changed.
    void NoteChange(const Rect& area);

    Device* m_device;
    int m_width, m_height;
    Pool m_pool;
    Filter m_filter = Filter::Linear; // the same as point for unscaled draws at whole pixels
    Wrap m_wrap = Wrap::Clamp;
    bool m_locked = false;
    bool m_keepCopy = true;
    bool m_opaque = false;
    uint64_t m_revision = 0;
    uint64_t m_changed = kAllChanged;
    std::vector<uint8_t> m_pixels;
};
} // namespace qv::gfx
