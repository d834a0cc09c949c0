// Bitmaps: device textures with locks, pixel access, decoding, masks, copies, rescale and
// rotation, and render targets.
#include "render/Bitmap.h"

#include "platform/Files.h"
#include "platform/TraceLog.h"
#include "platform/gfx/DecodedPicture.h"
#include "platform/gfx/Device.h"
#include "platform/gfx/Image.h"
#include "render/DXCore.h"
#include "render/Graphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using qv::gfx::Pool;
using qv::gfx::Texture;

namespace
{
// Tiles are kTile pixels a side; those in the last column and row are cut to whatever remains.
constexpr int kTile = qv::gfx::kTileSide;

// Rounds up for positive values: CeilDiv(600, 256) is (600 + 255) / 256 = 3.
int CeilDiv(int a, int b)
{
    return (a + b - 1) / b;
}
} // namespace

// The destructor makes the matching UnregisterObject call, so this object stays registered with
// CDXCore for its whole lifetime.
CBitmap::CBitmap() : CScriptBase("bitmap")
{
    CDXCore::RegisterObject(this);
}

CBitmap::~CBitmap()
{
    m_graphics.reset();
    FreeTextures();
    CDXCore::UnregisterObject(this);
}

// Returns the bitmap to a state with no textures. A saved render target is restored through
// ReleaseGraphics, and tiles, locks, grid counts and any composed-tile source and stale flags are
// dropped. Width, height and kind are left alone: callers set them, and OnDeviceReset relies on
// the kept size.
void CBitmap::FreeTextures()
{
    if (m_graphics)
        ReleaseGraphics();
    m_tiles.clear();
    m_atlasOf = nullptr;
    m_locks.clear();
    m_locked = false;
    m_across = m_down = 0;
    m_source = nullptr;
    m_whenMade = nullptr;
    m_stale.clear();
    m_staleCount = 0;
}

// An index out of range gives null instead of touching the vector.
const Texture* CBitmap::Tile(int index) const
{
    return index >= 0 && index < static_cast<int>(m_tiles.size()) ? m_tiles[index].get() : nullptr;
}

// When the grid is a single tile, that tile covers the whole picture. Otherwise it spans kTile
// pixels from column * kTile, clipped at the right and bottom. For a width of 2 * kTile + 88,
// column 2 spans 2 * kTile up to the width, which is 88 pixels.
RECT CBitmap::TileRect(int column, int row) const
{
    if (m_across <= 1 && m_down <= 1)
        return RECT{0, 0, m_width, m_height};
    int left = column * kTile, top = row * kTile;
    return RECT{left, top, std::min(left + kTile, m_width), std::min(top + kTile, m_height)};
}

// Builds the complete new tile set in a local vector before any member changes, so a failure
// returns false with the members untouched. Tiles are made row by row, left to right, so tile
// index = row * across + column, the order every other method uses. When pixels is given, its
// entries supply each tile's initial pixels in that same order. poolValue carries a Pool as an
// int.
bool CBitmap::MakeTiles(int width, int height, bool tiled, int poolValue, bool keepCopies,
                        std::vector<std::vector<uint8_t>>* pixels)
{
    Pool pool = static_cast<Pool>(poolValue);
    qv::gfx::Device* device = CDXCore::Instance().Device();
    // Zero or negative sizes, and sizes the image layer refuses, fail before any texture is made.
    if (width <= 0 || height <= 0 || !qv::gfx::ImageSizeAllowed(width, height))
        return false;
    int across = tiled ? CeilDiv(width, kTile) : 1;
    int down = tiled ? CeilDiv(height, kTile) : 1;
    std::vector<std::unique_ptr<Texture>> tiles;
    for (int row = 0; row < down; ++row)
        for (int column = 0; column < across; ++column)
        {
            // Edge tiles are cut: for a width of 2 * kTile + 88, column 2 is 88 wide.
            int w = tiled ? std::min(kTile, width - column * kTile) : width;
            int h = tiled ? std::min(kTile, height - row * kTile) : height;
            // why starts as NotAvailable, so a missing device still traces a reason when the pool
            // is the render-target pool.
            qv::gfx::DeviceResult why = qv::gfx::DeviceResult::NotAvailable;
            // A tile gets initial pixels only if a buffer exists at its index. Tiles beyond the
            // buffers are made without.
            std::vector<uint8_t>* given =
                pixels && tiles.size() < pixels->size() ? &(*pixels)[tiles.size()] : nullptr;
            std::unique_ptr<Texture> texture =
                device ? device->CreateTexture(w, h, pool, &why, keepCopies, given) : nullptr;
            if (!texture)
            {
                // Only single-texture managed or system-memory failures and render-target failures
                // are traced. Other tiled failures return without a trace.
                if (!tiled && pool == Pool::Managed)
                    TraceLine(2, "D3DXCreateTexture failed - D3DPOOL_MANAGED");
                else if (!tiled && pool == Pool::SystemMemory)
                    TraceLine(2, "D3DXCreateTexture failed - D3DPOOL_SYSTEMMEM");
                else if (pool == Pool::RenderTarget)
                {
                    TraceLine(2, "D3DXCreateTexture failed D3DPOOL_DEFAULT D3DUSAGE_RENDERTARGET");
                    switch (why)
                    {
                    case qv::gfx::DeviceResult::OutOfMemory:
                        TraceLine(2, "  E_OUTOFMEMORY");
                        break;
                    case qv::gfx::DeviceResult::OutOfVideoMemory:
                        TraceLine(2, "  D3DERR_OUTOFVIDEOMEMORY");
                        break;
                    case qv::gfx::DeviceResult::InvalidCall:
                        TraceLine(2, "  D3DERR_INVALIDCALL");
                        break;
                    case qv::gfx::DeviceResult::NotAvailable:
                        TraceLine(2, "  D3DERR_NOTAVAILABLE");
                        break;
                    default:
                        break;
                    }
                }
                return false;
            }
            tiles.push_back(std::move(texture));
        }
    // Members are replaced only after every tile succeeded. Each tile gets a fresh unlocked
    // record, and the atlas link is dropped because the textures are new.
    m_tiles = std::move(tiles);
    m_atlasOf = nullptr;
    m_locks.assign(m_tiles.size(), TileLock{});
    m_across = across;
    m_down = down;
    return true;
}

