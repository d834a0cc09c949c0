// The dice pass as the device receives it: bodies, then one shadow per die; host-only bodies,
// number colours and shadow strength; no drawing without device copies.
#include "chat/DiceRenderer.h"
#include "chat/RowMatrix.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/gfx/Texture.h"

#include <cstring>

#include <gtest/gtest.h>

using qv::gfx::MeshCombine;
using qv::gfx::RecordingDevice;

namespace
{
// Every die stands at x 1, y 2 with a plain translation, so in each test only the height z and the
// colour settings tell the dice apart; z alone picks the shadow's alpha.
SDieDraw Die(int type, float z, uint32_t colour, uint32_t flags)
{
    SDieDraw die;
    die.type = type;
    die.centre = glm::vec3(1.0f, 2.0f, z);
    die.world = RowMatrix::Translation(die.centre);
    die.colour = colour;
    die.colourFlags = flags;
    return die;
}
} // namespace

TEST(DiceRenderer, BodiesThenOneShadowPerDie)
{
    RecordingDevice device(1024, 800);
    CDiceRenderer renderer(device);
    // Without RestoreDevice the renderer has no device copies and Render draws nothing (see
    // NothingIsDrawnWithoutDeviceCopies).
    renderer.RestoreDevice();
    const std::vector<SDieDraw> dice = {
        Die(DieTypeD20, -0.78f, 0xFFFFFFFF, 0),                                  // dark numbers
        Die(DieTypeD4, -0.36f, 0xFF70002A, CDiceRenderer::kLightNumbers),        // light numbers
        Die(DieTypeD6, -0.62f, 0xFF123456, CDiceRenderer::kHostOnly | 1),        // the host's own
    };
    for (bool host : {false, true})
    {
        SCOPED_TRACE(host ? "host" : "client");
        // Cleared on each pass so that draws holds only this Render's calls and the indexes below
        // start at the first body.
        device.ClearCalls();
        renderer.Render(dice, host);
        const auto draws = device.MeshDraws();
        const size_t bodies = host ? 3 : 2;
        // On the client the host-only d6 body is left out, giving 2 bodies and 5 draws; on the
        // host all 3 bodies make 6; the shadows are 3 either way.
        ASSERT_EQ(draws.size(), bodies + 3);
        // Bodies: the numbers over the body colour, lit, not blended.
        EXPECT_EQ(draws[0]->mesh, &renderer.GetMesh(DieTypeD20));
        // The d20 lacks kLightNumbers and gets the complemented texture, while the d4 has it and
        // does not; in both cases the factor is the die's colour unchanged.
        EXPECT_TRUE(draws[0]->meshPass.complementTexture);
        EXPECT_EQ(draws[0]->meshPass.textureFactor, 0xFFFFFFFFu);
        EXPECT_FALSE(draws[1]->meshPass.complementTexture);
        EXPECT_EQ(draws[1]->meshPass.textureFactor, 0xFF70002Au);
        for (size_t i = 0; i < bodies; ++i)
        {
            EXPECT_EQ(draws[i]->meshPass.combine, MeshCombine::TextureOverFactor);
            EXPECT_TRUE(draws[i]->meshPass.lighting);
            EXPECT_FALSE(draws[i]->meshPass.blend);
            EXPECT_NE(draws[i]->texture, nullptr);
        }
        // Shadows: every die once, the client's hidden body included, black with the alpha of
        // its height, unlit and blended.
        const uint32_t alphas[] = {76u << 24, 49u << 24, 76u << 24};
        const int types[] = {DieTypeD20, DieTypeD4, DieTypeD6};
        for (size_t i = 0; i < 3; ++i)
        {
            // The shadows follow all the bodies, in the dice list's order.
            const auto* shadow = draws[bodies + i];
            EXPECT_EQ(shadow->mesh, &renderer.GetMesh(types[i]));
            EXPECT_EQ(shadow->meshPass.combine, MeshCombine::Factor);
            EXPECT_EQ(shadow->meshPass.textureFactor, alphas[i]);
            EXPECT_FALSE(shadow->meshPass.lighting);
            EXPECT_TRUE(shadow->meshPass.blend);
        }
    }
}

TEST(DiceRenderer, NothingIsDrawnWithoutDeviceCopies)
{
    RecordingDevice device(1024, 800);
    CDiceRenderer renderer(device);
    const std::vector<SDieDraw> dice = {Die(DieTypeD8, -0.6f, 0xFFFFFFFF, 1)};
    // A die without kHostOnly on the host gives two draws, its body and its shadow, once the
    // device copies exist.
    renderer.Render(dice, true);
    EXPECT_TRUE(device.MeshDraws().empty());
    renderer.RestoreDevice();
    renderer.Render(dice, true);
    EXPECT_EQ(device.MeshDraws().size(), 2u);
    device.ClearCalls();
    // ReleaseDevice brings back the state from before RestoreDevice, so nothing is drawn again.
    renderer.ReleaseDevice();
    renderer.Render(dice, true);
    EXPECT_TRUE(device.MeshDraws().empty());
}

TEST(DiceRenderer, TheD100UsesTheD10ShapeWithItsOwnNumbers)
{
    RecordingDevice device(1024, 800);
    CDiceRenderer renderer(device);
    // The meshes and their textures can be read with no device copies at all.
    const auto& d10 = renderer.GetMesh(DieTypeD10);
    const auto& d100 = renderer.GetMesh(DieTypeD100);
    ASSERT_EQ(d10.Vertices().size(), d100.Vertices().size());
    for (size_t i = 0; i < d10.Vertices().size(); ++i)
    {
        EXPECT_EQ(d10.Vertices()[i].x, d100.Vertices()[i].x);
        EXPECT_EQ(d10.Vertices()[i].y, d100.Vertices()[i].y);
        EXPECT_EQ(d10.Vertices()[i].z, d100.Vertices()[i].z);
    }
    ASSERT_NE(d10.GetTexture(0), nullptr);
    ASSERT_NE(d100.GetTexture(0), nullptr);
    // The comparison reads 256 × 256 pixels of four bytes each; any difference shows that the
    // d100's numbers are not the d10's.
    EXPECT_NE(0, std::memcmp(d10.GetTexture(0)->Pixels(), d100.GetTexture(0)->Pixels(), 256 * 256 * 4));
}
