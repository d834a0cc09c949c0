// Makes a glyph file (the program's bitmap font format) from a TrueType font with FreeType:
// the 224 character codes 32..255 of Windows-1252, each an alpha mask one line high.
//
//   qv_fontgen <font.ttf> <pixel size> <output> [spacing]
//
// File: spacing (int32, little-endian), then 224 records: code, width, height (bytes), and
// width x height alpha bytes, bottom row first. A glyph's width is its advance plus the
// spacing, so the program's advance (width - spacing) is the font's own.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// Windows-1252 codes 0x80..0x9F as Unicode; 0 where the code page has no character.
const unsigned kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

unsigned ToUnicode(unsigned code)
{
    return code >= 0x80 && code < 0xA0 ? kCp1252High[code - 0x80] : code;
}

void PutInt32(std::string& out, int value)
{
    unsigned v = static_cast<unsigned>(value);
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: %s <font.ttf> <pixel size> <output> [spacing]\n", argv[0]);
        return 2;
    }
    int size = std::atoi(argv[2]);
    int spacing = argc > 4 ? std::atoi(argv[4]) : 0;
    if (size < 4 || size > 128 || spacing < -16 || spacing > 16)
    {
        std::fprintf(stderr, "fontgen: size must be 4..128 and spacing -16..16\n");
        return 2;
    }
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, argv[1], 0, &face))
    {
        std::fprintf(stderr, "fontgen: cannot open %s\n", argv[1]);
        return 1;
    }
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
    int ascender = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    int descender = static_cast<int>(face->size->metrics.descender >> 6); // negative
    int height = std::min(255, ascender - descender);

    std::string out;
    PutInt32(out, spacing);
    for (unsigned code = 32; code < 256; ++code)
    {
        unsigned unicode = ToUnicode(code);
        FT_UInt index = unicode ? FT_Get_Char_Index(face, unicode) : 0;
        int width = 0;
        std::vector<unsigned char> cell;
        if (unicode && (index || code == 32) &&
            !FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL))
        {
            FT_GlyphSlot slot = face->glyph;
            int advance = static_cast<int>((slot->advance.x + 32) >> 6);
            width = std::clamp(advance + spacing, 0, 255);
            cell.assign(static_cast<size_t>(width) * height, 0);
            const FT_Bitmap& bitmap = slot->bitmap;
            for (unsigned row = 0; row < bitmap.rows; ++row)
                for (unsigned column = 0; column < bitmap.width; ++column)
                {
                    int x = slot->bitmap_left + static_cast<int>(column);
                    int y = ascender - slot->bitmap_top + static_cast<int>(row);
                    if (x < 0 || y < 0 || x >= width || y >= height)
                        continue;
                    unsigned char alpha = bitmap.buffer[row * bitmap.pitch + column];
                    unsigned char& pixel = cell[static_cast<size_t>(y) * width + x];
                    pixel = std::max(pixel, alpha);
                }
        }
        out += static_cast<char>(code);
        out += static_cast<char>(width);
        out += static_cast<char>(width ? height : 0);
        for (int r = 0; width && r < height; ++r) // bottom row first
            out.append(reinterpret_cast<const char*>(cell.data()) +
                           static_cast<size_t>(height - 1 - r) * width,
                       static_cast<size_t>(width));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    std::string temporary = std::string(argv[3]) + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fclose(file) != 0 ||
        std::rename(temporary.c_str(), argv[3]) != 0)
    {
        std::fprintf(stderr, "fontgen: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
