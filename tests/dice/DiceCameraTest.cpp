// The dice camera keeps a fixed scale and corner at any back-buffer size, and the planar shadow
// flattens dice onto the floor along the light.
#include "chat/DiceCamera.h"
#include "chat/DiceRenderer.h"
#include "chat/RowMatrix.h"

#include <gtest/gtest.h>

TEST(DiceCamera, EdgesFollowTheBackBufferSize)
{
    struct Case
    {
        int width, height;
        float right, bottom;
    } cases[] = {
        {1024, 800, 19.5f, -15.234375f},
        {1280, 1024, 29.25f, -23.765625f},
        // Smaller than 1024x800: the size arithmetic is signed, the edges move in.
        {1024, 768, 19.5f, -14.015625f},
        {800, 600, 10.96875f, -7.6171875f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        CDiceCamera camera;
        camera.Setup(c.width, c.height);
        EXPECT_FLOAT_EQ(camera.Right(), c.right);
        EXPECT_FLOAT_EQ(camera.Bottom(), c.bottom);
        // The top-left corner is world (-19.5, 15.234375); every pixel is 39/1024 units.
        const glm::vec2 corner = camera.Project(glm::vec3(-19.5f, 15.234375f, -1.0f));
        EXPECT_NEAR(corner.x, 0.0f, 1e-3f);
        EXPECT_NEAR(corner.y, 0.0f, 1e-3f);
        const glm::vec2 step = camera.Project(glm::vec3(-19.5f + 39.0f, 15.234375f - 39.0f, -1.0f));
        EXPECT_NEAR(step.x, 1024.0f, 1e-2f);
        EXPECT_NEAR(step.y, 1024.0f, 1e-2f);
    }
}

TEST(DiceCamera, DepthFromMinus20ToTheFloorIsVisible)
{
    CDiceCamera camera;
    camera.Setup(1024, 800);
    const glm::mat4 viewProjection = RowMatrix::Multiply(camera.View(), camera.Projection());
    // Direct3D's depth range: 0 at the near plane (z = -20), 1 at the floor (z = 0).
    EXPECT_NEAR(RowMatrix::TransformPoint(glm::vec3(0, 0, -20), viewProjection).z, 0.0f, 1e-5f);
    EXPECT_NEAR(RowMatrix::TransformPoint(glm::vec3(0, 0, 0), viewProjection).z, 1.0f, 1e-5f);
    EXPECT_NEAR(RowMatrix::TransformPoint(glm::vec3(0, 0, -10), viewProjection).z, 0.5f, 1e-5f);
}

TEST(DiceShadow, PointsLandOnTheShadowSurfaceAlongTheLight)
{
    const glm::mat4 shadow = CDiceRenderer::ShadowWorld(RowMatrix::Identity());
    const glm::vec3 light(-3.0f, 3.0f, -11.0f);
    for (const glm::vec3& p : {glm::vec3(0, 0, -1), glm::vec3(2, -1, -3), glm::vec3(-5, 4, -0.1f)})
    {
        const glm::vec4 q = glm::vec4(p, 1.0f);
        glm::vec4 r(0.0f);
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                r[c] += q[k] * shadow[k][c];
        const glm::vec3 flat = glm::vec3(r) / r.w;
        EXPECT_NEAR(flat.z, -0.1f, 1e-5f);
        // Moved along the light: what is left of the move is parallel to it.
        const glm::vec3 move = flat - p;
        EXPECT_NEAR(glm::length(glm::cross(move, light)), 0.0f, 1e-4f);
    }
}

TEST(DiceShadow, AlphaFadesAsADieSinksThroughTheFloor)
{
    struct Case
    {
        float z, alpha;
    } cases[] = {{-0.776933f, 0.3f}, {-0.41f, 0.3f}, {-0.361484f, 0.196113f}, {-0.25f, 0.1125f},
                 {-0.1f, 0.0f},      {0.5f, 0.0f},   {-0.4f, 0.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(CDiceRenderer::ShadowAlpha(c.z), c.alpha, 1e-5f) << c.z;
}

TEST(DiceRects, GrowAroundTheProjectedCentre)
{
    EXPECT_EQ(CDiceRenderer::DirtyRect(glm::vec2(100.7f, 50.2f)), (qv::gfx::Rect{65, 15, 180, 130}));
}