// Frees first, so a failure leaves the bitmap empty, with size 0 and KindEmpty. Returns 1 on
// success and 0 on failure. systemMemory picks the pool, and tiled splits the picture into kTile
// squares.
int CBitmap::Create(int width, int height, bool systemMemory, bool tiled)
{
    FreeTextures();
    if (!MakeTiles(width, height, tiled, static_cast<int>(systemMemory ? Pool::SystemMemory : Pool::Managed)))
    {
        m_width = m_height = 0;
        m_kind = KindEmpty;
        return 0;
    }
    m_width = width;
    m_height = height;
    m_kind = systemMemory ? KindSystemMemory : KindManaged;
    m_renderTarget = false;
    return 1;
}

// Builds one pixel buffer per tile, in MakeTiles' order, for CreateFromTilePixels. Every buffer
// starts zeroed. With a picture, only the alpha byte is set, from the picture's byte 2 (its red),
// so the colour bytes stay 0. An invalid size, or a picture whose size differs from width ×
// height, gives an empty vector.
std::vector<std::vector<uint8_t>> CBitmap::MaskTilePixels(int width, int height,
                                                          const qv::gfx::Image* picture)
{
    std::vector<std::vector<uint8_t>> tiles;
    if (width <= 0 || height <= 0 || !qv::gfx::ImageSizeAllowed(width, height) ||
        (picture && (picture->width != width || picture->height != height)))
        return tiles;
    for (int top = 0; top < height; top += kTile)
        for (int left = 0; left < width; left += kTile)
        {
            const int w = std::min(kTile, width - left), h = std::min(kTile, height - top);
            // emplace_back returns a reference to the new element, so the tile is filled in place.
            std::vector<uint8_t>& tile = tiles.emplace_back(size_t(w) * size_t(h) * 4, 0);
            if (!picture)
                continue;
            for (int y = 0; y < h; ++y)
            {
                const uint8_t* in = picture->Row(top + y) + size_t(left) * 4;
                uint8_t* out = tile.data() + size_t(y) * size_t(w) * 4;
                for (int x = 0; x < w; ++x)
                    out[x * 4 + 3] = in[x * 4 + 2]; // the picture's red is the mask's alpha
            }
        }
    return tiles;
}

// Checks the buffers against the tile grid before making any texture. Each buffer must hold
// exactly its tile's width × height × 4 bytes, and they must be in tile order. The tiles are made
// tiled and managed, with keepCopies on and the buffers as their initial pixels. An empty vector
// from MaskTilePixels fails here.
int CBitmap::CreateFromTilePixels(int width, int height, std::vector<std::vector<uint8_t>> tiles)
{
    FreeTextures();
    // Each tile's pixels are of its own size, in the order of the tiles.
    size_t index = 0;
    bool fit = width > 0 && height > 0;
    for (int top = 0; fit && top < height; top += kTile)
        for (int left = 0; fit && left < width; left += kTile, ++index)
            fit = index < tiles.size() && tiles[index].size() == size_t(std::min(kTile, width - left)) *
                                                                     size_t(std::min(kTile, height - top)) *
                                                                     4;
    // The loop catches buffers that are too few or of the wrong size. index != tiles.size()
    // catches buffers left over.
    if (!fit || index != tiles.size() ||
        !MakeTiles(width, height, true, static_cast<int>(Pool::Managed), true, &tiles))
    {
        m_width = m_height = 0;
        m_kind = KindEmpty;
        return 0;
    }
    m_width = width;
    m_height = height;
    m_kind = KindManaged;
    m_renderTarget = false;
    return 1;
}

// The size check comes before FreeTextures, so an oversized request returns 0 with the current
// textures kept. Kind and flag are set before MakeTiles. After a failure, the bitmap therefore has
// no tiles but is still of render-target kind, with its previous width and height.
int CBitmap::CreateRenderTarget(int width, int height)
{
    if (width > kMaxSingleSide || height > kMaxSingleSide)
        return 0;
    FreeTextures();
    m_kind = KindRenderTarget;
    m_renderTarget = true;
    if (!MakeTiles(width, height, false, static_cast<int>(Pool::RenderTarget)))
        return 0;
    m_width = width;
    m_height = height;
    return 1;
}

// Unless fullSize is set, a picture with a side over kMaxSingleSide is scaled down, keeping its
// aspect, so that its longer side becomes kMaxSingleSide. For 4000 × 1000 the height becomes
// kMaxSingleSide * 1000 / 4000. At full size the bitmap is tiled; otherwise it is one texture. The
// kind becomes KindLoaded once the tiles are filled.
bool CBitmap::LoadFromImage(const qv::gfx::Image& source, bool fullSize)
{
    const qv::gfx::Image* image = &source;
    std::optional<qv::gfx::Image> scaled;
    int width = source.width, height = source.height;
    if (!fullSize && (width > kMaxSingleSide || height > kMaxSingleSide))
    {
        if (width > height)
        {
            // The 64-bit product cannot overflow. max(1, …) keeps a strip much thinner than it is
            // wide from rounding to 0 rows.
            height = std::max(1, static_cast<int>(static_cast<int64_t>(height) * kMaxSingleSide / width));
            width = kMaxSingleSide;
        }
        else
        {
            width = std::max(1, static_cast<int>(static_cast<int64_t>(width) * kMaxSingleSide / height));
            height = kMaxSingleSide;
        }
        scaled = qv::gfx::RescaleImage(source, width, height);
        if (!scaled)
            return false;
        image = &*scaled;
    }
    // tiled equals fullSize: full-size pictures are split into tiles, and scaled ones fit a single
    // texture.
    if (!Create(width, height, false, fullSize))
        return false;
    // Each tile takes its part of every row in one copy.
    FillTiles(
        [image](const RECT& r, uint8_t* to, size_t pitch)
        {
            // Copies r.Width() * 4 bytes per row, starting at image column r.left, stepping the
            // destination by the tile's pitch, which may exceed the row width.
            for (int y = r.top; y < r.bottom; ++y)
                std::memcpy(to + static_cast<size_t>(y - r.top) * pitch,
                            image->Row(y) + static_cast<size_t>(r.left) * 4, static_cast<size_t>(r.Width()) * 4);
        });
    m_kind = KindLoaded;
    return true;
}

