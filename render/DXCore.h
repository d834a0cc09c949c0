// The one drawing-device holder: creates the device, keeps the dirty rectangle (the record
// of what must be drawn again), and runs the recovery after a lost device or a resize,
// telling every registered device object to release and restore its resources.
#pragma once

#include "platform/gfx/Device.h"
#include "render/RenderTypes.h"

#include <functional>
#include <memory>
#include <vector>

class CDXObject;

class CDXCore
{
public:
    CDXCore();
    ~CDXCore();
    CDXCore(const CDXCore&) = delete;
    CDXCore& operator=(const CDXCore&) = delete;

    // The program's core.
    static CDXCore& Instance();

    struct PresentParameters
    {
        int backBufferWidth = 0, backBufferHeight = 0;
        bool fullScreen = false;
    };
    using DeviceFactory = std::function<qv::gfx::DeviceCreation(const PresentParameters&)>;

    // Makes the device for the main window's client area: 0, or a negative code after a
    // message box "Could not initialize DirectX" (the program then ends).
    int Initialize(const DeviceFactory& factory, int clientWidth, int clientHeight);
    // Puts a ready device in place (Initialize, and tests with the recording device).
    void AttachDevice(std::unique_ptr<qv::gfx::Device> device, int clientWidth, int clientHeight);
    // Drops the device after telling every device object it is lost (before the main
    // window goes at exit, and between tests).
    void ReleaseDevice();
    qv::gfx::Device* Device() const { return m_device.get(); }

    // Reset with the kept parameters, then the render states: 0, or 1 on failure.
    int ResetDevice();
    // The recovery: release, reset, restore, redraw everything.
    void HandleDeviceLost();
    // A new client size of the main window (windowed mode): a new back buffer and a
    // recovery. Sizes of 0 (a minimised window) are ignored.
    void Resize(int width, int height);

    // Adds a rectangle to the dirty rectangle (null: the whole client area).
    void Invalidate(const RECT* rect);
    // A small area that may be drawn a frame late: with the next frame when it lies near what that
    // frame draws (or nothing else waits), else with the frame after, so that two small areas far
    // apart are not drawn as the large rectangle around both.
    void InvalidateSoon(const RECT& rect);
    const RECT& DirtyRect() const { return m_dirty; }
    // The dirty rectangle, which is emptied (the frame render starts a frame with it).
    RECT TakeDirtyRect();

    bool IsResetting() const { return m_resetting; }
    bool IsFullScreen() const { return m_params.fullScreen; }
    void SetFullScreen(bool on) { m_params.fullScreen = on; }
    int ClientWidth() const { return m_clientWidth; }
    int ClientHeight() const { return m_clientHeight; }
    const PresentParameters& Parameters() const { return m_params; }

    // Device objects: registered when built, unregistered when destroyed; both do
    // nothing once the core has been destroyed at exit.
    static void RegisterObject(CDXObject* object);
    static void UnregisterObject(CDXObject* object);
    size_t ObjectCount() const { return m_objects.size(); }

private:
    void SetRenderStates();

    PresentParameters m_params;
    std::unique_ptr<qv::gfx::Device> m_device;
    std::vector<CDXObject*> m_objects;
    bool m_resetting = false;
    RECT m_dirty;
    RECT m_soon; // drawn with the frame after the next (InvalidateSoon)
    int m_clientWidth = 0, m_clientHeight = 0;
};
