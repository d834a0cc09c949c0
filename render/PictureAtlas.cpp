// Gathering the frames' and icons' pictures into atlas pages.
#include "render/PictureAtlas.h"

#include "platform/gfx/Image.h"
#include "render/Bitmap.h"
#include "render/BitmapFrame.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace
{
// One picture to place and what to do with its place.
struct SItem
{
    qv::gfx::Image pixels;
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
                     { return items[a].pixels.height > items[b].pixels.height; });
    std::vector<SPlace> places(items.size());
    int x = 0, y = 0, shelf = 0;
    for (size_t index : order)
    {
        const int w = items[index].pixels.width, h = items[index].pixels.height;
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
        SItem item;
        if (!picture || picture->TilesAcross() != 1 || picture->TilesDown() != 1 || !picture->CopyPixels(item.pixels))
            return;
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
            if (!frame->MakeRepeatBlock(piece, item.pixels, across, down))
                continue;
            item.placed = [frame, piece, across, down, w = item.pixels.width,
                           h = item.pixels.height](const std::shared_ptr<CBitmap>& page, int x, int y)
            { frame->SetRepeatBlock(piece, page, RECT{x, y, x + w, y + h}, across, down); };
            items.push_back(std::move(item));
        }
    }
    std::vector<int> heights;
    std::vector<SPlace> places = Pack(items, heights);
    // The pages' pixels, then each page as one picture.
    std::vector<qv::gfx::Image> pages(heights.size());
    for (size_t page = 0; page < pages.size(); ++page)
    {
        pages[page].width = kPageSide;
        pages[page].height = heights[page];
        pages[page].bgra.assign(size_t(kPageSide) * size_t(heights[page]) * 4, 0);
    }
    for (size_t i = 0; i < items.size(); ++i)
    {
        if (places[i].page < 0)
            continue;
        const qv::gfx::Image& from = items[i].pixels;
        qv::gfx::Image& to = pages[size_t(places[i].page)];
        for (int y = 0; y < from.height; ++y)
            std::memcpy(to.Row(places[i].y + y) + size_t(places[i].x) * 4, from.Row(y), size_t(from.width) * 4);
    }
    for (const qv::gfx::Image& pixels : pages)
    {
        auto page = std::make_shared<CBitmap>();
        if (!page->LoadFromImage(pixels, false))
        {
            m_pages.clear();
            return;
        }
        // Unscaled draws at whole pixels take texels whole, as from the pictures' own textures.
        page->SetWholeTexels();
        m_pages.push_back(std::move(page));
    }
    for (size_t i = 0; i < items.size(); ++i)
        if (places[i].page >= 0)
            items[i].placed(m_pages[size_t(places[i].page)], places[i].x, places[i].y);
}
