// Sampling set on the bound texture when it changes.
#include "platform/gfx/gl/GlSampling.h"

#include "platform/gfx/Texture.h"

#include <epoxy/gl.h>

namespace qv::gfx
{
void ApplyGlSampling(const Texture& texture, Filter minify, Filter magnify, Wrap wrap)
{
    // The three settings are packed into bits, with bit 0 always set so a packed value is never 0.
    // For example, linear minify, nearest magnify and repeat give 1|2|8 = 11.
    const uint32_t sampling = 1u | (minify == Filter::Linear ? 2u : 0u) |
                              (magnify == Filter::Linear ? 4u : 0u) | (wrap == Wrap::Repeat ? 8u : 0u);
    // When the texture last got this same combination, all four glTexParameteri calls are skipped.
    if (texture.backendSampling == sampling)
        return;
    auto gl = [](Filter filter) { return filter == Filter::Linear ? GL_LINEAR : GL_NEAREST; };
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl(minify));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, gl(magnify));
    const GLint repeat = wrap == Wrap::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeat);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeat);
    // The combination is recorded only after the calls, so the next call with the same settings
    // returns early.
    const_cast<Texture&>(texture).backendSampling = sampling;
}
} // namespace qv::gfx
