// Gathering the frames' and icons' pictures into atlas pages.
#include "render/PictureAtlas.h"

#include "render/Bitmap.h"
#include "render/BitmapFrame.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace
{
// One picture to place: its size, how to write its pixels into a page and what to do with its
// place.
struct SItem
{
    int width = 0, height = 0;
    std::function<void(uint8_t* to, size_t pitch)> paint;
    std::function<void(const std::shared_ptr<CBitmap>& page, int x, int y)> placed;
};

// Places the items on shelves of pages as wide as a page; returns each page's used height and
// each item's page and place (page -1: it fits none).
struct SPlace
{
    int page = -1, x = 0, y = 0;
};
std::vector<SPlace> Pack(const std::vector<SItem>& items, std::vector<int>& heights)
{
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Tall ones first keeps the shelves full.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b)
                     { return items[a].height > items[b].height; });
    std::vector<SPlace> places(items.size());
    int x = 0, y = 0, shelf = 0;
    for (size_t index : order)
    {
        const int w = items[index].width, h = items[index].height;
        if (w <= 0 || h <= 0 || w > CPictureAtlas::kPageSide || h > CPictureAtlas::kPageSide)
            continue;
        if (heights.empty())
            heights.push_back(0);
        if (x + w > CPictureAtlas::kPageSide)
            x = 0, y += shelf, shelf = 0;
        if (y + h > CPictureAtlas::kPageSide)
        {
            heights.push_back(0);
            x = y = shelf = 0;
        }
        places[index] = SPlace{int(heights.size()) - 1, x, y};
        x += w;
        shelf = std::max(shelf, h);
        heights.back() = std::max(heights.back(), y + h);
    }
    return places;
}
} // namespace

CPictureAtlas::CPictureAtlas() = default;
CPictureAtlas::~CPictureAtlas() = default;

void CPictureAtlas::Clear()
{
    m_pages.clear();
}

void CPictureAtlas::Build(const std::vector<CBitmapFrame*>& frames, const std::vector<CBitmap*>& icons)
{
    Clear();
    std::vector<SItem> items;
    auto addPicture = [&](CBitmap* picture)
    {
        if (!picture || picture->TilesAcross() != 1 || picture->TilesDown() != 1 || !picture->CanCopyPixels())
            return;
        SItem item;
        item.width = picture->GetWidth();
        item.height = picture->GetHeight();
        item.paint = [picture](uint8_t* to, size_t pitch)
        { picture->CopyArea(RECT{0, 0, picture->GetWidth(), picture->GetHeight()}, to, pitch); };
        item.placed = [picture](const std::shared_ptr<CBitmap>& page, int x, int y)
        { picture->SetAtlasPlace(page, POINT{x, y}); };
        items.push_back(std::move(item));
    };
    for (CBitmap* icon : icons)
        addPicture(icon);
    for (CBitmapFrame* frame : frames)
    {
        if (!frame)
            continue;
        frame->ClearRepeatBlocks();
        addPicture(frame->Picture());
        for (CBitmapFrame::Piece piece : CBitmapFrame::kRepeatedPieces)
        {
            SItem item;
            int across = 0, down = 0;
            if (!frame->RepeatBlockSize(piece, item.width, item.height, across, down))
                continue;
            item.paint = [frame, piece, across, down](uint8_t* to, size_t pitch)
            { frame->PaintRepeatBlock(piece, to, pitch, across, down); };
            item.placed = [frame, piece, across, down, w = item.width,
                           h = item.height](const std::shared_ptr<CBitmap>& page, int x, int y)
            { frame->SetRepeatBlock(piece, page, RECT{x, y, x + w, y + h}, across, down); };
            items.push_back(std::move(item));
        }
    }
    std::vector<int> heights;
    std::vector<SPlace> places = Pack(items, heights);
    // The pictures are written straight into the pages' own textures, transparent black where
    // nothing lies: no copy of a picture or a page in between.
    std::vector<std::shared_ptr<CBitmap>> pages;
    for (int height : heights)
    {
        auto page = std::make_shared<CBitmap>();
        if (!page->Create(kPageSide, height, false, false) || !page->Lock(nullptr))
            return;
        // Unscaled draws at whole pixels take texels whole, as from the pictures' own textures.
        page->SetWholeTexels();
        pages.push_back(std::move(page));
    }
    // A page is one texture, so its rows lie a page's width apart.
    const size_t pitch = size_t(kPageSide) * 4;
    for (size_t i = 0; i < items.size(); ++i)
        if (places[i].page >= 0)
            items[i].paint(pages[size_t(places[i].page)]->LockedPixel(places[i].x, places[i].y), pitch);
    for (const std::shared_ptr<CBitmap>& page : pages)
        page->Unlock();
    m_pages = std::move(pages);
    for (size_t i = 0; i < items.size(); ++i)
        if (places[i].page >= 0)
            items[i].placed(m_pages[size_t(places[i].page)], places[i].x, places[i].y);
}