// Always tiled and never scaled. Each tile reads its rows from the decoded picture, which is
// captured by reference and used only during FillTiles.
bool CBitmap::LoadFromPicture(const qv::gfx::DecodedPicture& picture)
{
    if (!Create(picture.Width(), picture.Height(), false, true))
        return false;
    // Each tile takes its part of every row straight from the decoded picture.
    FillTiles(
        [&picture](const RECT& r, uint8_t* to, size_t pitch)
        {
            for (int y = r.top; y < r.bottom; ++y)
                picture.ReadRow(y, r.left, r.Width(), to + static_cast<size_t>(y - r.top) * pitch);
        });
    m_kind = KindLoaded;
    return true;
}

// Locks each tile whole and gives the source the tile's rectangle in bitmap coordinates, with the
// locked pointer and pitch, then unlocks it. A tile that cannot be locked is skipped and keeps the
// contents it was made with. Assumes m_tiles holds m_across × m_down tiles.
void CBitmap::FillTiles(const TileSource& source)
{
    for (int row = 0; row < m_down; ++row)
        for (int column = 0; column < m_across; ++column)
        {
            Texture& tile = *m_tiles[row * m_across + column];
            int pitch = 0;
            if (uint8_t* to = tile.Lock(nullptr, &pitch))
            {
                source(TileRect(column, row), to, static_cast<size_t>(pitch));
                tile.Unlock();
            }
        }
}

bool CBitmap::LoadFromMemory(const void* data, size_t size, bool fullSize)
{
    // A picture at full size is taken from the decoder's own pixels, with no copy between.
    if (fullSize)
    {
        std::unique_ptr<qv::gfx::DecodedPicture> picture = qv::gfx::DecodedPicture::Decode(data, size);
        return picture && LoadFromPicture(*picture);
    }
    // fullSize is false here, so LoadFromImage makes a single texture and scales the picture down
    // when a side exceeds kMaxSingleSide.
    std::optional<qv::gfx::Image> image = qv::gfx::DecodeImageFromMemory(data, size);
    return image && LoadFromImage(*image, fullSize);
}

// Decodes to an Image whatever fullSize is, and LoadFromImage decides between scaling and tiling.
bool CBitmap::LoadFromFile(const std::string& path, bool fullSize)
{
    std::optional<qv::gfx::Image> image = qv::gfx::DecodeImageFile(path);
    return image && LoadFromImage(*image, fullSize);
}

// Returns 1 on success. Returns 0 with no tiles, when already locked, or when a lock fails.
// Composed tiles in the area are made first through PrepareArea. Each locked tile records its
// locked sub-rectangle in tile coordinates, which PixelAddress uses. One lock at a time: Unlock
// must come before the next Lock.
int CBitmap::Lock(const RECT* area)
{
    if (m_tiles.empty() || m_locked)
        return 0;
    RECT whole{0, 0, m_width, m_height};
    PrepareArea(area ? *area : whole);
    if (m_renderTarget)
    {
        if (m_tiles.size() != 1)
            return 0;
        // A render target locks only the area clipped to the picture. An area that misses the
        // picture entirely fails.
        RECT r = area ? qv::gfx::Intersect(*area, whole) : whole;
        if (r.IsEmpty())
            return 0;
        TileLock& lock = m_locks[0];
        lock.data = m_tiles[0]->Lock(&r, &lock.pitch);
        if (!lock.data)
        {
            TraceLine(2, "LockRect failed");
            return 0;
        }
        RecordLock(lock, r);
        m_locked = true;
        return 1;
    }
    for (int row = 0; row < m_down; ++row)
        for (int column = 0; column < m_across; ++column)
        {
            int index = row * m_across + column;
            RECT tileRect = TileRect(column, row);
            RECT r{0, 0, tileRect.Width(), tileRect.Height()};
            // With a single tile, the area is ignored and the whole tile is locked. When tiled,
            // only tiles meeting the area are locked, each over its overlap shifted into tile
            // coordinates. An area starting at tileRect.left + 10 gives r.left 10.
            if (area && m_tiles.size() > 1)
            {
                RECT meet = qv::gfx::Intersect(*area, tileRect);
                if (meet.IsEmpty())
                    continue;
                r = RECT{meet.left - tileRect.left, meet.top - tileRect.top, meet.right - tileRect.left,
                         meet.bottom - tileRect.top};
            }
            TileLock& lock = m_locks[index];
            lock.data = m_tiles[index]->Lock(&r, &lock.pitch);
            if (!lock.data)
                return 0; // tiles locked so far stay locked until Unlock
            RecordLock(lock, r);
        }
    m_locked = true;
    return 1;
}

// Stores the origin and size of the locked rectangle. PixelAddress measures offsets from this
// origin, treating the locked pointer as the address of the rectangle's first pixel.
void CBitmap::RecordLock(TileLock& lock, const RECT& area)
{
    lock.locked = true;
    lock.originX = area.left;
    lock.originY = area.top;
    lock.width = area.Width();
    lock.height = area.Height();
}

// Unlocks only the tiles recorded as locked, so it also clears up after a Lock that failed part
// way. With nothing locked, it only clears the flag.
void CBitmap::Unlock()
{
    for (size_t i = 0; i < m_locks.size(); ++i)
        if (m_locks[i].locked)
        {
            m_tiles[i]->Unlock();
            m_locks[i] = TileLock{};
        }
    m_locked = false;
}

