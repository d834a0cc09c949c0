// The interface of every object that owns drawing resources which do not survive a device
// reset: told to release them before the reset and to make them again after it.
#pragma once

class CDXObject
{
public:
    virtual void OnDeviceLost() {}
    virtual void OnDeviceReset() {}

protected:
    virtual ~CDXObject() = default;
};
