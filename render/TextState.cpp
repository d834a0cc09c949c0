// Glyph fonts: the glyph file, the `font` element, measuring and drawing text.
#include "render/TextState.h"

#include "database/DataNode.h"
#include "render/Graphics.h"
#include "render/ParseColor.h"

#include <algorithm>
#include <cstring>

namespace
{
// A font name is cut to 255 characters and a glyph file name to 259.
constexpr size_t kMaxStateNameLength = 255;
constexpr size_t kMaxFileNameLength = 259;

} // namespace

// Starting with the empty glyph set keeps m_glyphs non-null, so measuring and drawing work before
// any file is read.
CTextState::CTextState() : m_glyphs(CGlyphSet::Empty()) {}
CTextState::~CTextState() = default;

// Returns -1 for a null element or one without a name; otherwise 0, even when no glyph file is
// found.
int CTextState::Load(CDataNode* element, const RulesetFiles& files)
{
    const char* name = element ? element->GetAttribute("name") : nullptr;
    if (!name)
        return -1;
    m_name.assign(name, std::min(std::strlen(name), kMaxStateNameLength));

    // A `qvffile` child is preferred, `file` is the fallback.
    CDataNode* fileNode = element->FindChild("qvffile");
    if (!fileNode)
        fileNode = element->FindChild("file");
    std::string fileName;
    if (const char* value = NonEmptyTextOrAttribute(fileNode, "name"))
        fileName.assign(value, std::min(std::strlen(value), kMaxFileNameLength));
    // The name is recorded whenever a file child exists, even when its name is empty.
    if (fileNode && files.recordUsed)
        files.recordUsed(fileName);

    // Opaque black by default; a colour keeps only its low 24 bits and gets full alpha, so a
    // parsed 0x12345678 becomes 0xFF345678.
    m_colour = 0xFF000000u;
    if (const char* colour = NonEmptyTextOrAttribute(element->FindChild("color"), "value"))
        m_colour = 0xFF000000u | (ParseHexColor(colour) & 0x00FFFFFFu);

    LoadGlyphFile(fileName, files);
    return 0;
}

void CTextState::LoadGlyphFile(const std::string& name, const RulesetFiles& files)
{
    // Without a name or an opener, or when opening fails, the current glyph set stays.
    if (name.empty() || !files.open)
        return;
    if (std::optional<std::string> data = files.open(name))
        LoadGlyphData(*data);
}

void CTextState::LoadGlyphData(std::string_view data)
{
    m_glyphs = CGlyphSet::Shared(data);
}

int CTextState::Advance(unsigned char code) const
{
    // The advance is the glyph cell's width minus the set's spacing: a 10-wide cell with spacing 2
    // moves the pen 8.
    return m_glyphs->Has(code) ? m_glyphs->Rect(code).Width() - m_glyphs->Spacing() : 0;
}

int CTextState::GetLineHeight() const
{
    // Line height is the height of the space glyph (code 32), and 0 in a font without one.
    return m_glyphs->Has(32) ? m_glyphs->Rect(32).Height() : 0;
}

void CTextState::Draw(CGraphics& graphics, int x, int y, const RECT* clip, const char* text, int length,
                      uint32_t colour)
{
    // Null text or a length of zero or less draws nothing.
    if (!text || length <= 0)
        return;
    int pen = x;
    for (int i = 0; i < length; ++i)
    {
        unsigned char code = static_cast<unsigned char>(text[i]);
        // A character without a glyph neither draws nor moves the pen.
        if (!m_glyphs->Has(code))
            continue;
        const RECT& cell = m_glyphs->Rect(code);
        const RECT& ink = m_glyphs->Ink(code);
        // An empty ink box draws nothing but still advances; ink is placed at its offset within
        // the cell, so a cell at left 40 with ink from 42 draws 2 pixels right of the pen.
        if (ink.left < ink.right)
            graphics.DrawBitmapSection(m_glyphs->Picture(), ink, pen + (ink.left - cell.left),
                                       y + (ink.top - cell.top), colour, clip);
        pen += Advance(code);
    }
}

void CTextState::DrawText(CGraphics& graphics, int x, int y, const char* text, int length)
{
    // The four public draw calls differ only in the clip (none or given) and the colour (the
    // font's own or given).
    Draw(graphics, x, y, nullptr, text, length, m_colour);
}

void CTextState::DrawTextColor(CGraphics& graphics, int x, int y, const char* text, int length,
                               uint32_t colour)
{
    Draw(graphics, x, y, nullptr, text, length, colour);
}

void CTextState::DrawTextClipped(CGraphics& graphics, int x, int y, const RECT* clip, const char* text,
                                 int length)
{
    Draw(graphics, x, y, clip, text, length, m_colour);
}

void CTextState::DrawTextClippedColor(CGraphics& graphics, int x, int y, const RECT* clip, const char* text,
                                      int length, uint32_t colour)
{
    Draw(graphics, x, y, clip, text, length, colour);
}

int CTextState::MeasureText(const char* text, int length, SIZE* size) const
{
    int width = 0;
    // Width is the sum of advances, 0 for null text; the result is always 1.
    for (int i = 0; text && i < length; ++i)
        width += Advance(static_cast<unsigned char>(text[i]));
    if (size)
        *size = SIZE{width, GetLineHeight()};
    return 1;
}

int CTextState::FitText(const char* text, int length, int maxWidth, int* count, int* positions,
                        SIZE* size) const
{
    int width = 0, taken = 0;
    for (int i = 0; text && i < length; ++i)
    {
        int advance = Advance(static_cast<unsigned char>(text[i]));
        // Text is cut only when a count is asked for; positions[i] holds the width up to and
        // including character i. With advances 5, 6, 7 and maxWidth 12: 5, 11, then 18 exceeds 12,
        // so count 2, positions 5 and 11, width 11.
        if (count && width + advance > maxWidth)
            break;
        width += advance;
        if (positions)
            positions[i] = width;
        ++taken;
    }
    if (count)
        *count = taken;
    if (size)
        *size = SIZE{width, GetLineHeight()};
    return 1;
}
