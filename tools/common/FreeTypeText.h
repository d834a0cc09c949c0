// Text drawn by the build-time tools with a TrueType font through FreeType: a line as an
// alpha mask cut to its ink.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <string>
#include <vector>

namespace tooltext
{
// A line of text as an alpha mask, its rows top first.
struct TextMask
{
    // The mask holds width times height bytes in `alpha`, row after row; after cropping, a line
    // with no ink has zero size and no bytes.
    int width = 0, height = 0;
    std::vector<unsigned char> alpha;
};

// Owns one FreeType library and one face; `Open` must succeed before `Render`, which reads the
// face without checking it.
class Font
{
public:
    bool Open(const char* path)
    {
        // The face is loaded only if the library came up, so a false result can mean either step
        // failed.
        return !FT_Init_FreeType(&m_library) && !FT_New_Face(m_library, path, 0, &m_face);
    }
    // The face is released before the library that created it.
    ~Font()
    {
        if (m_face)
            FT_Done_Face(m_face);
        if (m_library)
            FT_Done_FreeType(m_library);
    }

    // The text at a pixel size, cut to the ink's bounding box.
    TextMask Render(const std::string& text, int size)
    {
        FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(size));
        const int ascender = static_cast<int>((m_face->size->metrics.ascender + 63) >> 6);
        const int descender = static_cast<int>(m_face->size->metrics.descender >> 6);
        TextMask line;
        line.height = ascender - descender;
        int pen = 0;
        // First pass: the advance; second: the ink.
        for (char c : text)
            if (!FT_Load_Char(m_face, static_cast<unsigned char>(c), FT_LOAD_DEFAULT))
                pen += static_cast<int>((m_face->glyph->advance.x + 32) >> 6);
        // The width is the sum of rounded advances, so ink reaching past the last advance is
        // clipped by the bounds check below.
        line.width = pen;
        line.alpha.assign(static_cast<size_t>(line.width) * line.height, 0);
        pen = 0;
        for (char c : text)
        {
            // A character that fails to load is skipped in both passes, so pen positions agree.
            if (FT_Load_Char(m_face, static_cast<unsigned char>(c), FT_LOAD_RENDER))
                continue;
            const FT_GlyphSlot slot = m_face->glyph;
            for (unsigned row = 0; row < slot->bitmap.rows; ++row)
                for (unsigned column = 0; column < slot->bitmap.width; ++column)
                {
                    const int x = pen + slot->bitmap_left + static_cast<int>(column);
                    // The baseline sits at row `ascender`; `bitmap_top` is how far the glyph's top
                    // rises above it.
                    const int y = ascender - slot->bitmap_top + static_cast<int>(row);
                    if (x >= 0 && y >= 0 && x < line.width && y < line.height)
                    {
                        unsigned char& a = line.alpha[static_cast<size_t>(y) * line.width + x];
                        // Taking the maximum keeps the ink where neighbouring glyphs overlap.
                        a = std::max(a, slot->bitmap.buffer[row * slot->bitmap.pitch + column]);
                    }
                }
            pen += static_cast<int>((slot->advance.x + 32) >> 6);
        }
        return Crop(line);
    }

private:
    static TextMask Crop(const TextMask& in)
    {
        int left = in.width, right = -1, top = in.height, bottom = -1;
        for (int y = 0; y < in.height; ++y)
            for (int x = 0; x < in.width; ++x)
                if (in.alpha[static_cast<size_t>(y) * in.width + x])
                {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        TextMask out;
        // No ink at all, as with empty text or only spaces, yields an empty mask.
        if (right < 0)
            return out;
        out.width = right - left + 1;
        out.height = bottom - top + 1;
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
                out.alpha.push_back(in.alpha[static_cast<size_t>(y) * in.width + x]);
        return out;
    }

    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};
} // namespace tooltext
