// The pictures of the ruleset's frames and icons gathered into a few large pictures, made when the
// ruleset is loaded, so that a window's frame, its controls' frames and their icons are drawn from
// one texture in one batch. Each picture keeps its own texture as well (scaled and rotated draws,
// pictures changed later); a piece a frame repeats is placed as a block of copies.
#pragma once

#include <memory>
#include <vector>

class CBitmap;
class CBitmapFrame;

class CPictureAtlas
{
public:
    // The largest side of one atlas picture.
    static constexpr int kPageSide = 2048;

    CPictureAtlas();
    ~CPictureAtlas();
    CPictureAtlas(const CPictureAtlas&) = delete;
    CPictureAtlas& operator=(const CPictureAtlas&) = delete;

    // Gathers the frames' and icons' pictures (any earlier atlas is dropped first). Pictures
    // that do not fit a page keep to their own textures.
    void Build(const std::vector<CBitmapFrame*>& frames, const std::vector<CBitmap*>& icons);
    // Drops the pages: every picture is drawn from its own texture again.
    void Clear();
    size_t PageCount() const { return m_pages.size(); }

private:
    std::vector<std::shared_ptr<CBitmap>> m_pages;
};
