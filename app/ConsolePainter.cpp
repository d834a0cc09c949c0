// Drawing the Console window's controls on its own device.
#include "app/ConsolePainter.h"

#include "render/GlyphRecords.h"
#include "render/TextState.h"
#include "resources/Resources.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// Resource number of the font whose glyph records fill an atlas 512 pixels wide.
constexpr int kProgramFont = 1;
constexpr int kAtlasWidth = 512;
} // namespace

CConsolePainter::CConsolePainter(qv::gfx::Device& device) : m_device(device), m_batch(device)
{
    LoadFont();
}

void CConsolePainter::LoadFont()
{
    const SResource* font = FindResource("FONT", kProgramFont);
    if (!font)
        return;
    // Glyphs are laid out in rows of the atlas as they come; a later record of a code wins.
    std::vector<GlyphRecord> records;
    std::string_view data(reinterpret_cast<const char*>(font->data), font->size);
    if (!ReadGlyphRecords(data, CTextState::kGlyphRecords, m_spacing,
                          [&](const GlyphRecord& record) { records.push_back(record); }))
        return;
    // A row wraps when the next glyph would pass the atlas width: with widths 300 and 300, the
    // second glyph starts at x 0 on a new row, at a y equal to the first glyph's height.
    int x = 0, y = 0, rowHeight = 0;
    for (const GlyphRecord& record : records)
    {
        if (x + record.width > kAtlasWidth)
            x = 0, y += rowHeight, rowHeight = 0;
        m_glyphs[record.code] = qv::gfx::Rect{x, y, x + record.width, y + record.height};
        x += record.width;
        rowHeight = std::max(rowHeight, record.height);
    }
    // The height covers the last row, and is at least 1 so that an empty record list still asks
    // for a valid texture.
    m_atlas = m_device.CreateTexture(kAtlasWidth, std::max(1, y + rowHeight), qv::gfx::Pool::Managed);
    int pitch = 0;
    uint8_t* pixels = m_atlas ? m_atlas->Lock(nullptr, &pitch) : nullptr;
    // Without a texture or a successful lock the painter keeps no atlas, and DrawText then draws
    // nothing.
    if (!pixels)
    {
        m_atlas.reset();
        return;
    }
    // Pitch can be larger than width times four, so the whole locked area is cleared, which leaves
    // the gaps between glyphs fully transparent.
    std::memset(pixels, 0, static_cast<size_t>(pitch) * m_atlas->Height());
    for (const GlyphRecord& record : records)
    {
        const qv::gfx::Rect& at = m_glyphs[record.code];
        for (int r = 0; r < record.height; ++r) // the file stores the bottom row first
            for (int c = 0; c < record.width; ++c)
            {
                // Row r of a record is placed r rows up from the glyph's bottom, so for a glyph 10
                // pixels high the first stored row goes to at.top + 9; each pixel takes four
                // bytes.
                uint8_t* p =
                    pixels + static_cast<size_t>(at.top + record.height - 1 - r) * pitch + (at.left + c) * 4;
                // The three colour bytes are set to 0xFF and only alpha comes from the record, so
                // each glyph is a white shape shaped by the record's alpha.
                p[0] = p[1] = p[2] = 0xFF;
                p[3] = record.alpha[static_cast<size_t>(r) * record.width + c];
            }
    }
    m_atlas->Unlock();
    // The space glyph's height sets the line height; if there is no space glyph, the previous
    // value stays.
    m_lineHeight = m_glyphs[' '].Height() > 0 ? m_glyphs[' '].Height() : m_lineHeight;
}

void CConsolePainter::FillRect(const qv::gfx::Rect& r, uint32_t colour)
{
    if (r.IsEmpty())
        return;
    // Flushing first draws any queued text before the rectangle, so what appears on screen follows
    // the order of the calls.
    m_batch.Flush();
    float l = float(r.left), t = float(r.top), rt = float(r.right), b = float(r.bottom);
    // Two triangles cover the rectangle, and it is drawn with no texture.
    qv::gfx::Vertex quad[6] = {{l, t, 0, 0, colour},  {rt, t, 0, 0, colour}, {l, b, 0, 0, colour},
                               {rt, t, 0, 0, colour}, {rt, b, 0, 0, colour}, {l, b, 0, 0, colour}};
    m_device.DrawTriangles(nullptr, quad, 6);
}

void CConsolePainter::DrawText(int x, int y, const std::string& text, uint32_t colour)
{
    if (!m_atlas)
        return;
    for (unsigned char code : text)
    {
        const qv::gfx::Rect& glyph = m_glyphs[code];
        // A code with no glyph is skipped and takes up no room.
        if (glyph.IsEmpty())
            continue;
        m_batch.Draw(*m_atlas, &glyph, float(x), float(y), colour);
        // Each glyph advances by its width minus m_spacing; TextWidth sums widths the same way, so
        // a measured width matches the drawn one.
        x += glyph.Width() - m_spacing;
    }
}

int CConsolePainter::TextWidth(const std::string& text)
{
    int width = 0;
    for (unsigned char code : text)
        if (!m_glyphs[code].IsEmpty())
            width += m_glyphs[code].Width() - m_spacing;
    return width;
}
