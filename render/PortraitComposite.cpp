// A portrait composed through a portrait set.
#include "render/PortraitComposite.h"

#include "render/Bitmap.h"

#include <algorithm>
#include <cstdint>

namespace
{
// Holds a picture's pixels locked for the scope.
class CPixelLock
{
public:
    // Locking is tried only on a non-null bitmap, and the destructor unlocks only what this lock
    // took, so every early return below releases its pixels.
    explicit CPixelLock(CBitmap* bitmap) : m_bitmap(bitmap), m_locked(bitmap && bitmap->Lock(nullptr)) {}
    ~CPixelLock()
    {
        if (m_locked)
            m_bitmap->Unlock();
    }
    CPixelLock(const CPixelLock&) = delete;
    CPixelLock& operator=(const CPixelLock&) = delete;
    bool Locked() const { return m_locked; }

private:
    CBitmap* m_bitmap;
    bool m_locked;
};
} // namespace

// Each side is the larger of mask and base, with the mask centred on the base: a 40x40 mask on a
// 64x50 base gives a 64x50 layout with maskX 12 and maskY 5.
PortraitLayout MeasurePortrait(const CBitmap& mask, const CBitmap* base)
{
    PortraitLayout layout;
    layout.width = mask.GetWidth();
    layout.height = mask.GetHeight();
    if (base && base->GetWidth() > layout.width)
    {
        layout.maskX = (base->GetWidth() - layout.width) / 2;
        layout.width = base->GetWidth();
    }
    if (base && base->GetHeight() > layout.height)
    {
        layout.maskY = (base->GetHeight() - layout.height) / 2;
        layout.height = base->GetHeight();
    }
    return layout;
}

bool ComposePortrait(CBitmap& composite, CBitmap& mask, CBitmap* base, CBitmap* portrait)
{
    const PortraitLayout layout = MeasurePortrait(mask, base);
    const int mw = mask.GetWidth(), mh = mask.GetHeight();
    // Sized to the mask, the portrait's pixels line up with the mask's; if resizing fails, only
    // the base is drawn.
    if (portrait && !portrait->Resize(mw, mh))
        portrait = nullptr;
    CPixelLock target(&composite);
    if (!target.Locked())
        return false;
    uint8_t pixel[4];
    if (base)
    {
        CPixelLock source(base);
        if (!source.Locked())
            return false;
        // A base smaller than the composite one way leaves the rest as it was.
        for (int y = 0; y < std::min(layout.height, base->GetHeight()); ++y)
            for (int x = 0; x < std::min(layout.width, base->GetWidth()); ++x)
            {
                base->GetPixel(pixel, x, y, true);
                // The first three bytes are packed high to low into the colour value; the fourth
                // goes to the alpha.
                composite.SetColor(x, y, uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2]);
                composite.SetAlpha(x, y, pixel[3]);
            }
    }
    if (!portrait)
        return true;
    CPixelLock source(portrait);
    CPixelLock masking(&mask);
    if (!source.Locked() || !masking.Locked())
        return false;
    uint8_t under[4];
    for (int y = 0; y < mh; ++y)
        for (int x = 0; x < mw; ++x)
        {
            // The mask's alpha is the portrait's weight over whatever lies under it in the
            // composite.
            const int a = mask.GetAlpha(x, y);
            // Where the mask lets nothing through the base stays exactly as it was.
            if (a == 0)
                continue;
            portrait->GetPixel(pixel, x, y, false);
            composite.GetPixel(under, x + layout.maskX, y + layout.maskY, true);
            uint32_t mixed[3];
            for (int c = 0; c < 3; ++c)
                mixed[c] = (uint32_t(pixel[c]) * a + uint32_t(under[c]) * (255 - a)) >> 8;
            composite.SetColor(x + layout.maskX, y + layout.maskY, mixed[0] << 16 | mixed[1] << 8 | mixed[2]);
            // Coverage builds up rather than mixing: a mask alpha of 128 over an alpha of 200
            // gives 255.
            composite.SetAlpha(x + layout.maskX, y + layout.maskY, uint8_t(std::min(255, a + under[3])));
        }
    return true;
}
