// What an image value needs of the controls that show it: to be redrawn (all, or where a part of
// the picture shows), to say where on the screen a part of the picture shows, to hear the
// answers to its drawing lock requests, and, on a player, the ink of its strokes that the host
// has not taken yet. The image control implements it.
#pragma once

#include "render/RenderTypes.h"
#include "table/ImageStroke.h"

#include <vector>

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
    // The picture of a map being opened did not decode: the map shows without it.
    virtual void OnPictureInvalid() {}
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
    // Whether the view needs the drawing lock: strokes drawn here wait for it (the value asks
    // for it, or takes it, once it is free), or, on the host, a stroke under way uses it.
    virtual bool WantsDrawingLock() const { return false; }
    // The game master keeps the drawing locked: strokes waiting here can never go.
    virtual void OnGameMasterKeepsLock() {}
    // The freehand ink painted into the drawing here for strokes not sent yet (the stroke under
    // way as far as it is painted, and those waiting for the lock), in the order drawn.
    virtual std::vector<ImageStroke> UnsentInk() const { return {}; }
};
