// The picture of a shown map: its size always, its decoded pixels while they are needed. While
// the composite shows the picture alone (no mask over it) and holds every tile of it, the tiles
// hold the picture's pixels but for the grid lines darkened into them: the decoded copy is let
// go, the pixels under the lines are kept aside, and the picture is read back from the tiles when
// it is next needed (a mask or a grid to compose anew, the navigator).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class CBitmap;
namespace qv::gfx
{
class DecodedPicture;
}

class CPictureLayer
{
public:
    // The grid lines darkened into the composite: their spacing (0: none) and first line. The
    // arithmetic is 64-bit: whatever the numbers, no line lands outside its row or column.
    struct Grid
    {
        int size = 0, offsetX = 0, offsetY = 0;
        bool operator==(const Grid&) const = default;
        // Whether row y is a line.
        bool IsLineRow(int y) const { return size > 0 && Phase(int64_t(y) - offsetY) == 0; }
        // The first column line at or right of x (x itself with no grid).
        int64_t FirstColumnFrom(int x) const { return size > 0 ? x + Phase(int64_t(offsetX) - x) : x; }

    private:
        int64_t Phase(int64_t distance) const { return (distance % size + size) % size; }
    };
    // Lines closer than this keep too much aside for letting go to pay.
    static constexpr int kSmallestGrid = 8;

    explicit CPictureLayer(std::unique_ptr<qv::gfx::DecodedPicture> pixels);
    ~CPictureLayer();
    CPictureLayer(const CPictureLayer&) = delete;
    CPictureLayer& operator=(const CPictureLayer&) = delete;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool HoldsPixels() const { return m_pixels != nullptr; }
    // The bytes of the decoded pixels while held.
    int64_t HeldBytes() const { return m_pixels ? int64_t(m_width) * m_height * m_bytes : 0; }
    // The decoded pixels; when let go, read back from the composite that holds them first (null
    // when that fails).
    const qv::gfx::DecodedPicture* Pixels(const CBitmap* composite);
    // Lets go of the decoded pixels, which the composite holds from its top-left, opaque, with the
    // grid's lines darkened in: true when let go, false when the pixels are kept (a picture that
    // is not opaque, a composite smaller than the picture, lines too close).
    bool LetGo(const CBitmap& composite, const Grid& grid);
    // Whether LetGo would let go of the pixels now that such a composite holds them.
    bool CanLetGo(const CBitmap& composite, const Grid& grid);
    // The grid the composite was made with when the pixels were let go.
    const Grid& LetGoUnder() const { return m_grid; }

private:
    // Calls visit(x, y) for every picture pixel on a line of the grid, row by row.
    template <class Visit> void ForEachLinePixel(const Grid& grid, Visit visit) const;
    bool Opaque();
    std::unique_ptr<qv::gfx::DecodedPicture> ReadBack(const CBitmap& composite) const;

    int m_width = 0, m_height = 0, m_bytes = 4;
    std::unique_ptr<qv::gfx::DecodedPicture> m_pixels;
    // While let go: the grid and the picture's own pixels under its lines, in visiting order.
    Grid m_grid;
    std::vector<uint8_t> m_underLines;
    std::optional<bool> m_opaque;
};