// Maps bitmap (x, y) to a tile and a position in it, then to the locked rectangle. In a tiled
// bitmap, x = kTile + 5, y = 3 gives tile index 1 and localX 5. Returns null outside the bitmap,
// in an unlocked tile, or outside the locked rectangle. Pixels are 4 bytes.
uint8_t* CBitmap::PixelAddress(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height || m_tiles.empty())
        return nullptr;
    int index = 0, localX = x, localY = y;
    if (m_tiles.size() > 1)
    {
        index = (y / kTile) * m_across + (x / kTile);
        localX = x % kTile;
        localY = y % kTile;
    }
    const TileLock& lock = m_locks[index];
    if (!lock.locked)
        return nullptr; // a tile whose lock failed, or outside the locked area
    int dx = localX - lock.originX, dy = localY - lock.originY;
    if (dx < 0 || dy < 0 || dx >= lock.width || dy >= lock.height)
        return nullptr;
    return lock.data + static_cast<size_t>(dy) * lock.pitch + static_cast<size_t>(dx) * 4;
}

// Also gives in count how many pixels follow without a gap up to the right edge of that tile's
// locked rectangle. With originX 0, width 100 and localX 30, count is 70. count is 0 when null is
// returned.
uint8_t* CBitmap::LockedRun(int x, int y, int* count) const
{
    *count = 0;
    uint8_t* p = PixelAddress(x, y);
    if (!p)
        return nullptr;
    int localX = m_tiles.size() > 1 ? x % kTile : x;
    int index = m_tiles.size() > 1 ? (y / kTile) * m_across + (x / kTile) : 0;
    const TileLock& lock = m_locks[index];
    *count = lock.originX + lock.width - localX;
    return p;
}

// Writes 4 bytes to out and returns out, so the result can feed a memcpy directly. An unreadable
// pixel gives zeros, and without withAlpha the fourth byte is 0.
uint8_t* CBitmap::GetPixel(uint8_t* out, int x, int y, bool withAlpha) const
{
    const uint8_t* p = PixelAddress(x, y);
    if (!p)
    {
        std::memset(out, 0, 4);
        return out;
    }
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
    out[3] = withAlpha ? p[3] : 0;
    return out;
}

// Bits 16–23 go to byte 0 and bits 0–7 to byte 2, as FillMask also reads them (its blue and red).
// 0x0000FF sets byte 2 to 255. Alpha and unlocked pixels are left untouched.
void CBitmap::SetColor(int x, int y, uint32_t colour)
{
    if (uint8_t* p = PixelAddress(x, y))
    {
        p[0] = static_cast<uint8_t>(colour >> 16);
        p[1] = static_cast<uint8_t>(colour >> 8);
        p[2] = static_cast<uint8_t>(colour);
    }
}

void CBitmap::SetAlpha(int x, int y, uint8_t alpha)
{
    if (uint8_t* p = PixelAddress(x, y))
        p[3] = alpha;
}

// An unreadable pixel reads as 0, the same as fully transparent.
uint8_t CBitmap::GetAlpha(int x, int y) const
{
    const uint8_t* p = PixelAddress(x, y);
    return p ? p[3] : 0;
}

// Visits each row in runs of locked pixels, each clamped to the bitmap width, passing the pointer,
// run length and the run's bitmap x and y. Pixels outside any lock are stepped over one at a time.
template <class Visit> void CBitmap::ForEachLockedRun(Visit visit) const
{
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width;)
        {
            int count = 0;
            uint8_t* p = LockedRun(x, y, &count);
            if (!p)
            {
                ++x;
                continue;
            }
            count = std::min(count, m_width - x);
            visit(p, count, x, y);
            x += count;
        }
}

// Locks only if not already locked and unlocks only what it locked, so a caller's lock survives.
// Under a caller's partial lock, only the locked pixels are zeroed.
void CBitmap::ClearPixels()
{
    bool wasLocked = m_locked;
    if (!wasLocked && !Lock(nullptr))
        return;
    ForEachLockedRun([](uint8_t* p, int count, int, int) { std::memset(p, 0, size_t(count) * 4); });
    if (!wasLocked)
        Unlock();
}

// Same locking pattern as ClearPixels. Only byte 3 of each locked pixel changes.
void CBitmap::FillAlpha(uint8_t alpha)
{
    bool wasLocked = m_locked;
    if (!wasLocked && !Lock(nullptr))
        return;
    ForEachLockedRun(
        [alpha](uint8_t* p, int count, int, int)
        {
            for (int i = 0; i < count; ++i)
                p[i * 4 + 3] = alpha;
        });
    if (!wasLocked)
        Unlock();
}


// Needs equal sizes and a different bitmap. Each side is locked only if it was not already, and
// only the locks taken here are undone. If the other bitmap cannot be locked, this side's own lock
// is released before returning. Pixels outside either lock read alpha 0 or are skipped.
void CBitmap::CopyAlphaFrom(CBitmap& other)
{
    if (other.m_width != m_width || other.m_height != m_height || &other == this)
        return;
    bool mine = m_locked, theirs = other.m_locked;
    if (!mine && !Lock(nullptr))
        return;
    if (!theirs && !other.Lock(nullptr))
    {
        if (!mine)
            Unlock();
        return;
    }
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
            SetAlpha(x, y, other.GetAlpha(x, y));
    if (!theirs)
        other.Unlock();
    if (!mine)
        Unlock();
}

// The output is zero-filled first, so pixels outside a caller's partial lock come out as zeros.
// Fails only with no tiles or a failed lock.
bool CBitmap::ToImage(qv::gfx::Image& out)
{
    if (m_tiles.empty())
        return false;
    bool wasLocked = m_locked;
    if (!wasLocked && !Lock(nullptr))
        return false;
    out.width = m_width;
    out.height = m_height;
    out.bgra.assign(static_cast<size_t>(m_width) * m_height * 4, 0);
    ForEachLockedRun([&](uint8_t* p, int count, int x, int y)
                     { std::memcpy(out.Row(y) + size_t(x) * 4, p, size_t(count) * 4); });
    if (!wasLocked)
        Unlock();
    return true;
}

// Reads through CopyArea without locking, which is why it can be const. Fails when CanCopyPixels
// refuses.
bool CBitmap::CopyPixels(qv::gfx::Image& out) const
{
    if (!CanCopyPixels())
        return false;
    out.width = m_width;
    out.height = m_height;
    out.bgra.assign(static_cast<size_t>(m_width) * m_height * 4, 0);
    return CopyArea(RECT{0, 0, m_width, m_height}, out.bgra.data(), static_cast<size_t>(m_width) * 4);
}

