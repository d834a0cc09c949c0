// What an image value needs of the controls that show it: to be redrawn, and to hear the
// answers to its drawing lock requests. The image control implements it.
#pragma once

class IImageValueView
{
public:
    virtual ~IImageValueView() = default;
    // The value's pictures changed: the window that shows them is drawn again.
    virtual void OnImageChanged() = 0;
    // The host answered a drawing lock request (or the host decided its own).
    virtual void OnDrawingLockChanged(bool granted, bool locked)
    {
        (void)granted;
        (void)locked;
    }
};
