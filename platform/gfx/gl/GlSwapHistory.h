// What the window's buffers hold: each present copies only the part of the back buffer that the
// window's next buffer lacks. That buffer holds the frame presented "age" presents ago (the window
// system says so where it can; otherwise a probe at set-up found it), so the part is this frame's
// changed rectangle with those of the frames since; an unknown age copies everything.
#pragma once

#include "platform/gfx/GfxTypes.h"

#include <array>

namespace qv::gfx
{
class GlSwapHistory
{
public:
    // The most presents back a buffer may hold and still be brought up to date.
    static constexpr int kMaxAge = 3;

    // The age the window system reports for the window's back buffer now: 1 or more, 0 when
    // its contents are undefined, -1 when it cannot say (no such query offered).
    static int QueryAge();

    // The age to assume when the window system cannot say: found by the set-up probe (0:
    // unknown, every present copies everything).
    void SetFallbackAge(int age) { m_fallbackAge = age; }
    // The age of the window's back buffer now, as the window system says or as assumed.
    int Age() const;

    // The rectangle of the back buffer (of size whole) to copy into a window buffer of that age
    // so that the window shows all of it after the change within dirty.
    Rect RegionToCopy(const Rect& dirty, const Rect& whole, int age) const;
    // The window now shows the back buffer, which changed within dirty since the last present.
    void Presented(const Rect& dirty);
    // The window's buffers hold nothing of ours (a new size, a probe): the next presents copy
    // everything until each buffer has been written.
    void Forget();

private:
    int m_fallbackAge = 0;
    // The changes of the last presents, the latest first; the first `known` of them happened
    // since the window's buffers began to hold our frames.
    std::array<Rect, kMaxAge> m_changed{};
    int m_known = 0;
};
} // namespace qv::gfx
