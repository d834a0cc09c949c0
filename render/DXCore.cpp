// The drawing-device holder: creation, recovery and the dirty rectangle.
#include "render/DXCore.h"

#include "platform/MessageBox.h"
#include "render/DXObject.h"

#include <algorithm>
#include <cstdio>

namespace
{
// Set when the core is destroyed at exit; objects destroyed later unregister harmlessly.
bool s_shutdown = false;

// In full screen the back buffer has this fixed size, whatever the client area.
constexpr int kFullScreenWidth = 1024;
constexpr int kFullScreenHeight = 768;
} // namespace

CDXCore& CDXCore::Instance()
{
    static CDXCore core;
    return core;
}

CDXCore::CDXCore() = default;

// Setting the flag first makes any object destroyed later return from UnregisterObject without
// touching the list that is cleared here.
CDXCore::~CDXCore()
{
    s_shutdown = true;
    m_objects.clear();
    m_device.reset();
}

int CDXCore::Initialize(const DeviceFactory& factory, int clientWidth, int clientHeight)
{
    m_clientWidth = clientWidth;
    m_clientHeight = clientHeight;
    m_params.backBufferWidth = m_params.fullScreen ? kFullScreenWidth : clientWidth;
    m_params.backBufferHeight = m_params.fullScreen ? kFullScreenHeight : clientHeight;
    // Without a factory the creation counts as failed and leads to the default message.
    qv::gfx::DeviceCreation made =
        factory ? factory(m_params) : qv::gfx::DeviceCreation{nullptr, qv::gfx::kCreateFailed};
    // Only a device reported as created is kept. A device with a failure code, or success without
    // a device, falls to the default message below.
    if (made.device && made.failure == qv::gfx::kCreateOk)
    {
        AttachDevice(std::move(made.device), clientWidth, clientHeight);
        return 0;
    }
    std::string text;
    switch (made.failure)
    {
    case qv::gfx::kCreateNoGraphics:
    case qv::gfx::kCreateNoContext:
        text = "Quorvik requires OpenGL 3.3 or newer.\n"
               "Please install the current graphics driver for your system (see https://docs.mesa3d.org/).";
        break;
    case qv::gfx::kCreateNoDisplayMode:
        text = "Could not read the display mode!";
        break;
    case qv::gfx::kCreateNoFormat:
    {
        char buffer[96];
        // The code is printed in hexadecimal; snprintf truncates rather than overruns if the text
        // is longer than the buffer.
        std::snprintf(buffer, sizeof buffer,
                      "The graphics device does not offer the needed formats! Error code %x",
                      static_cast<unsigned>(made.detailCode));
        text = buffer;
        break;
    }
    default:
        text = "Could not create the graphics device!";
        break;
    }
    qv::ShowMessageBox("Could not initialize DirectX", text,
                       static_cast<unsigned>(qv::kMbOk) | qv::kMbIconError);
    // Failure codes below zero are passed on; any other failure returns the general creation
    // failure.
    return made.failure < 0 ? made.failure : qv::gfx::kCreateFailed;
}

void CDXCore::AttachDevice(std::unique_ptr<qv::gfx::Device> device, int clientWidth, int clientHeight)
{
    m_device = std::move(device);
    m_clientWidth = clientWidth;
    m_clientHeight = clientHeight;
    if (m_device)
    {
        // The back-buffer size is read back from the device, so the kept parameters match what it
        // made rather than what was asked for.
        m_params.backBufferWidth = m_device->BackBufferWidth();
        m_params.backBufferHeight = m_device->BackBufferHeight();
        SetRenderStates();
    }
    // Clearing the flag ends any recovery that a failed reset left unfinished.
    m_resetting = false;
}

void CDXCore::ReleaseDevice()
{
    // Objects give up what they hold of the device before it goes.
    std::vector<CDXObject*> objects = m_objects;
    // The membership test skips an object that an earlier callback unregistered, since the copy
    // still lists it.
    for (CDXObject* object : objects)
        if (std::find(m_objects.begin(), m_objects.end(), object) != m_objects.end())
            object->OnDeviceLost();
    m_device.reset();
    m_resetting = false;
    // Nothing waits to be drawn without a device.
    m_dirty = RECT{};
    m_soon = RECT{};
}

void CDXCore::SetRenderStates()
{
    if (m_device)
        m_device->SetDepthState(true, true);
}

