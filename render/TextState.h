// A glyph font: up to 224 pre-rendered glyphs (alpha masks) from a glyph file, held together in
// one picture that fonts of the same file share, and a colour; measures text, fits text into a
// width and draws it glyph by glyph.
#pragma once

#include "render/Bitmap.h"
#include "render/GlyphSet.h"
#include "render/RenderTypes.h"
#include "render/RulesetFiles.h"

#include <memory>
#include <string>
#include <string_view>

class CDataNode;
class CGraphics;

class CTextState
{
public:
    // Records in a glyph file.
    static constexpr int kGlyphRecords = CGlyphSet::kGlyphRecords;

    CTextState();
    virtual ~CTextState();
    CTextState(const CTextState&) = delete;
    CTextState& operator=(const CTextState&) = delete;

    // Reads a `font` element: 0, or -1 without a name.
    int Load(CDataNode* element, const RulesetFiles& files);
    // Opens the glyph file as a ruleset file; a missing file leaves the font without glyphs.
    void LoadGlyphFile(const std::string& name, const RulesetFiles& files);
    // Reads glyph file contents (records the data does not hold whole are left out).
    void LoadGlyphData(std::string_view data);

    void DrawText(CGraphics& graphics, int x, int y, const char* text, int length);
    void DrawTextColor(CGraphics& graphics, int x, int y, const char* text, int length, uint32_t colour);
    void DrawTextClipped(CGraphics& graphics, int x, int y, const RECT* clip, const char* text, int length);
    void DrawTextClippedColor(CGraphics& graphics, int x, int y, const RECT* clip, const char* text,
                              int length, uint32_t colour);
    int MeasureText(const char* text, int length, SIZE* size) const;
    int FitText(const char* text, int length, int maxWidth, int* count, int* positions, SIZE* size) const;
    int GetLineHeight() const;

    const std::string& GetName() const { return m_name; }
    uint32_t GetColor() const { return m_colour; }
    void SetColor(uint32_t argb) { m_colour = argb | 0xFF000000u; }
    int GetSpacing() const { return m_glyphs->Spacing(); }
    // The advance of a character (0 without a glyph).
    int Advance(unsigned char code) const;
    bool HasGlyph(unsigned char code) const { return m_glyphs->Has(code); }
    // Where a character's glyph lies in the glyph picture (white, the glyph's alpha); empty
    // without a glyph.
    const RECT& GlyphRect(unsigned char code) const { return m_glyphs->Rect(code); }
    const CBitmap* GlyphPicture() const { return m_glyphs->Picture(); }

private:
    void Draw(CGraphics& graphics, int x, int y, const RECT* clip, const char* text, int length,
              uint32_t colour);

    std::string m_name;
    uint32_t m_colour = 0;
    std::shared_ptr<const CGlyphSet> m_glyphs;
};