// The area must lie inside the bitmap. For each tile meeting it, the overlap rows are copied from
// the tile's Pixels() buffer, whose row length is tile width × 4, to `to` at the overlap's offset
// within the area. With area.left 10 and a tile starting at kTile, the destination column offset
// is kTile - 10. A tile without Pixels() fails, possibly after rows were written.
bool CBitmap::CopyArea(const RECT& area, uint8_t* to, size_t pitch) const
{
    if (!CanCopyPixels() || area.left < 0 || area.top < 0 || area.right > m_width || area.bottom > m_height)
        return false;
    PrepareArea(area);
    for (int row = 0; row < m_down; ++row)
        for (int column = 0; column < m_across; ++column)
        {
            const RECT tileRect = TileRect(column, row);
            const RECT meet = qv::gfx::Intersect(area, tileRect);
            if (meet.IsEmpty())
                continue;
            const Texture& tile = *m_tiles[static_cast<size_t>(row * m_across + column)];
            if (!tile.Pixels())
                return false;
            for (int y = meet.top; y < meet.bottom; ++y)
                std::memcpy(to + static_cast<size_t>(y - area.top) * pitch + static_cast<size_t>(meet.left - area.left) * 4,
                            tile.Pixels() + (static_cast<size_t>(y - tileRect.top) * tile.Width() +
                                             static_cast<size_t>(meet.left - tileRect.left)) * 4,
                            static_cast<size_t>(meet.Width()) * 4);
        }
    return true;
}

// Goes through ToImage, so the picture is locked and its composed tiles are made.
bool CBitmap::SaveAsPng(const std::string& path)
{
    qv::gfx::Image image;
    return ToImage(image) && qv::gfx::SaveImagePng(image, path);
}

// Decodes at full size and builds a tiled mask straight from the decoder's rows, stepping by the
// picture's own bytes per pixel.
bool CBitmap::CreateMaskFromMemory(const void* data, size_t size, uint32_t colour)
{
    std::unique_ptr<qv::gfx::DecodedPicture> picture = qv::gfx::DecodedPicture::Decode(data, size);
    return picture && FillMask(
                          picture->Width(), picture->Height(), true, colour,
                          [&](int y) { return picture->Row(y); }, picture->BytesPerPixel());
}

// file is resolved under campaignFolder, and an unresolvable path fails. An untiled mask decodes
// to an Image, which may be scaled. A tiled one reads the file bytes and takes the memory path at
// full size.
bool CBitmap::LoadMask(const std::string& campaignFolder, const std::string& file, uint32_t colour,
                       bool tiled)
{
    std::optional<std::string> path = qv::ResolveUnder(campaignFolder, file);
    if (!path)
        return false;
    if (!tiled)
    {
        std::optional<qv::gfx::Image> image = qv::gfx::DecodeImageFile(*path);
        return image && FillMask(*image, colour, tiled);
    }
    std::optional<std::string> bytes = qv::ReadWholeFile(*path);
    return bytes && CreateMaskFromMemory(bytes->data(), bytes->size(), colour);
}

// Only the untiled case scales, by the same rule as LoadFromImage. A tiled mask keeps the source
// size.
bool CBitmap::FillMask(const qv::gfx::Image& source, uint32_t colour, bool tiled)
{
    const qv::gfx::Image* image = &source;
    std::optional<qv::gfx::Image> scaled;
    // A single texture holds at most kMaxSingleSide a side, as for any picture.
    if (!tiled && (source.width > kMaxSingleSide || source.height > kMaxSingleSide))
    {
        int width = source.width, height = source.height;
        if (width > height)
        {
            height = std::max(1, static_cast<int>(static_cast<int64_t>(height) * kMaxSingleSide / width));
            width = kMaxSingleSide;
        }
        else
        {
            width = std::max(1, static_cast<int>(static_cast<int64_t>(width) * kMaxSingleSide / height));
            height = kMaxSingleSide;
        }
        scaled = qv::gfx::RescaleImage(source, width, height);
        if (!scaled)
            return false;
        image = &*scaled;
    }
    return FillMask(
        image->width, image->height, tiled, colour, [&](int y) { return image->Row(y); }, 4);
}

// Makes the bitmap, then gives every pixel the same colour bytes from colour: bits 16–23 to byte 0
// and bits 0–7 to byte 2. Alpha comes from the source pixel's byte 2. bytes is the source's pixel
// stride: with 3, pixel x starts at x * 3. Leaves the bitmap unlocked, and fails if Create or Lock
// fails.
bool CBitmap::FillMask(int width, int height, bool tiled, uint32_t colour,
                       const std::function<const uint8_t*(int)>& row, int bytes)
{
    if (!Create(width, height, false, tiled) || !Lock(nullptr))
        return false;
    const uint8_t blue = uint8_t(colour >> 16), green = uint8_t(colour >> 8), red = uint8_t(colour);
    ForEachLockedRun(
        [&](uint8_t* p, int count, int x, int y)
        {
            const uint8_t* in = row(y) + size_t(x) * size_t(bytes);
            for (int i = 0; i < count; ++i, p += 4, in += bytes)
            {
                p[0] = blue;
                p[1] = green;
                p[2] = red;
                p[3] = in[2]; // the picture's red is the mask's alpha
            }
        });
    Unlock();
    return true;
}

// Writes the alpha as a grey picture: each pixel's three colour bytes become its alpha and the
// alpha becomes 255, the reverse of FillMask reading byte 2. Creates the folders of the path,
// split at its last '/', first.
bool CBitmap::SaveMask(const std::string& campaignFolder, const std::string& file)
{
    std::optional<std::string> path = qv::ResolveUnder(campaignFolder, file);
    qv::gfx::Image image;
    if (!path || !ToImage(image))
        return false;
    for (size_t i = 0; i < image.bgra.size(); i += 4)
    {
        uint8_t alpha = image.bgra[i + 3];
        image.bgra[i] = image.bgra[i + 1] = image.bgra[i + 2] = alpha;
        image.bgra[i + 3] = 255;
    }
    size_t slash = path->find_last_of('/');
    if (slash != std::string::npos)
        qv::CreateFolders(path->substr(0, slash));
    return qv::gfx::SaveImagePng(image, *path);
}

