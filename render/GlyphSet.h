// The glyphs of one glyph file (white, the glyph's alpha) held together in one picture, where each
// character's glyph lies in it, and the file's spacing. Fonts that read the same file on the same
// device share one set: a ruleset names a few files for many fonts.
#pragma once

#include "render/Bitmap.h"
#include "render/RenderTypes.h"

#include <array>
#include <memory>
#include <string_view>

class CGlyphSet
{
public:
    // Records in a glyph file.
    static constexpr int kGlyphRecords = 224;

    // The set made from these glyph file contents: one a font made earlier from the same bytes
    // on the current device, while any font still holds it, or a new one. Records the data does
    // not hold whole are left out.
    static std::shared_ptr<const CGlyphSet> Shared(std::string_view data);
    // A set without glyphs.
    static std::shared_ptr<const CGlyphSet> Empty();

    explicit CGlyphSet(std::string_view data);
    CGlyphSet(const CGlyphSet&) = delete;
    CGlyphSet& operator=(const CGlyphSet&) = delete;

    bool Has(unsigned char code) const { return m_has[code]; }
    // Where a character's glyph lies in the picture; empty without a glyph.
    const RECT& Rect(unsigned char code) const { return m_rects[code]; }
    // The part of the glyph's rectangle that shows (its alpha above 0), empty for a blank one:
    // what is drawn of it, as the rest would leave every pixel as it was.
    const RECT& Ink(unsigned char code) const { return m_ink[code]; }
    const CBitmap* Picture() const { return m_picture.get(); }
    int Spacing() const { return m_spacing; }

private:
    CGlyphSet() = default;

    // Every glyph in one texture, so that a line of text is one batch of quads; the file's
    // glyphs are written straight into it.
    std::unique_ptr<CBitmap> m_picture;
    std::array<RECT, 256> m_rects{};
    std::array<RECT, 256> m_ink{};
    std::array<bool, 256> m_has{};
    int m_spacing = 0;
};
