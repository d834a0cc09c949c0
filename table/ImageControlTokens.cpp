// The image control's token layer on screen: each token of the picture with its shadow, its
// under-disc and target ring, in the container's order (the last on top).
#include "table/ImageControl.h"

#include "app/ProgramState.h"
#include "render/Bitmap.h"
#include "render/FrameLayers.h"
#include "render/Graphics.h"
#include "ruleset/TokenPrototype.h"
#include "table/ImageValue.h"
#include "table/TokenInstance.h"

#include <cmath>

namespace
{
constexpr uint32_t kShadowTint = 0x7F000000;

// A picture at a scale; unscaled pictures keep their texels exactly.
void DrawAt(CGraphics& graphics, const CBitmap* bitmap, float x, float y, float scale, uint32_t tint,
            const RECT& clip)
{
    if (!bitmap)
        return;
    if (scale == 1.0f)
        graphics.DrawBitmap(bitmap, static_cast<int>(x), static_cast<int>(y), tint, &clip);
    else
        graphics.DrawBitmapScaled(bitmap, static_cast<int>(x), static_cast<int>(y), scale, tint, &clip);
}
} // namespace

float CImageControl::TokenScale(const CTokenInstance& token) const
{
    const float zoom = m_image->GetZoomFactor();
    // Under the scale lock a token keeps its size against the picture.
    const float relative = m_image->GetScaleLock() ? zoom / m_image->GetLockedScale() : 1.0f;
    return token.GetTokenScale() * relative;
}

void CImageControl::DrawTokens(CGraphics& graphics, const RECT& area)
{
    if (!m_image || GetContainer() != m_image)
        return;
    const POINT origin = PictureOrigin();
    const float zoom = m_image->GetZoomFactor();
    const bool host = ActsAsHost();
    const uint32_t desktopTint = CFrameLayers::Instance().DesktopTint();
    for (const auto& token : m_image->Tokens())
    {
        CTokenPrototype* prototype = token->GetPrototype();
        const CBitmap* own = prototype ? prototype->GetBitmap() : nullptr;
        if (!own || (!token->IsVisible() && !host))
            continue;
        const CBitmap* picture = token->GetOrientation() != 0 && token->GetRotatedPicture()
                                     ? token->GetRotatedPicture()
                                     : own;
        const float scale = TokenScale(*token);
        const TokenPoint at = token->GetPosition();
        const float x = std::trunc(origin.x + zoom * at.x), y = std::trunc(origin.y + zoom * at.y);
        const float left = x - picture->GetWidth() * scale / 2, top = y - picture->GetHeight() * scale / 2;
        const bool targeted = !token->GetTargets().empty();
        // Hidden tokens show faintly, and only on the host.
        const uint32_t tint = token->IsVisible() ? desktopTint : (desktopTint & 0x00FFFFFFu) | 0x4F000000u;

        if (token->IsVisible())
            DrawAt(graphics, picture, left + 1, top + 2, scale, kShadowTint, area);
        const TokenPoint ring = token->GetRingCentre();
        const float ringLeft = x - ring.x * scale, ringTop = y - ring.y * scale;
        if (token->IsActive() || targeted)
            DrawAt(graphics, token->GetUnderDisc(), ringLeft, ringTop, scale,
                   token->IsActive() ? 0x4FFFFFFFu : 0x4F000000u, area);
        if (targeted)
            DrawAt(graphics, token->GetTargetRing(), ringLeft, ringTop, scale, tint, area);
        DrawAt(graphics, picture, left, top, scale, tint, area);
    }
}
