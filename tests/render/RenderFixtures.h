// Test fixtures that put a drawing device into the program's device holder: the recording
// device (no display) or the OpenGL device in a hidden window (under Xvfb).
#pragma once

#include "platform/gfx/RecordingDevice.h"
#include "platform/gfx/gl/GlDevice.h"
#include "platform/sdl/Window.h"
#include "render/DXCore.h"
#include "render/FrameLayers.h"
#include "tests/support/PinLibraries.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

class RecordingCoreTest : public ::testing::Test
{
protected:
    static constexpr int kWidth = 320, kHeight = 240;
    void SetUp() override
    {
        // Ownership of the device passes to the CDXCore singleton; recorder keeps a raw pointer
        // that stays usable until ReleaseDevice in TearDown.
        auto device = std::make_unique<qv::gfx::RecordingDevice>(kWidth, kHeight);
        recorder = device.get();
        CDXCore::Instance().AttachDevice(std::move(device), kWidth, kHeight);
        // Takes and drops any pending dirty rectangle so that a test sees only what its own
        // drawing marks.
        CDXCore::Instance().TakeDirtyRect();
        CFrameLayers::Instance().Clear();
    }
    void TearDown() override
    {
        // Clearing here as well as in SetUp keeps the layers from one test out of the next, since
        // both singletons outlive the fixture.
        CFrameLayers::Instance().Clear();
        CDXCore::Instance().ReleaseDevice();
    }
    qv::gfx::RecordingDevice* recorder = nullptr;
};

class GlCoreTest : public ::testing::Test
{
protected:
    void Open(int width, int height)
    {
        // GTEST_SKIP and the ASSERTs below return only from Open, leaving device null, so callers
        // must check device before drawing.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        std::string error;
        ASSERT_TRUE(window.Create("render test", width, height, true, &error)) << error;
        qvtest::PinLoadedLibraries();
        int result = CDXCore::Instance().Initialize([&](const CDXCore::PresentParameters&)
                                                    { return qv::gfx::CreateGlDevice(window); },
                                                    width, height);
        ASSERT_EQ(result, 0);
        device = CDXCore::Instance().Device();
        CDXCore::Instance().TakeDirtyRect();
        CFrameLayers::Instance().Clear();
    }
    void TearDown() override
    {
        CFrameLayers::Instance().Clear();
        CDXCore::Instance().ReleaseDevice();
    }
    uint32_t Pixel(int x, int y)
    {
        std::vector<uint8_t> bgra;
        // Reads a single pixel; if the read fails or returns other than 4 bytes, the result is 0,
        // otherwise the BGRA bytes read as 0xAARRGGBB on a little-endian host.
        EXPECT_TRUE(device->ReadBackBuffer(qv::gfx::Rect{x, y, x + 1, y + 1}, bgra));
        uint32_t v = 0;
        if (bgra.size() == 4)
            std::memcpy(&v, bgra.data(), 4);
        return v;
    }
    qv::Window window;
    qv::gfx::Device* device = nullptr;
};