// Makes this bitmap's tile layout match the source's, so that tiles correspond by index, which
// CopyFrom and CopyOffDevice rely on. A layout that already matches succeeds at once. All new
// textures are made before any is swapped in, so a failure leaves the bitmap unchanged. Kept tiles
// keep their pixels.
bool CBitmap::TakeTileGrid(const CBitmap& source)
{
    if (m_across == source.m_across && m_down == source.m_down && m_width == source.m_width &&
        m_height == source.m_height)
        return true;
    // A render target keeps its one texture; a locked picture keeps its tiles.
    if (m_renderTarget || m_locked)
        return false;
    qv::gfx::Device* device = CDXCore::Instance().Device();
    if (!device)
        return false;
    // Tile by tile: a tile of the source's size is kept, a missing one is made in the
    // managed pool and one of another size is made again in its own pool.
    std::vector<std::unique_ptr<Texture>> tiles(source.m_tiles.size());
    for (size_t i = 0; i < tiles.size(); ++i)
    {
        // Source tile i sits at column i % across and row i / across, matching the MakeTiles
        // order.
        RECT r =
            source.TileRect(static_cast<int>(i) % source.m_across, static_cast<int>(i) / source.m_across);
        bool have = i < m_tiles.size();
        if (have && m_tiles[i]->Width() == r.Width() && m_tiles[i]->Height() == r.Height())
            continue;
        tiles[i] = device->CreateTexture(r.Width(), r.Height(), have ? m_tiles[i]->GetPool() : Pool::Managed);
        if (!tiles[i])
            return false; // this picture stays as it was
    }
    // Tiles of the right size move over from the old set. Old tiles beyond the new count are
    // destroyed with it.
    for (size_t i = 0; i < tiles.size(); ++i)
        if (!tiles[i])
            tiles[i] = std::move(m_tiles[i]);
    m_tiles = std::move(tiles);
    m_atlasOf = nullptr;
    m_locks.assign(m_tiles.size(), TileLock{});
    m_across = source.m_across;
    m_down = source.m_down;
    m_width = source.m_width;
    m_height = source.m_height;
    return true;
}

// Creates this bitmap if it has no tiles (tiled if the source has more than one), matches the
// grid, then copies every pixel with alpha. The source is locked through const_cast because
// locking changes its lock records. Locks taken here are released in reverse order. Pixels outside
// either lock come through as zeros or are skipped.
bool CBitmap::CopyFrom(const CBitmap& source)
{
    if (source.m_tiles.empty() || &source == this)
        return false;
    if (m_tiles.empty() && !Create(source.m_width, source.m_height, false, source.m_tiles.size() > 1))
        return false;
    if (!TakeTileGrid(source))
        return false;
    auto& src = const_cast<CBitmap&>(source);
    bool mine = m_locked, theirs = src.m_locked;
    if (!theirs && !src.Lock(nullptr))
        return false;
    if (!mine && !Lock(nullptr))
    {
        if (!theirs)
            src.Unlock();
        return false;
    }
    uint8_t pixel[4];
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
            if (uint8_t* p = PixelAddress(x, y))
                std::memcpy(p, src.GetPixel(pixel, x, y, true), 4);
    if (!mine)
        Unlock();
    if (!theirs)
        src.Unlock();
    return true;
}

// Builds a new bitmap with the same grid and kind and writes each tile whole from this one's
// Pixels(), with the tile width × 4 as the row pitch. Returns null when pixels cannot be copied, a
// tile has no Pixels() or is locked, or making the copy fails.
std::unique_ptr<CBitmap> CBitmap::CopyOffDevice() const
{
    auto copy = std::make_unique<CBitmap>();
    if (!CanCopyPixels() || !copy->Create(m_width, m_height, false, m_tiles.size() > 1) ||
        !copy->TakeTileGrid(*this))
        return nullptr;
    for (size_t i = 0; i < m_tiles.size(); ++i)
    {
        const Texture& from = *m_tiles[i];
        if (!from.Pixels() || from.IsLocked())
            return nullptr;
        copy->m_tiles[i]->Write(from.Pixels(), static_cast<size_t>(from.Width()) * 4u);
    }
    copy->m_kind = m_kind;
    return copy;
}

// Makes a tiled managed bitmap without kept copies, with every tile stale. PrepareTile later fills
// each tile from source, and whenMade runs when the last stale tile is made. A null source fails,
// like a failed MakeTiles.
bool CBitmap::CreateComposed(int width, int height, TileSource source, std::function<void()> whenMade)
{
    FreeTextures();
    // The tiles start without pixels of their own: each is filled when first needed.
    if (!source || !MakeTiles(width, height, true, static_cast<int>(Pool::Managed), false))
    {
        m_width = m_height = 0;
        m_kind = KindEmpty;
        return false;
    }
    m_width = width;
    m_height = height;
    m_kind = KindManaged;
    m_renderTarget = false;
    m_source = std::move(source);
    m_whenMade = std::move(whenMade);
    m_stale.assign(m_tiles.size(), true);
    m_staleCount = m_tiles.size();
    return true;
}

// Render-target tiles and out-of-range indexes are refused. Otherwise the tile's Read writes its
// pixels to `to` with the given pitch.
bool CBitmap::ReadTile(int index, uint8_t* to, size_t pitch) const
{
    const Texture* tile = Tile(index);
    return tile && !tile->IsRenderTarget() && tile->Read(to, pitch);
}

void CBitmap::KeepCopies(bool keep)
{
    for (auto& tile : m_tiles)
    {
        tile->KeepCopy(keep);
        // One already on the device lets go now; the others when they get there.
        if (!keep && tile->uploadedRevision == tile->Revision())
            tile->LetGoOfCopy();
    }
}

