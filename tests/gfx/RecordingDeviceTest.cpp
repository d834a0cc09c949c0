// The device rules every backend shares, checked on the recording backend: resets, lost
// devices, render targets and their poison colour, scissors, sprites and lines.
#include "platform/gfx/RecordingDevice.h"
#include "platform/gfx/LineDrawer.h"
#include "platform/gfx/SpriteBatch.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>

using namespace qv::gfx;

TEST(RecordingDevice, LostAtPresentUntilAResetSucceeds)
{
    RecordingDevice device(64, 48);
    // A new device presents normally until a loss is forced.
    EXPECT_EQ(device.Present(nullptr), DeviceResult::Ok);
    device.ForceLostAtNextPresent();
    EXPECT_EQ(device.Present(nullptr), DeviceResult::Lost);
    // The lost state persists: presenting again does not recover it.
    EXPECT_EQ(device.Present(nullptr), DeviceResult::Lost);
    device.FailNextResets(2);
    // FailNextResets(2) makes exactly these two resets fail. The Present after them shows that a
    // failed reset leaves the device lost.
    EXPECT_NE(device.Reset(64, 48), DeviceResult::Ok);
    EXPECT_NE(device.Reset(64, 48), DeviceResult::Ok);
    EXPECT_EQ(device.Present(nullptr), DeviceResult::Lost);
    // The first reset that succeeds clears the loss and takes on the new size, 80x60, as the back
    // buffer.
    EXPECT_EQ(device.Reset(80, 60), DeviceResult::Ok);
    EXPECT_EQ(device.BackBufferWidth(), 80);
    EXPECT_EQ(device.Present(nullptr), DeviceResult::Ok);
}

TEST(RecordingDevice, ResetIsRefusedWhileRenderTargetsLive)
{
    RecordingDevice device(32, 32);
    auto target = device.CreateTexture(16, 16, Pool::RenderTarget);
    auto managed = device.CreateTexture(16, 16, Pool::Managed);
    ASSERT_TRUE(target && managed);
    EXPECT_EQ(device.LiveRenderTargets(), 1);
    // One live render target is enough to refuse a reset; the managed texture does not count.
    EXPECT_EQ(device.Reset(32, 32), DeviceResult::InvalidCall);
    target.reset();
    EXPECT_EQ(device.LiveRenderTargets(), 0);
    EXPECT_EQ(device.Reset(32, 32), DeviceResult::Ok);
    // A zero width is refused even when no render targets are alive.
    EXPECT_EQ(device.Reset(0, 32), DeviceResult::InvalidCall);
}

TEST(RecordingDevice, NewRenderTargetsArePoisonedWhenAsked)
{
    RecordingDevice device(32, 32);
    device.SetPoisonColour(0xFFFF00FFu);
    auto target = device.CreateTexture(3, 2, Pool::RenderTarget);
    int pitch = 0;
    const uint8_t* p = target->Lock(nullptr, &pitch);
    ASSERT_NE(p, nullptr);
    // 3x2 gives six pixels; each is read as a consecutive 4-byte value, copied to avoid an
    // unaligned read.
    for (int i = 0; i < 6; ++i)
    {
        uint32_t v;
        std::memcpy(&v, p + i * 4, 4);
        EXPECT_EQ(v, 0xFFFF00FFu);
    }
    target->Unlock();
    auto plain = device.CreateTexture(3, 2, Pool::Managed);
    EXPECT_EQ(plain->Pixels()[0], 0); // only render targets are poisoned
}

TEST(RecordingDevice, TexturesOutlivingTheirDeviceAreHarmless)
{
    std::unique_ptr<Texture> texture;
    {
        RecordingDevice device(8, 8);
        texture = device.CreateTexture(4, 4, Pool::RenderTarget);
    }
    // Once the device is destroyed, the texture reports no device but still locks its own pixels.
    EXPECT_EQ(texture->GetDevice(), nullptr);
    int pitch;
    EXPECT_NE(texture->Lock(nullptr, &pitch), nullptr);
    texture->Unlock();
}

TEST(RecordingDevice, LockChecksTheAreaAndRefusesNesting)
{
    RecordingDevice device(8, 8);
    auto texture = device.CreateTexture(10, 6, Pool::Managed);
    int pitch = 0;
    Rect outside{8, 0, 11, 2};
    // Rects are left, top, right, bottom with right and bottom exclusive. Right 11 passes the
    // width of 10, so the lock is refused, while inside's bottom of 6 equals the height and is
    // accepted.
    EXPECT_EQ(texture->Lock(&outside, &pitch), nullptr);
    Rect inside{2, 3, 5, 6};
    uint8_t* p = texture->Lock(&inside, &pitch);
    ASSERT_NE(p, nullptr);
    // The pitch is that of a whole row, 10 pixels x 4 bytes = 40, not the width of the locked
    // area.
    EXPECT_EQ(pitch, 40);
    // The pointer starts at the area's corner: (row 3 x 10 + column 2) x 4 = 128 bytes in.
    EXPECT_EQ(p, texture->MutablePixels() + (3 * 10 + 2) * 4);
    // A second lock while one is held is refused.
    EXPECT_EQ(texture->Lock(nullptr, &pitch), nullptr);
    uint64_t before = texture->Revision();
    texture->Unlock();
    // Unlock raises the revision, which marks the pixels as changed.
    EXPECT_GT(texture->Revision(), before);
}

