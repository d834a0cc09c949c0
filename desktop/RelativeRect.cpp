// Rectangles relative to a parent.
#include "desktop/RelativeRect.h"

RECT ResolveRelativeRect(const RECT& parent, const RECT& s)
{
    const int width = parent.right - parent.left, height = parent.bottom - parent.top;
    RECT r;
    // Negative edges count back from the parent's size. In a 200-wide parent, left 10 and right 50
    // give 10 to 60, and left -60 and right -10 give 140 to 190.
    r.left = s.left >= 0 ? s.left : width + s.left;
    r.top = s.top >= 0 ? s.top : height + s.top;
    r.right = s.right >= 0 ? r.left + s.right : width + s.right;
    r.bottom = s.bottom >= 0 ? r.top + s.bottom : height + s.bottom;
    // An inverted result collapses to zero height or width instead of being returned inverted.
    if (r.bottom < r.top)
        r.bottom = r.top;
    if (r.right < r.left)
        r.right = r.left;
    return r;
}
