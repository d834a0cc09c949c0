// Pictures gathered into a few shared pictures as they are first drawn (the tokens' pictures),
// so that many small pictures of different files are drawn from one texture in one draw: a
// software rasterizer pays dearly for every change of texture between draws. A picture keeps its
// own texture (scaled and rotated draws, pictures changed later); the pages are bounded, and a
// picture that finds no room is drawn from its own texture.
#pragma once

#include "render/RenderTypes.h"

#include <memory>
#include <vector>

class CBitmap;

class CDrawnPictureAtlas
{
public:
    static constexpr int kPageSide = 1024;
    static constexpr size_t kMaxPages = 4;
    // Larger pictures are drawn from their own textures.
    static constexpr int kMaxSide = 256;

    // Puts a copy of the picture into a page unless it lies in one already (as it is now) or
    // cannot (too large, tiled, unreadable, no room left).
    void Place(CBitmap& picture);
    // Drops the pages: every picture is drawn from its own texture again.
    void Clear();
    size_t PageCount() const { return m_pages.size(); }

private:
    // The place for a picture of that size on the last page or a new one; false when none.
    bool Room(int width, int height, POINT& at);

    std::vector<std::shared_ptr<CBitmap>> m_pages;
    // The shelf being filled on the last page.
    int m_x = 0, m_y = 0, m_shelf = 0;
};