// Applies to composed bitmaps only. Marks each tile meeting the area for remaking and counts a
// tile only when it turns stale, so marking twice does not inflate m_staleCount. After such a
// mark, whenMade runs again once the count returns to 0.
void CBitmap::MarkStale(const RECT& area)
{
    if (!m_source)
        return;
    for (int row = 0; row < m_down; ++row)
        for (int column = 0; column < m_across; ++column)
            if (!qv::gfx::Intersect(area, TileRect(column, row)).IsEmpty() &&
                !m_stale[size_t(row * m_across + column)])
            {
                m_stale[size_t(row * m_across + column)] = true;
                ++m_staleCount;
            }
}

// Sums the areas of the tiles already made, which are the ones not stale. A bitmap that is not
// composed gives 0.
int64_t CBitmap::MadePixels() const
{
    int64_t pixels = 0;
    for (size_t i = 0; m_source && i < m_stale.size(); ++i)
        if (!m_stale[i])
        {
            const RECT r = TileRect(int(i) % m_across, int(i) / m_across);
            pixels += int64_t(r.right - r.left) * (r.bottom - r.top);
        }
    return pixels;
}

// Makes every stale tile meeting the area. It is const because only textures and stale flags
// change.
void CBitmap::PrepareArea(const RECT& area) const
{
    if (!m_source)
        return;
    for (int row = 0; row < m_down; ++row)
        for (int column = 0; column < m_across; ++column)
            if (!qv::gfx::Intersect(area, TileRect(column, row)).IsEmpty())
                PrepareTile(row * m_across + column);
}

// Returns early for bitmaps that are not composed, bad indexes and tiles already made. A locked
// tile stays stale for a later call. The source writes to a static scratch buffer with a pitch of
// the tile's own width × 4, and the result is written to the tile.
void CBitmap::PrepareTile(int index) const
{
    if (!m_source || index < 0 || size_t(index) >= m_stale.size() || !m_stale[size_t(index)])
        return;
    Texture& tile = *m_tiles[size_t(index)];
    if (tile.IsLocked())
        return;
    // Made in one buffer kept for every tile of every picture: no tile keeps a copy of its own.
    static std::vector<uint8_t> scratch;
    // Sized for a full tile, the buffer fits any tile. Narrower edge tiles use its front with a
    // shorter pitch.
    scratch.resize(size_t(kTile) * kTile * 4);
    const size_t pitch = size_t(tile.Width()) * 4;
    m_source(TileRect(index % m_across, index / m_across), scratch.data(), pitch);
    tile.Write(scratch.data(), pitch);
    m_stale[size_t(index)] = false;
    if (--m_staleCount == 0 && m_whenMade)
        m_whenMade();
}

// Point filtering on every tile, so sampling takes whole texels with no blending.
void CBitmap::SetWholeTexels()
{
    for (auto& tile : m_tiles)
        tile->SetFilter(qv::gfx::Filter::Point);
}

// The link holds only for a single-tile bitmap, and is tied to that texture and its revision at
// this moment. page is kept as a weak reference.
void CBitmap::SetAtlasPlace(const std::shared_ptr<CBitmap>& page, POINT at)
{
    m_atlasPage = page;
    m_atlasAt = at;
    m_atlasOf = m_tiles.size() == 1 ? m_tiles[0].get() : nullptr;
    m_atlasRevision = m_atlasOf ? m_atlasOf->Revision() : 0;
}

// Gives the page and position only while the same texture is in place with an unchanged revision.
// A rebuild, retile or write after SetAtlasPlace gives null, as does a page that no longer exists.
std::shared_ptr<const CBitmap> CBitmap::AtlasPage(POINT& at) const
{
    if (!m_atlasOf || m_tiles.size() != 1 || m_tiles[0].get() != m_atlasOf || m_atlasOf->Revision() != m_atlasRevision)
        return nullptr;
    at = m_atlasAt;
    return m_atlasPage.lock();
}

// Repeat wrapping plus point filtering on every tile.
void CBitmap::SetRepeating()
{
    for (auto& tile : m_tiles)
    {
        tile->SetWrap(qv::gfx::Wrap::Repeat);
        tile->SetFilter(qv::gfx::Filter::Point);
    }
}

namespace
{
// Replaces a single-texture bitmap's pixels with a new picture of another size.
struct SinglePixels
{
    // BGRA rows packed without padding, width * 4 bytes each.
    int width, height;
    std::vector<uint8_t> bgra;
    const uint8_t* At(int x, int y) const { return bgra.data() + (static_cast<size_t>(y) * width + x) * 4; }
    uint8_t* At(int x, int y) { return bgra.data() + (static_cast<size_t>(y) * width + x) * 4; }
};
} // namespace

// Replaces the single texture with one of the new size in the same pool and copies bgra into it.
// The old tiles are held aside and put back when making fails, so the old picture survives. relock
// takes again a caller's lock that ReadForReplacing released. Callers pass bitmaps with exactly
// one tile.
bool CBitmap::AdoptSinglePixels(int width, int height, const std::vector<uint8_t>& bgra, bool relock)
{
    Pool pool = m_tiles[0]->GetPool();
    std::vector<std::unique_ptr<Texture>> keep = std::move(m_tiles);
    bool made = MakeTiles(width, height, false, static_cast<int>(pool));
    if (!made)
    {
        // The old picture stays as it was.
        m_tiles = std::move(keep);
        m_atlasOf = nullptr;
        m_locks.assign(m_tiles.size(), TileLock{});
        m_across = m_down = 1;
    }
    else
    {
        int pitch = 0;
        if (uint8_t* dst = m_tiles[0]->Lock(nullptr, &pitch))
        {
            std::memcpy(dst, bgra.data(), bgra.size());
            m_tiles[0]->Unlock();
        }
        m_width = width;
        m_height = height;
    }
    if (relock)
        Lock(nullptr);
    return made;
}

// Releases a caller's lock so that ToImage can lock the whole picture. On failure it locks again,
// so the caller finds the state it had.
bool CBitmap::ReadForReplacing(qv::gfx::Image& pixels, bool wasLocked)
{
    if (wasLocked)
        Unlock();
    if (ToImage(pixels))
        return true;
    if (wasLocked)
        Lock(nullptr);
    return false;
}

