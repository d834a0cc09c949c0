// Pictures copied into shared pages as they are first drawn.
#include "render/DrawnPictureAtlas.h"

#include "render/Bitmap.h"

#include <algorithm>

// Forgets the pages and restarts the shelf cursor, so the next placement opens a new first page.
void CDrawnPictureAtlas::Clear()
{
    m_pages.clear();
    m_x = m_y = m_shelf = 0;
}

bool CDrawnPictureAtlas::Room(int width, int height, POINT& at)
{
    // Shelf packing: a picture too wide for the rest of the current row starts a new shelf below
    // the tallest picture of that row. For example, at x 900 with shelf 100, a 200-wide picture
    // goes to (0, 100).
    if (!m_pages.empty() && m_x + width > kPageSide)
        m_x = 0, m_y += m_shelf, m_shelf = 0;
    // A new page opens when none exists or the shelf would run past the page's bottom, up to
    // kMaxPages.
    if (m_pages.empty() || m_y + height > kPageSide)
    {
        if (m_pages.size() >= kMaxPages)
            return false;
        auto page = std::make_shared<CBitmap>();
        if (!page->Create(kPageSide, kPageSide, false, false))
            return false;
        // Unscaled draws at whole pixels take texels whole, as from the pictures' own textures.
        page->SetWholeTexels();
        m_pages.push_back(std::move(page));
        m_x = m_y = m_shelf = 0;
    }
    at = POINT{m_x, m_y};
    m_x += width;
    m_shelf = std::max(m_shelf, height);
    return true;
}

void CDrawnPictureAtlas::Place(CBitmap& picture)
{
    POINT at{};
    // AtlasPage reports a picture that already has a place, and such a picture is left alone.
    if (picture.AtlasPage(at))
        return;
    const int width = picture.GetWidth(), height = picture.GetHeight();
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || picture.TilesAcross() != 1 ||
        picture.TilesDown() != 1 || !picture.CanCopyPixels() || !Room(width, height, at))
        return;
    const std::shared_ptr<CBitmap>& page = m_pages.back();
    const RECT area{at.x, at.y, at.x + width, at.y + height};
    if (!page->Lock(&area))
        return;
    const bool copied =
        picture.CopyArea(RECT{0, 0, width, height}, page->LockedPixel(at.x, at.y), size_t(kPageSide) * 4);
    page->Unlock();
    if (copied)
        picture.SetAtlasPlace(page, at);
}
