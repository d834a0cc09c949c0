// The sampling of the bound texture: filters and wrap, set on the driver only when they change
// (a software rasterizer pays dearly for every setting, even an unchanged one).
#pragma once

#include "platform/gfx/GfxTypes.h"

namespace qv::gfx
{
class Texture;

// The texture must be bound to GL_TEXTURE_2D.
void ApplyGlSampling(const Texture& texture, Filter minify, Filter magnify, Wrap wrap);
} // namespace qv::gfx
