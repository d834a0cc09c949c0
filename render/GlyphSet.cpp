// Glyph sets: building one from a glyph file and sharing it between fonts.
#include "render/GlyphSet.h"

#include "platform/gfx/Texture.h"
#include "render/DXCore.h"
#include "render/GlyphRecords.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{
constexpr int kPictureWidth = 1024;

// The sets fonts hold now, by the bytes they were made from.
struct SSharedSet
{
    std::string data;
    std::weak_ptr<const CGlyphSet> set;
};
std::vector<SSharedSet>& SharedSets()
{
    static std::vector<SSharedSet> sets;
    return sets;
}

// Only a set with glyphs on the device drawing now is shared: one that has none may have been
// made while there was no device, and the textures of one made on a device that is gone no
// longer name it.
bool Reusable(const CGlyphSet& set)
{
    const qv::gfx::Device* device = CDXCore::Instance().Device();
    const qv::gfx::Texture* tile = set.Picture() ? set.Picture()->Tile(0) : nullptr;
    return device && tile && tile->GetDevice() == device;
}
} // namespace

std::shared_ptr<const CGlyphSet> CGlyphSet::Shared(std::string_view data)
{
    std::vector<SSharedSet>& sets = SharedSets();
    std::erase_if(sets, [](const SSharedSet& entry) { return entry.set.expired(); });
    for (const SSharedSet& entry : sets)
        if (entry.data == data)
            if (std::shared_ptr<const CGlyphSet> set = entry.set.lock(); set && Reusable(*set))
                return set;
    auto set = std::make_shared<const CGlyphSet>(data);
    sets.push_back(SSharedSet{std::string(data), set});
    return set;
}

std::shared_ptr<const CGlyphSet> CGlyphSet::Empty()
{
    static const std::shared_ptr<const CGlyphSet> empty(new CGlyphSet());
    return empty;
}

CGlyphSet::CGlyphSet(std::string_view data)
{
    // The records as the file holds them; a later record of a code replaces an earlier one, and
    // one without pixels leaves the code without a glyph.
    std::array<GlyphRecord, 256> records{};
    std::array<bool, 256> listed{};
    bool read = ReadGlyphRecords(data, kGlyphRecords, m_spacing, [&](const GlyphRecord& record) {
        records[record.code] = record;
        listed[record.code] = record.width > 0 && record.height > 0;
    });
    if (!read)
        return;
    // Shelves of glyphs in code order, as wide as the picture.
    int x = 0, y = 0, shelf = 0;
    for (int code = 0; code < 256; ++code)
    {
        if (!listed[code])
            continue;
        int w = records[code].width, h = records[code].height;
        if (x + w > kPictureWidth)
            x = 0, y += shelf, shelf = 0;
        m_rects[code] = RECT{x, y, x + w, y + h};
        x += w;
        shelf = std::max(shelf, h);
    }
    int height = y + shelf;
    auto picture = std::make_unique<CBitmap>();
    if (height <= 0 || !picture->Create(kPictureWidth, height, false, false) || !picture->Lock(nullptr))
    {
        m_rects.fill(RECT{});
        return;
    }
    for (int code = 0; code < 256; ++code)
    {
        if (!listed[code])
            continue;
        const GlyphRecord& record = records[code];
        const RECT& place = m_rects[code];
        RECT ink{place.right, place.bottom, place.left, place.top};
        for (int r = 0; r < record.height; ++r) // the file stores the bottom row first
        {
            const unsigned char* alpha = record.alpha + static_cast<size_t>(r) * record.width;
            const int y = place.top + record.height - 1 - r;
            uint8_t* row = picture->LockedPixel(place.left, y);
            for (int gx = 0; gx < record.width; ++gx, row += 4)
            {
                row[0] = row[1] = row[2] = 0xFF, row[3] = alpha[gx];
                if (alpha[gx] != 0)
                    ink = RECT{std::min(ink.left, place.left + gx), std::min(ink.top, y),
                               std::max(ink.right, place.left + gx + 1), std::max(ink.bottom, y + 1)};
            }
        }
        m_ink[code] = ink.left < ink.right ? ink : RECT{};
        m_has[code] = true;
    }
    picture->Unlock();
    m_picture = std::move(picture);
}
