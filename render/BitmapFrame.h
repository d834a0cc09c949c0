// A nine-slice frame of the ruleset (`framedef`): four corners, four edges and a middle
// repeated (never stretched) around a rectangle, and a centred decal.
#pragma once

#include "render/Bitmap.h"
#include "render/RenderTypes.h"
#include "render/RulesetFiles.h"

#include <array>
#include <memory>
#include <string>

class CDataNode;
class CGraphics;
namespace qv::gfx
{
struct Image;
}

class CBitmapFrame
{
public:
    enum Piece
    {
        TopLeft,
        Top,
        TopRight,
        Left,
        Middle,
        Right,
        BottomLeft,
        Bottom,
        BottomRight,
        Decal,
        PieceCount,
    };
    // The element names of the pieces, in Piece order.
    static const char* const kPieceNames[PieceCount];
    // The pieces drawn as copies side by side.
    static constexpr Piece kRepeatedPieces[] = {Top, Left, Middle, Right, Bottom};

    CBitmapFrame();
    virtual ~CBitmapFrame();
    CBitmapFrame(const CBitmapFrame&) = delete;
    CBitmapFrame& operator=(const CBitmapFrame&) = delete;

    // Reads a `framedef` element: 0, or -1 without a name.
    int Load(CDataNode* element, const RulesetFiles& files);
    // Draws around the destination in a tint (0xAARRGGBB), within the clip when given.
    void Draw(CGraphics& graphics, const RECT& destination, uint32_t tint, const RECT* clip) const;

    const std::string& GetName() const { return m_name; }
    const RECT& GetPiece(Piece piece) const { return m_pieces[piece]; }
    void SetPiece(Piece piece, const RECT& rect)
    {
        m_pieces[piece] = rect;
        ForgetCopies();
    }
    const CBitmap* GetBitmap() const { return m_bitmap.get(); }
    CBitmap* Picture() { return m_bitmap.get(); }

    // For an atlas: the size of a repeated piece's block of copies (across x down), big enough
    // that any part of a row or column of copies the frame draws is one piece of the block; false
    // for a piece that is empty or too large for one, or a picture that cannot be read.
    bool RepeatBlockSize(Piece piece, int& width, int& height, int& across, int& down) const;
    // Writes that block at `to`, rows `pitch` bytes apart, over pixels that are transparent
    // black beforehand.
    void PaintRepeatBlock(Piece piece, uint8_t* to, size_t pitch, int across, int down) const;
    // Where the block of a piece lies in an atlas picture; drawn from there from now on.
    void SetRepeatBlock(Piece piece, const std::shared_ptr<CBitmap>& page, const RECT& place, int across,
                        int down);
    void ClearRepeatBlocks();
    // Puts a picture in place (tests and programmatic frames).
    void SetBitmap(std::unique_ptr<CBitmap> bitmap)
    {
        m_bitmap = std::move(bitmap);
        ForgetCopies();
    }

private:
    void DrawRepeated(CGraphics& graphics, Piece piece, const RECT& region, uint32_t tint,
                      const RECT* clip) const;
    // The piece's block from the atlas, in parts; false when it has none (or it is gone).
    bool DrawRepeatBlock(CGraphics& graphics, Piece piece, const RECT& region, uint32_t tint,
                         const RECT* clip) const;
    // The piece's pixels (the part outside the frame's picture transparent), as it draws.
    bool PiecePixels(Piece piece, qv::gfx::Image& out) const;
    // Writes the part of a piece inside the picture at its place in a piece-sized area at `to`.
    void CopyPiece(Piece piece, uint8_t* to, size_t pitch) const;
    // The repeated pieces as repeating pictures of their own, made on first use from the
    // frame's picture; null for a piece too large for one.
    const CBitmap* Copies(Piece piece) const;
    void MakeCopies() const;
    void ForgetCopies()
    {
        m_copiesMade = false;
        ClearRepeatBlocks();
    }
    void DrawAt(CGraphics& graphics, Piece piece, int x, int y, const RECT& limit, uint32_t tint) const;

    std::string m_name;
    std::unique_ptr<CBitmap> m_bitmap;
    std::array<RECT, PieceCount> m_pieces{};
    // Drawing a repeated piece is one quad whatever the number of copies.
    mutable std::array<std::unique_ptr<CBitmap>, PieceCount> m_copies;
    mutable bool m_copiesMade = false;
    struct SRepeatBlock
    {
        std::weak_ptr<CBitmap> page;
        RECT place{};
        int across = 0, down = 0;
    };
    std::array<SRepeatBlock, PieceCount> m_blocks;
};
