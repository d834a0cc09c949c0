// A map's picture that lets go of its decoded pixels while the composite holds them.
#include "table/PictureLayer.h"

#include "platform/ConsoleLog.h"
#include "platform/gfx/DecodedPicture.h"
#include "render/Bitmap.h"

#include <algorithm>
#include <cstring>

// The size is read before the pointer is moved into m_pixels; a null picture gives 0 by 0 at 4
// bytes per pixel.
CPictureLayer::CPictureLayer(std::unique_ptr<qv::gfx::DecodedPicture> pixels)
    : m_width(pixels ? pixels->Width() : 0), m_height(pixels ? pixels->Height() : 0),
      m_bytes(pixels ? pixels->BytesPerPixel() : 4), m_pixels(std::move(pixels))
{
}

CPictureLayer::~CPictureLayer() = default;

template <class Visit> void CPictureLayer::ForEachLinePixel(const Grid& grid, Visit visit) const
{
    // With no grid, no pixel is on a line, so nothing is visited.
    if (grid.size <= 0)
        return;
    // The same for every row: e.g. size 10, offsetX 3 gives Phase(3) = 3, so columns 3, 13, 23 and
    // so on.
    const int64_t firstColumn = grid.FirstColumnFrom(0);
    // A line row visits all its pixels; any other row visits only the column-line pixels. With
    // size 10 and offsetY 3, rows 3 and 13 are visited whole.
    for (int y = 0; y < m_height; ++y)
        if (grid.IsLineRow(y))
            for (int x = 0; x < m_width; ++x)
                visit(x, y);
        else
            for (int64_t x = firstColumn; x < m_width; x += grid.size)
                visit(int(x), y);
}

bool CPictureLayer::Opaque()
{
    // Worked out once and cached: later calls return m_opaque without scanning.
    if (!m_opaque)
    {
        // Three bytes per pixel have no alpha, so the picture is opaque without a scan.
        bool opaque = m_bytes == 3;
        if (!opaque && m_pixels)
        {
            // Every alpha byte (the fourth of each four) must be 255; the outer loop stops after
            // the first row that holds one that is not.
            opaque = true;
            for (int y = 0; y < m_height && opaque; ++y)
            {
                const uint8_t* row = m_pixels->Row(y);
                for (int x = 0; x < m_width; ++x)
                    opaque &= row[size_t(x) * 4 + 3] == 255;
            }
        }
        m_opaque = opaque;
    }
    return *m_opaque;
}

bool CPictureLayer::CanLetGo(const CBitmap& composite, const Grid& grid)
{
    // A positive grid under kSmallestGrid is refused. Opaque comes last because its first call may
    // scan every pixel.
    return m_pixels && (grid.size <= 0 || grid.size >= kSmallestGrid) && composite.GetWidth() >= m_width &&
           composite.GetHeight() >= m_height && Opaque();
}

bool CPictureLayer::LetGo(const CBitmap& composite, const Grid& grid)
{
    if (!CanLetGo(composite, grid))
        return false;
    // Three colour bytes per line pixel, whatever m_bytes is, in ForEachLinePixel order; ReadBack
    // replays that order with the saved m_grid.
    std::vector<uint8_t> underLines;
    ForEachLinePixel(grid,
                     [&](int x, int y)
                     {
                         const uint8_t* p = m_pixels->Row(y) + size_t(x) * size_t(m_bytes);
                         underLines.insert(underLines.end(), p, p + 3);
                     });
    m_underLines = std::move(underLines);
    m_grid = grid;
    // Reset only after the under-line pixels are copied, since they are read from m_pixels.
    m_pixels.reset();
    return true;
}

std::unique_ptr<qv::gfx::DecodedPicture> CPictureLayer::ReadBack(const CBitmap& composite) const
{
    std::unique_ptr<qv::gfx::DecodedPicture> picture = qv::gfx::DecodedPicture::Blank(m_width, m_height, m_bytes);
    // A blank that could not be made, or a composite smaller than the picture, gives null, and the
    // pixels stay let go.
    if (!picture || composite.GetWidth() < m_width || composite.GetHeight() < m_height)
        return nullptr;
    std::vector<uint8_t> tile;
    // Tile index is row * TilesAcross + column; each tile rect is clipped to the picture, and
    // tiles wholly outside it are skipped.
    for (int row = 0; row < composite.TilesDown(); ++row)
        for (int column = 0; column < composite.TilesAcross(); ++column)
        {
            const RECT r = composite.TileRect(column, row);
            const int right = std::min<int>(r.right, m_width), bottom = std::min<int>(r.bottom, m_height);
            if (r.left >= right || r.top >= bottom)
                continue;
            // Tiles are read at 4 bytes per pixel over the tile's full width, whatever the
            // picture's own byte count.
            const size_t pitch = size_t(r.Width()) * 4;
            tile.resize(pitch * size_t(r.Height()));
            if (!composite.ReadTile(row * composite.TilesAcross() + column, tile.data(), pitch))
                return nullptr;
            for (int y = r.top; y < bottom; ++y)
            {
                const uint8_t* in = tile.data() + size_t(y - r.top) * pitch;
                uint8_t* out = picture->MutableRow(y) + size_t(r.left) * size_t(m_bytes);
                for (int x = r.left; x < right; ++x, in += 4, out += m_bytes)
                {
                    // Only colour is copied; alpha is set to 255 because LetGo lets go of opaque
                    // pictures only.
                    std::memcpy(out, in, 3);
                    if (m_bytes == 4)
                        out[3] = 255;
                }
            }
        }
    // Under the grid lines, the picture's own pixels.
    size_t at = 0;
    // Overwrites the grid-darkened pixels with the saved originals; `at` moves 3 bytes per visit,
    // matching what LetGo stored.
    ForEachLinePixel(m_grid,
                     [&](int x, int y)
                     {
                         std::memcpy(picture->MutableRow(y) + size_t(x) * size_t(m_bytes), &m_underLines[at], 3);
                         at += 3;
                     });
    return picture;
}

const qv::gfx::DecodedPicture* CPictureLayer::Pixels(const CBitmap* composite)
{
    // Reads back only pixels that were let go; with no composite given, a let-go picture yields
    // null.
    if (!m_pixels && composite)
    {
        m_pixels = ReadBack(*composite);
        if (m_pixels)
        {
            // Swapping frees the memory, which clear would keep. On failure the under-line pixels
            // stay, so a later call can try again.
            std::vector<uint8_t>().swap(m_underLines);
            m_grid = Grid{};
        }
        else
            LogConsoleMessage("The map's picture could not be read back from the device", LogRuntime, LogError);
    }
    return m_pixels.get();
}
