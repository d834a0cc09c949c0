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
    // The records as the file holds them; a later record of a code replaces an earlier one, and
    // one without pixels leaves the code without a glyph.
    std::array<GlyphRecord, 256> records{};
    std::array<bool, 256> listed{};
    bool read = ReadGlyphRecords(data, kGlyphRecords, m_spacing, [&](const GlyphRecord& record) {
        records[record.code] = record;
        listed[record.code] = record.width > 0 && record.height > 0;
    });
    m_atlas.reset();
    m_atlasRects.fill(RECT{});
    m_hasGlyph.fill(false);
    if (!read)
        return;
    // Shelves of glyphs in code order, as wide as the picture.
    int x = 0, y = 0, shelf = 0;
    for (int code = 0; code < 256; ++code)
    {
        if (!listed[code])
            continue;
        int w = records[code].width, h = records[code].height;
        if (x + w > kAtlasWidth)
            x = 0, y += shelf, shelf = 0;
        m_atlasRects[code] = RECT{x, y, x + w, y + h};
        x += w;
        shelf = std::max(shelf, h);
    }
    int height = y + shelf;
    auto atlas = std::make_unique<CBitmap>();
    if (height <= 0 || !atlas->Create(kAtlasWidth, height, false, false) || !atlas->Lock(nullptr))
    {
        m_atlasRects.fill(RECT{});
        return;
    }
    for (int code = 0; code < 256; ++code)
    {
        if (!listed[code])
            continue;
        const GlyphRecord& record = records[code];
        const RECT& place = m_atlasRects[code];
        for (int r = 0; r < record.height; ++r) // the file stores the bottom row first
        {
            const unsigned char* alpha = record.alpha + static_cast<size_t>(r) * record.width;
            uint8_t* row = atlas->LockedPixel(place.left, place.top + record.height - 1 - r);
            for (int gx = 0; gx < record.width; ++gx, row += 4)
                row[0] = row[1] = row[2] = 0xFF, row[3] = alpha[gx];
        }
        m_hasGlyph[code] = true;
    }
    atlas->Unlock();
    m_atlas = std::move(atlas);
}

int CTextState::Advance(unsigned char code) const
{
    return m_hasGlyph[code] ? m_atlasRects[code].Width() - m_spacing : 0;
}

int CTextState::GetLineHeight() const
{
    return m_hasGlyph[32] ? m_atlasRects[32].Height() : 0;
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
        if (!m_hasGlyph[code])
            continue;
        graphics.DrawBitmapSection(m_atlas.get(), m_atlasRects[code], pen, y, colour, clip);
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
