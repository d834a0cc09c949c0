// What an image value needs of the controls that show it: to be redrawn (all, or where a part of
// the picture shows), to say where on the screen a part of the picture shows, and to hear the
// answers to its drawing lock requests. The image control implements it.
#pragma once

#include "render/RenderTypes.h"

class IImageValueView
{
public:
    virtual ~IImageValueView() = default;
    // The value's pictures changed: the window that shows them is drawn again.
    virtual void OnImageChanged() = 0;
    // Only that area of the picture changed (picture pixels): what of it the view shows is drawn
    // again, nothing when it shows none of it.
    virtual void OnImageAreaChanged(const RECT& area)
    {
        (void)area;
        OnImageChanged();
    }
    // Whether the drawing is locked, or by whom, changed: what of the view shows it is drawn again.
    virtual void OnDrawingLockHolderChanged() { OnImageChanged(); }
    // Where on the screen the view shows that area of the picture (empty: nowhere).
    virtual RECT ScreenAreaOf(const RECT& area) const
    {
        (void)area;
        return RECT{};
    }
    // The host answered a drawing lock request (or the host decided its own).
    virtual void OnDrawingLockChanged(bool granted, bool locked)
    {
        (void)granted;
        (void)locked;
    }
};