TEST(RecordingDevice, DrawsAreCutToTheFrameScissorAndClip)
{
    RecordingDevice device(100, 80);
    auto texture = device.CreateTexture(4, 4, Pool::Managed);
    SpriteBatch sprites(device);
    Rect dirty{10, 10, 50, 40};
    // The frame scissor set here bounds every draw that follows until it is changed.
    device.SetFrameScissor(&dirty);
    sprites.Begin();
    sprites.Draw(*texture, nullptr, 0, 0, 0xFFFFFFFF);
    sprites.Flush();
    Rect clip{0, 20, 30, 80};
    // The clip is set after the flush, so only the second quad is drawn under it.
    device.SetClip(&clip);
    sprites.Draw(*texture, nullptr, 0, 0, 0xFFFFFFFF);
    sprites.End();
    auto quads = device.Quads();
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[0].scissor, (Rect{10, 10, 50, 40}));
    // The clip {0,20,30,80} intersected with the scissor {10,10,50,40} gives {10,20,30,40}.
    EXPECT_EQ(quads[1].scissor, (Rect{10, 20, 30, 40}));
    // A viewport limits the 2D drawing like a clip.
    Rect viewport{0, 0, 25, 80};
    device.SetViewport(&viewport);
    // Intersecting with viewport {0,0,25,80} as well cuts the right edge from 30 to 25.
    EXPECT_EQ(device.EffectiveScissor(), (Rect{10, 20, 25, 40}));
    device.SetViewport(nullptr);
    // A clip outside the scissor draws nothing at all.
    Rect away{60, 0, 70, 10};
    device.SetClip(&away);
    device.ClearCalls();
    sprites.Draw(*texture, nullptr, 0, 0, 0xFFFFFFFF);
    sprites.Flush();
    // The clip starts at x 60, past the scissor's right edge of 50. The intersection is empty, so
    // no quad is recorded at all.
    EXPECT_TRUE(device.Quads().empty());
}

TEST(RecordingDevice, SpriteBatchKeepsOneDrawPerTextureRun)
{
    RecordingDevice device(64, 64);
    auto a = device.CreateTexture(8, 8, Pool::Managed);
    auto b = device.CreateTexture(8, 8, Pool::Managed);
    SpriteBatch sprites(device);
    sprites.Begin();
    Rect source{2, 2, 6, 4};
    sprites.Draw(*a, &source, 10, 20, 0x80FF0000);
    sprites.Draw(*a, nullptr, 0, 0, 0xFFFFFFFF);
    sprites.Draw(*b, nullptr, 0, 0, 0xFFFFFFFF);
    sprites.End();
    int draws = 0;
    for (const auto& call : device.Calls())
        draws += call.op == RecordingDevice::Op::Draw;
    // Both quads of texture a share one draw; b needs its own.
    EXPECT_EQ(draws, 2);
    auto quads = device.Quads();
    ASSERT_EQ(quads.size(), 3u);
    EXPECT_EQ(quads[0].source, source);
    EXPECT_FLOAT_EQ(quads[0].left, 10);
    // Right is 10 plus the source width 6 - 2 = 4, and bottom is 20 plus the source height 4 - 2 =
    // 2.
    EXPECT_FLOAT_EQ(quads[0].right, 14);
    EXPECT_FLOAT_EQ(quads[0].bottom, 22);
    EXPECT_EQ(quads[0].colour, 0x80FF0000u);
}

