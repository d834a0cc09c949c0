// The dice pass in the real frame: drawn with depth testing, the camera following a resized
// back buffer through the device recovery, and gone with the layer.
#include "chat/DiceLayer.h"
#include "chat/RowMatrix.h"
#include "render/RenderFrame.h"
#include "tests/render/RenderFixtures.h"

using DiceLayerTest = RecordingCoreTest;

TEST_F(DiceLayerTest, TheFrameDrawsTheListedDiceWithDepthTesting)
{
    SDieDraw die;
    die.type = DieTypeD6;
    die.centre = glm::vec3(0.0f, 0.0f, -0.62f);
    die.world = RowMatrix::Translation(die.centre);
    bool host = false;
    {
        CDiceLayer layer([&] { return std::vector<SDieDraw>{die}; }, [&] { return host; });
        recorder->ClearCalls();
        CDXCore::Instance().Invalidate(nullptr);
        RenderFrame();
        auto draws = recorder->MeshDraws();
        ASSERT_EQ(draws.size(), 2u); // body and shadow
        for (const auto* draw : draws)
            EXPECT_TRUE(draw->flagA) << "depth test";
        EXPECT_FALSE(recorder->DepthTest()); // and off again for what follows

        // A host-only die: its body on the host alone.
        die.colourFlags |= CDiceRenderer::kHostOnly;
        recorder->ClearCalls();
        CDXCore::Instance().Invalidate(nullptr);
        RenderFrame();
        EXPECT_EQ(recorder->MeshDraws().size(), 1u);
        host = true;
        recorder->ClearCalls();
        CDXCore::Instance().Invalidate(nullptr);
        RenderFrame();
        EXPECT_EQ(recorder->MeshDraws().size(), 2u);

        // A smaller window: the recovery sets the camera up for the new back buffer.
        CDXCore::Instance().Resize(800, 600);
        EXPECT_FLOAT_EQ(layer.Renderer().Camera().Right(), 10.96875f);
        EXPECT_FLOAT_EQ(layer.Renderer().Camera().Bottom(), -7.6171875f);
        recorder->ClearCalls();
        CDXCore::Instance().Invalidate(nullptr);
        RenderFrame();
        EXPECT_EQ(recorder->MeshDraws().size(), 2u);
    }
    recorder->ClearCalls();
    CDXCore::Instance().Invalidate(nullptr);
    RenderFrame();
    EXPECT_TRUE(recorder->MeshDraws().empty());
}