int CDXCore::ResetDevice()
{
    if (!m_device)
        return 1;
    // The reset uses the kept back-buffer size, which Resize updates in windowed mode before it
    // starts the recovery.
    qv::gfx::DeviceResult result = m_device->Reset(m_params.backBufferWidth, m_params.backBufferHeight);
    if (result != qv::gfx::DeviceResult::Ok)
    {
        // The debugging output of a failed reset goes to the error stream.
        switch (result)
        {
        case qv::gfx::DeviceResult::Lost:
            std::fputs("Reset: D3DERR_DEVICELOST\n", stderr);
            break;
        case qv::gfx::DeviceResult::InvalidCall:
            std::fputs("Reset: D3DERR_INVALIDCALL\n", stderr);
            break;
        case qv::gfx::DeviceResult::OutOfVideoMemory:
            std::fputs("Reset: D3DERR_OUTOFVIDEOMEMORY\n", stderr);
            break;
        default:
            break;
        }
        return 1;
    }
    SetRenderStates();
    return 0;
}

void CDXCore::HandleDeviceLost()
{
    // The flag stays set from here until a reset succeeds, so IsResetting reports true while
    // objects hold no resources.
    m_resetting = true;
    // Objects may unregister (or register others) while they are told: walk a copy.
    std::vector<CDXObject*> objects = m_objects;
    for (CDXObject* object : objects)
        if (std::find(m_objects.begin(), m_objects.end(), object) != m_objects.end())
            object->OnDeviceLost();
    if (ResetDevice() != 0)
        return; // frames stay suppressed until a later recovery succeeds
    // The list is copied again because the lost callbacks may have changed it.
    objects = m_objects;
    for (CDXObject* object : objects)
        if (std::find(m_objects.begin(), m_objects.end(), object) != m_objects.end())
            object->OnDeviceReset();
    // Every restored object must be drawn again, so the whole client area becomes dirty.
    Invalidate(nullptr);
    m_resetting = false;
}

void CDXCore::Resize(int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    m_clientWidth = width;
    m_clientHeight = height;
    // Full screen keeps its fixed back buffer, but the recovery still runs.
    if (!m_params.fullScreen)
    {
        m_params.backBufferWidth = width;
        m_params.backBufferHeight = height;
    }
    HandleDeviceLost();
    // This repeats the invalidation because a failed reset returns from HandleDeviceLost before
    // its own, and the new client size must still be marked dirty.
    Invalidate(nullptr);
}

void CDXCore::Invalidate(const RECT* rect)
{
    if (!rect)
    {
        // The whole area covers anything deferred, so the deferred rectangle is dropped.
        m_dirty = RECT{0, 0, m_clientWidth, m_clientHeight};
        m_soon = RECT{};
        return;
    }
    RECT r = *rect;
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    m_dirty = qv::gfx::Union(m_dirty, r);
}

void CDXCore::InvalidateSoon(const RECT& rect)
{
    RECT r = rect;
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    if (r.IsEmpty())
        return;
    auto area = [](const RECT& a) { return a.IsEmpty() ? int64_t(0) : int64_t(a.Width()) * a.Height(); };
    // Near enough: drawing the rectangle around both costs about what drawing each would.
    constexpr int64_t kNear = 64 * 64;
    const RECT both = qv::gfx::Union(m_dirty, r);
    // Example: with dirty {0,0,100,100} (area 10000), r {110,0,120,10} gives a union of area
    // 12000, within 10000+100+4096, so it joins now. r {900,700,910,710} gives a union of area
    // 646100, so it waits for the frame after.
    if (m_dirty.IsEmpty() || area(both) <= area(m_dirty) + area(r) + kNear)
        m_dirty = both;
    else
        m_soon = qv::gfx::Union(m_soon, r);
}

RECT CDXCore::TakeDirtyRect()
{
    RECT r = m_dirty;
    // What was deferred becomes the next frame's dirty rectangle.
    m_dirty = m_soon;
    m_soon = RECT{};
    return r;
}

void CDXCore::RegisterObject(CDXObject* object)
{
    // Registration goes through Instance, so these static functions reach the one core. A null or
    // already listed object is ignored.
    if (s_shutdown || !object)
        return;
    auto& objects = Instance().m_objects;
    if (std::find(objects.begin(), objects.end(), object) == objects.end())
        objects.push_back(object);
}

void CDXCore::UnregisterObject(CDXObject* object)
{
    if (s_shutdown)
        return;
    auto& objects = Instance().m_objects;
    // Removes every entry equal to the object; registration keeps at most one.
    objects.erase(std::remove(objects.begin(), objects.end(), object), objects.end());
}