// A quad joins the last batch of its texture unless a quad queued after that batch overlaps it,
// and never passes a render target's quads (the target may be drawn into meanwhile). A quad
// wholly inside its clip joins the quads drawn without one; a quad the clip cuts keeps it.
TEST(RecordingDevice, SpriteBatchJoinsAnEarlierBatchOnlyPastQuadsItDoesNotOverlap)
{
    RecordingDevice device(64, 64);
    auto a = device.CreateTexture(8, 8, Pool::Managed);
    auto b = device.CreateTexture(8, 8, Pool::Managed);
    auto target = device.CreateTexture(8, 8, Pool::RenderTarget);
    // Step::texture indexes this array: 0 is a, 1 is b and 2 is the render target.
    const Texture* textures[] = {a.get(), b.get(), target.get()};
    struct Step
    {
        int texture;
        float x, y;
        std::optional<Rect> clip = std::nullopt;
    };
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::vector<int>> draws; // each draw: its quads by step
    } cases[] = {
        {"apart", {{0, 0, 0}, {1, 20, 0}, {0, 40, 0}}, {{0, 2}, {1}}},
        {"over the other texture", {{0, 0, 0}, {1, 4, 4}, {0, 8, 8}}, {{0}, {1}, {2}}},
        {"touching edges do not overlap", {{0, 0, 0}, {1, 8, 0}, {0, 16, 0}}, {{0, 2}, {1}}},
        {"past two others", {{0, 0, 0}, {1, 10, 0}, {1, 10, 10}, {0, 30, 30}}, {{0, 3}, {1, 2}}},
        {"a render target's quads", {{0, 0, 0}, {2, 20, 0}, {0, 40, 0}}, {{0}, {1}, {2}}},
        {"inside a clip", {{0, 0, 0}, {0, 20, 0, Rect{16, 0, 40, 8}}, {0, 40, 0}}, {{0, 1, 2}}},
        {"cut by a clip", {{0, 0, 0}, {0, 20, 0, Rect{24, 0, 40, 8}}, {0, 40, 0}}, {{0, 2}, {1}}},
    };
    // Worked cases: an 8x8 quad at 4,4 spans 4 to 12, so it overlaps both of its neighbours. Quads
    // at 0 and 8 only share an edge. The quad at 20 spans 20 to 28, which lies wholly inside a
    // clip from 16 to 40 but is cut by a clip starting at 24.
    for (const Case& c : cases)
    {
        device.ClearCalls();
        SpriteBatch sprites(device);
        sprites.Begin();
        for (const Step& step : c.steps)
        {
            // The clip is set before each Draw, so every quad takes the clip current when it was
            // queued.
            device.SetClip(step.clip ? &*step.clip : nullptr);
            sprites.Draw(*textures[step.texture], nullptr, step.x, step.y, 0xFFFFFFFF);
        }
        sprites.End();
        std::vector<std::vector<int>> draws;
        for (const auto& call : device.Calls())
        {
            if (call.op != RecordingDevice::Op::Draw)
                continue;
            draws.emplace_back();
            // Quads are taken as six vertices each. The first vertex's position and the call's
            // texture are matched against the steps to learn which step each quad came from.
            for (size_t v = 0; v < call.vertices.size(); v += 6)
                for (size_t step = 0; step < c.steps.size(); ++step)
                    if (call.vertices[v].x == c.steps[step].x && call.vertices[v].y == c.steps[step].y &&
                        call.texture == textures[c.steps[step].texture])
                        draws.back().push_back(int(step));
        }
        EXPECT_EQ(draws, c.draws) << c.what;
    }
}

TEST(RecordingDevice, LinesSitOnPixelCentres)
{
    RecordingDevice device(32, 32);
    LineDrawer lines(device);
    lines.SetAntialias(true);
    PointF points[2] = {{0, 5}, {10, 5}};
    lines.Draw(points, 2, 0xFF00FF00);
    auto draws = device.ColourDraws();
    ASSERT_EQ(draws.size(), 1u);
    float top = 1e9f, bottom = -1e9f, left = 1e9f, right = -1e9f;
    for (const Vertex& v : draws[0])
        top = std::min(top, v.y), bottom = std::max(bottom, v.y), left = std::min(left, v.x),
        right = std::max(right, v.x);
    // Centre of row 5 is 5.5; a width-1 line covers exactly that row; a horizontal line
    // stays crisp even with antialiasing.
    EXPECT_FLOAT_EQ(top, 5.0f);
    EXPECT_FLOAT_EQ(bottom, 6.0f);
    // The ends move to pixel centres as well, so 0 becomes 0.5 and 10 becomes 10.5.
    EXPECT_FLOAT_EQ(left, 0.5f);
    EXPECT_FLOAT_EQ(right, 10.5f);

    // A slanted antialiased line gets fringes that fade to transparent.
    device.ClearCalls();
    PointF slant[2] = {{0, 0}, {10, 7}};
    lines.Draw(slant, 2, 0xFF00FF00);
    bool faded = false;
    auto slanted = device.ColourDraws();
    ASSERT_EQ(slanted.size(), 1u);
    for (const Vertex& v : slanted[0])
        faded |= (v.colour >> 24) == 0;
    EXPECT_TRUE(faded);

    // Degenerate and non-finite points draw nothing.
    device.ClearCalls();
    // The first segment has zero length and the second has a NaN end, so neither produces a
    // vertex.
    PointF bad[3] = {{1, 1}, {1, 1}, {NAN, 2}};
    lines.Draw(bad, 3, 0xFFFFFFFF);
    EXPECT_TRUE(device.ColourDraws().empty());
}
