// Glyph fonts: the glyph file, the `font` element, measuring and drawing text.
#include "render/TextState.h"

#include "database/DataNode.h"
#include "render/GlyphRecords.h"
#include "render/Graphics.h"
#include "render/ParseColor.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr size_t kMaxNameLength = 255;
constexpr size_t kMaxFileNameLength = 259;
constexpr int kAtlasWidth = 1024;

} // namespace

CTextState::CTextState() = default;
CTextState::~CTextState() = default;

int CTextState::Load(CDataNode* element, const RulesetFiles& files)
{
    const char* name = element ? element->GetAttribute("name") : nullptr;
    if (!name)
        return -1;
    m_name.assign(name, std::min(std::strlen(name), kMaxNameLength));

    CDataNode* fileNode = element->FindChild("qvffile");
    if (!fileNode)
        fileNode = element->FindChild("file");
    std::string fileName;
    if (const char* value = NonEmptyTextOrAttribute(fileNode, "name"))
        fileName.assign(value, std::min(std::strlen(value), kMaxFileNameLength));
    if (fileNode && files.recordUsed)
        files.recordUsed(fileName);

    m_colour = 0xFF000000u;
    if (const char* colour = NonEmptyTextOrAttribute(element->FindChild("color"), "value"))
        m_colour = 0xFF000000u | (ParseHexColor(colour) & 0x00FFFFFFu);

    LoadGlyphFile(fileName, files);
    return 0;
}

void CTextState::LoadGlyphFile(const std::string& name, const RulesetFiles& files)
{
    if (name.empty() || !files.open)
        return;
    if (std::optional<std::string> data = files.open(name))
        LoadGlyphData(*data);
}

void CTextState::LoadGlyphData(std::string_view data)
{
    bool read = ReadGlyphRecords(data, kGlyphRecords, m_spacing, [this](const GlyphRecord& record) {
        int width = record.width, height = record.height;
        auto glyph = std::make_unique<CBitmap>();
        if (!glyph->Create(width, height, false, false) || !glyph->Lock(nullptr))
        {
            m_glyphs[record.code].reset(); // a later record replaces an earlier one, even when it fails
            return;
        }
        for (int r = 0; r < height; ++r) // the file stores the bottom row first
            for (int x = 0; x < width; ++x)
            {
                int y = height - 1 - r;
                glyph->SetColor(x, y, 0x00FFFFFFu);
                glyph->SetAlpha(x, y, record.alpha[static_cast<size_t>(r) * width + x]);
            }
        glyph->Unlock();
        m_glyphs[record.code] = std::move(glyph);
    });
    if (!read)
        return;
    BuildAtlas();
}

void CTextState::BuildAtlas()
{
    m_atlas.reset();
    m_atlasRects.fill(RECT{});
    int x = 0, y = 0, shelf = 0;
    for (int code = 0; code < 256; ++code)
    {
        const CBitmap* glyph = m_glyphs[code].get();
        if (!glyph)
            continue;
        int w = glyph->GetWidth(), h = glyph->GetHeight();
        if (x + w > kAtlasWidth)
            x = 0, y += shelf, shelf = 0;
        m_atlasRects[code] = RECT{x, y, x + w, y + h};
        x += w;
        shelf = std::max(shelf, h);
    }
    int height = y + shelf;
    if (height <= 0)
        return;
    auto atlas = std::make_unique<CBitmap>();
    if (!atlas->Create(kAtlasWidth, height, false, false) || !atlas->Lock(nullptr))
        return;
    uint8_t pixel[4];
    for (int code = 0; code < 256; ++code)
    {
        CBitmap* glyph = m_glyphs[code].get();
        if (!glyph || !glyph->Lock(nullptr))
            continue;
        const RECT& r = m_atlasRects[code];
        for (int gy = 0; gy < r.Height(); ++gy)
            for (int gx = 0; gx < r.Width(); ++gx)
            {
                atlas->SetColor(r.left + gx, r.top + gy, 0x00FFFFFFu);
                atlas->SetAlpha(r.left + gx, r.top + gy, glyph->GetPixel(pixel, gx, gy, true)[3]);
            }
        glyph->Unlock();
    }
    atlas->Unlock();
    m_atlas = std::move(atlas);
}

int CTextState::Advance(unsigned char code) const
{
    const CBitmap* glyph = m_glyphs[code].get();
    return glyph ? glyph->GetWidth() - m_spacing : 0;
}

int CTextState::GetLineHeight() const
{
    const CBitmap* space = m_glyphs[32].get();
    return space ? space->GetHeight() : 0;
}

void CTextState::Draw(CGraphics& graphics, int x, int y, const RECT* clip, const char* text, int length,
                      uint32_t colour)
{
    if (!text || length <= 0)
        return;
    int pen = x;
    for (int i = 0; i < length; ++i)
    {
        unsigned char code = static_cast<unsigned char>(text[i]);
        if (!m_glyphs[code])
            continue;
        if (m_atlas)
            graphics.DrawBitmapSection(m_atlas.get(), m_atlasRects[code], pen, y, colour, clip);
        else
            graphics.DrawBitmap(m_glyphs[code].get(), pen, y, colour, clip);
        pen += Advance(code);
    }
}

void CTextState::DrawText(CGraphics& graphics, int x, int y, const char* text, int length)
{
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
