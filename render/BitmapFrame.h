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
    // Puts a picture in place (tests and programmatic frames).
    void SetBitmap(std::unique_ptr<CBitmap> bitmap)
    {
        m_bitmap = std::move(bitmap);
        ForgetCopies();
    }

private:
    void DrawRepeated(CGraphics& graphics, Piece piece, const RECT& region, uint32_t tint,
                      const RECT* clip) const;
    // The repeated pieces as repeating pictures of their own, made on first use from the
    // frame's picture; null for a piece too large for one.
    const CBitmap* Copies(Piece piece) const;
    void MakeCopies() const;
    void ForgetCopies() { m_copiesMade = false; }
    void DrawAt(CGraphics& graphics, Piece piece, int x, int y, const RECT& limit, uint32_t tint) const;

    std::string m_name;
    std::unique_ptr<CBitmap> m_bitmap;
    std::array<RECT, PieceCount> m_pieces{};
    // Drawing a repeated piece is one quad whatever the number of copies.
    mutable std::array<std::unique_ptr<CBitmap>, PieceCount> m_copies;
    mutable bool m_copiesMade = false;
};