// Bilinear rescale of a single-tile bitmap. Each output pixel mixes the four source neighbours of
// (j * stepX, i * stepY). Going from 100 to 50 wide, stepX is 2, so output column 3 samples x 6
// with fx 0.
bool CBitmap::Resize(int width, int height)
{
    if (m_tiles.size() != 1 || width <= 0 || height <= 0 || width > qv::gfx::kMaxTextureSide ||
        height > qv::gfx::kMaxTextureSide)
        return false;
    bool wasLocked = m_locked;
    qv::gfx::Image old;
    if (!ReadForReplacing(old, wasLocked))
        return false;
    SinglePixels out{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 0)};
    float stepX = static_cast<float>(m_width) / static_cast<float>(width);
    float stepY = static_cast<float>(m_height) / static_cast<float>(height);
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j)
        {
            float sx = stepX * j, sy = stepY * i;
            int x0 = std::min(static_cast<int>(sx), m_width - 1),
                y0 = std::min(static_cast<int>(sy), m_height - 1);
            // The neighbour indexes clamp at the last column and row, so sampling at the far edge
            // never reads past the picture.
            int x1 = std::min(x0 + 1, m_width - 1), y1 = std::min(y0 + 1, m_height - 1);
            float fx = sx - x0, fy = sy - y0;
            const uint8_t* p00 = old.Row(y0) + x0 * 4;
            const uint8_t* p01 = old.Row(y1) + x0 * 4;
            const uint8_t* p10 = old.Row(y0) + x1 * 4;
            const uint8_t* p11 = old.Row(y1) + x1 * 4;
            uint8_t* q = out.At(j, i);
            for (int c = 0; c < 3; ++c)
                q[c] = static_cast<uint8_t>(fx * (fy * p11[c] + (1 - fy) * p10[c]) +
                                            (1 - fx) * (fy * p01[c] + (1 - fy) * p00[c]));
        }
    return AdoptSinglePixels(width, height, out.bgra, wasLocked);
}

// Single-tile bitmaps and finite angles only. Output bounds come from the rotated corners. Each
// output pixel is mapped back to the source, and those landing outside stay zero.
bool CBitmap::Rotate(float degrees)
{
    if (m_tiles.size() != 1 || !std::isfinite(degrees))
        return false;
    double theta = -static_cast<double>(degrees) * 3.14159265358979323846 / 180.0;
    double cs = std::cos(theta), sn = std::sin(theta);
    int W = m_width, H = m_height;
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    // These corners and the origin (the bounds start at 0) give the extent. At 90 degrees, cs is 0
    // and sn is -1, so a W × H picture gives x 0..H and y -W..0.
    for (auto [x, y] : {std::pair<int, int>{W, 0}, {0, H}, {W - 1, H}})
    {
        int rx = static_cast<int>(std::floor(x * cs - y * sn));
        int ry = static_cast<int>(std::floor(x * sn + y * cs));
        minX = std::min(minX, rx), maxX = std::max(maxX, rx), minY = std::min(minY, ry),
        maxY = std::max(maxY, ry);
    }
    // The +2 turns the floored extremes into a size with margin: at 0 degrees, W × H becomes (W +
    // 2) × (H + 2), and at 90 degrees it becomes (H + 2) × (W + 2).
    int width = maxX + 2 - minX, height = maxY + 2 - minY;
    if (width <= 0 || height <= 0 || width > qv::gfx::kMaxTextureSide || height > qv::gfx::kMaxTextureSide)
        return false;
    bool wasLocked = m_locked;
    qv::gfx::Image old;
    if (!ReadForReplacing(old, wasLocked))
        return false;
    SinglePixels out{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 0)};
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j)
        {
            double X = minX + j, Y = minY + i;
            // The inverse of the rotation used for the bounds, shifted by half a pixel before
            // truncating toward zero.
            int sx = static_cast<int>(X * cs + Y * sn - 0.5);
            int sy = static_cast<int>(Y * cs - X * sn - 0.5);
            if (sx >= 0 && sy >= 0 && sx < W && sy < H)
                std::memcpy(out.At(j, i), old.Row(sy) + sx * 4, 4);
        }
    return AdoptSinglePixels(width, height, out.bgra, wasLocked);
}

// Only for single-tile render targets. Clears the clip and makes this texture the device's target
// on every call. The CGraphics is made once, at the bitmap's size.
CGraphics* CBitmap::GetGraphics()
{
    if (!m_renderTarget || m_tiles.size() != 1)
    {
        TraceLine(2, "GetGraphics() on a non render target");
        return nullptr;
    }
    qv::gfx::Device* device = CDXCore::Instance().Device();
    if (!device)
        return nullptr;
    // Only the first call saves the device's target and clip, so ReleaseGraphics restores what was
    // set before any GetGraphics call.
    if (!m_hasSavedTarget)
    {
        m_savedTarget = device->RenderTarget();
        m_savedClip = device->Clip();
        m_hasSavedTarget = true;
    }
    device->SetClip(nullptr);
    if (!device->SetRenderTarget(m_tiles[0].get()))
        TraceLine(2, "Could not set render target");
    if (!m_graphics)
        m_graphics = std::make_unique<CGraphics>(m_width, m_height);
    return m_graphics.get();
}

// Restores the saved target and clip when a device exists. Either way, it then forgets the saved
// state and the graphics object.
void CBitmap::ReleaseGraphics()
{
    qv::gfx::Device* device = CDXCore::Instance().Device();
    if (device && m_hasSavedTarget)
    {
        device->SetRenderTarget(m_savedTarget);
        device->SetClip(m_savedClip ? &*m_savedClip : nullptr);
    }
    m_hasSavedTarget = false;
    m_savedTarget = nullptr;
    m_savedClip.reset();
    m_graphics.reset();
}

// Only render targets drop their textures. Width and height survive FreeTextures, so OnDeviceReset
// can rebuild at the same size. The pixels are not kept.
void CBitmap::OnDeviceLost()
{
    if (m_kind == KindRenderTarget)
        FreeTextures();
}

// Rebuilds only a render target that has lost its textures and still has a size. Other kinds are
// left as they are.
void CBitmap::OnDeviceReset()
{
    if (m_kind == KindRenderTarget && m_tiles.empty() && m_width > 0 && m_height > 0)
        CreateRenderTarget(m_width, m_height);
}
