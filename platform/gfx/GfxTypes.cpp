// Helpers of the drawing device's value types.
#include "platform/gfx/GfxTypes.h"

#include <cmath>

namespace qv::gfx
{
Affine2D ScaleRotate(float cx, float cy, float scale, float rx, float ry, float angle)
{
    // Scaling about (cx, cy): p' = s*(p - c) + c
    Affine2D m{scale, 0, 0, scale, cx - scale * cx, cy - scale * cy};
    if (angle == 0)
        return m;
    float cs = std::cos(angle), sn = std::sin(angle);
    // Rotation about (rx, ry) applied after the scaling (y runs down: positive turns clockwise).
    Affine2D r{cs, sn, -sn, cs, rx - cs * rx + sn * ry, ry - sn * rx - cs * ry};
    return Affine2D{r.a * m.a + r.c * m.b, r.b * m.a + r.d * m.b,          r.a * m.c + r.c * m.d,
                    r.b * m.c + r.d * m.d, r.a * m.tx + r.c * m.ty + r.tx, r.b * m.tx + r.d * m.ty + r.ty};
}

const char* DeviceResultName(DeviceResult result)
{
    switch (result)
    {
    case DeviceResult::Ok:
        return "OK";
    case DeviceResult::Lost:
        return "DEVICELOST";
    case DeviceResult::InvalidCall:
        return "INVALIDCALL";
    case DeviceResult::OutOfVideoMemory:
        return "OUTOFVIDEOMEMORY";
    case DeviceResult::OutOfMemory:
        return "OUTOFMEMORY";
    case DeviceResult::NotAvailable:
        return "NOTAVAILABLE";
    }
    return "?";
}
} // namespace qv::gfx
