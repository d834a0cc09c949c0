// A portrait composed through a portrait set: the base picture behind, the portrait picture
// cut out by the mask's alpha over it.
#pragma once

class CBitmap;

// Where the mask sits inside the composite, and the composite's size: the larger of mask and
// base each way, the mask centred where the base is larger.
struct PortraitLayout
{
    int width = 0, height = 0;
    int maskX = 0, maskY = 0;
};
PortraitLayout MeasurePortrait(const CBitmap& mask, const CBitmap* base);

// Draws into a composite of the measured size: every base pixel copied (colour and alpha),
// then, with a portrait, the portrait resized to the mask blended over the mask's area: each
// colour (portrait x m + under x (255 - m)) / 256 and alpha min(255, m + under's alpha), m the
// mask's alpha (where m is 0 nothing changes). The portrait is resized in place. False when a picture cannot
// be locked.
bool ComposePortrait(CBitmap& composite, CBitmap& mask, CBitmap* base, CBitmap* portrait);
