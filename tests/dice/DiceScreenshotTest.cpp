// The dice on the OpenGL device under a virtual display: each die type at rest against a
// reference picture, the number on top agreeing with the face the physics read, and the shadow
// of a die in the air.
#include "RestingDie.h"
#include "chat/DiceRenderer.h"
#include "chat/RowMatrix.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Texture.h"
#include "platform/gfx/gl/GlDevice.h"
#include "platform/sdl/Window.h"
#include "tests/support/PictureDifference.h"
#include "tests/support/PinLibraries.h"
#include "tests/support/TestSupport.h"
#include "tools/dicegen/DieMeshData.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

using namespace qv::gfx;

namespace
{
// The middle pixel is (160, 120), which the crops, the shadow offsets and kMiddleX/kMiddleY below
// rely on.
constexpr int kWidth = 320, kHeight = 240;
// Red 0x40, green 0x60, blue 0x80: the shadow checks expect 70 % of each of these.
constexpr uint32_t kBackground = 0xFF406080;
// The world point at the middle of the window.
const float kMiddleX = -19.5f + 160 * 0.0380859375f;
// One pixel is 39/1024 = 0.0380859375 units from the camera's corner (-19.5, 15.234375), so the
// middle is (-13.40625, 10.6640625): 160 px = 6.09375 units right, 120 px = 4.5703125 units down.
const float kMiddleY = 15.234375f - 120 * 0.0380859375f;

class DiceScreenshotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No virtual display means no OpenGL window, so every test here is skipped instead of
        // failing.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        std::string error;
        ASSERT_TRUE(window.Create("dice test", kWidth, kHeight, true, &error)) << error;
        qvtest::PinLoadedLibraries();
        DeviceCreation made = CreateGlDevice(window);
        ASSERT_EQ(made.failure, kCreateOk);
        device = std::move(made.device);
        renderer = std::make_unique<CDiceRenderer>(*device);
        // Render draws nothing until the device copies exist.
        renderer->RestoreDevice();
    }

    // One frame of the dice pass over a plain background, read back.
    Image Frame(const std::vector<SDieDraw>& dice)
    {
        device->BeginScene();
        // The depth state's first argument is true only around Render; the clear sets depth to
        // 1.0, the floor's depth, so the dice test against an empty buffer and nothing after them
        // does.
        device->SetDepthState(false, true);
        device->Clear(nullptr, kBackground, true, true, 1.0f);
        device->SetDepthState(true, true);
        // Drawn as the host, so host-only bodies appear as well.
        renderer->Render(dice, true);
        device->SetDepthState(false, true);
        device->EndScene();
        Image shot;
        shot.width = kWidth;
        shot.height = kHeight;
        EXPECT_TRUE(device->ReadBackBuffer(Rect{0, 0, kWidth, kHeight}, shot.bgra));
        return shot;
    }

    // Copies the body's resting or flying state into the record the renderer draws, the same
    // fields that the renderer test's Die fills.
    static SDieDraw Draw(const CDieBody& body)
    {
        SDieDraw die;
        die.type = body.GetType();
        die.world = body.GetWorldMatrix();
        die.centre = body.GetCentre();
        die.colour = body.GetColour();
        die.colourFlags = body.GetColourFlags();
        return die;
    }

    qv::Window window;
    std::unique_ptr<Device> device;
    std::unique_ptr<CDiceRenderer> renderer;
};

// It does no clipping: the size-square at left, top must lie inside the image, and each row copies
// size × 4 bytes.
Image Crop(const Image& image, int left, int top, int size)
{
    Image out;
    out.width = out.height = size;
    for (int y = 0; y < size; ++y)
        out.bgra.insert(out.bgra.end(), image.Row(top + y) + left * 4, image.Row(top + y) + (left + size) * 4);
    return out;
}

// A texture whose cells carry face values as colour: red 200, green 0, blue 200 - 2 x value. Lit
// (without a highlight), value = 100 (red - blue) / (red - green) still. A d4's side
// carries, around each of its corners, that corner's value.
std::unique_ptr<Texture> ValueTexture(Device& device, int type)
{
    const SDieMeshData& data = *FindDieMeshData(type);
    const DieSolid& solid = *FindDieSolid(type);
    // The texture is locked and painted here, and each cell that a triangle uses is filled with
    // values.
    auto texture = device.CreateTexture(data.textureWidth, data.textureHeight, Pool::Managed);
    int pitch = 0;
    uint8_t* pixels = texture->Lock(nullptr, &pitch);
    auto paint = [&](int x, int y, int value) {
        // Example: value 20 gives blue 160, and 100 × (200 - 160) / (200 - 0) = 20; lighting
        // scales the three channels alike, so the ratio survives shading.
        const uint32_t argb = 0xFF000000u | (200u << 16) | static_cast<uint32_t>(200 - 2 * value);
        std::memcpy(pixels + y * pitch + x * 4, &argb, 4);
    };
    glm::vec3 mean(0.0f);
    for (int c = 0; c < solid.particleCount; ++c)
        mean += solid.restPositions[c];
    // Mesh corners sit at the rest positions minus their mean, which is how a corner is matched to
    // a face below.
    mean /= static_cast<float>(solid.particleCount);
    for (int t = 0; t < data.indexCount; t += 3)
    {
        const SDieVertex* corners[3] = {&data.vertices[data.indices[t]], &data.vertices[data.indices[t + 1]],
                                        &data.vertices[data.indices[t + 2]]};
        const float u = (corners[0]->u + corners[1]->u + corners[2]->u) / 3 * data.textureWidth;
        const float v = (corners[0]->v + corners[1]->v + corners[2]->v) / 3 * data.textureHeight;
        // The triangle's cell comes from its UV centroid in 64-pixel cells, four to a row: u 150,
        // v 70 gives cellX 128, cellY 64, cell 2 + 4 × 1 = 6.
        const int cellX = static_cast<int>(u / 64) * 64, cellY = static_cast<int>(v / 64) * 64;
        const int cell = cellX / 64 + 4 * (cellY / 64);
        for (int y = cellY; y < cellY + 64; ++y)
            for (int x = cellX; x < cellX + 64; ++x)
            {
                // With faces of three or more corners, the cell index is taken as the face index
                // and the whole cell shows that face's value.
                if (solid.cornersPerFace >= 3)
                {
                    paint(x, y, solid.faces[cell].value);
                    continue;
                }
                // The nearest corner of the side names the value there.
                float best = 1e9f;
                int value = 0;
                for (const SDieVertex* corner : corners)
                {
                    const float d = std::hypot(corner->u * data.textureWidth - x, corner->v * data.textureHeight - y);
                    // Only a nearer corner replaces the value, so each pixel ends with the value
                    // of the face whose first rest corner coincides with its nearest corner.
                    if (d >= best)
                        continue;
                    best = d;
                    for (int f = 0; f < solid.faceCount; ++f)
                        if (glm::length(solid.restPositions[solid.faces[f].corners[0]] - mean -
                                        glm::vec3(corner->x, corner->y, corner->z)) < 1e-5f)
                            value = solid.faces[f].value;
                }
                paint(x, y, value);
            }
    }
    texture->Unlock();
    // Linear filtering blends neighbouring cells only at their borders, so the centres read back
    // the exact colour.
    texture->SetFilter(Filter::Linear);
    return texture;
}
} // namespace

TEST_F(DiceScreenshotTest, TheNumberOnTopIsTheValueThePhysicsRead)
{
    for (int type = 0; type < kDieTypeCount; ++type)
    {
        // The reference texture is replaced by the value texture, so the colour read back encodes
        // the number on the face.
        renderer->GetMesh(type).SetTexture(0, ValueTexture(*device, type));
        // Without the highlight, which would wash the colours out on faces turned to the light.
        renderer->GetMesh(type).GetMaterial(0).specular = glm::vec4(0.0f);
        const DieSolid& solid = *FindDieSolid(type);
        for (int f = 0; f < solid.faceCount; ++f)
        {
            SCOPED_TRACE(std::string(GetDieTypeName(type)) + " face " + std::to_string(f));
            // The die is laid at the window's middle with face f meant to be on top, and its body
            // colour is black.
            auto die = dicetest::LayDown(type, f, kMiddleX, kMiddleY, 0xFF000000);
            // The face the physics read must be the expected one before the picture is checked
            // against it.
            ASSERT_EQ(die->reported, solid.faces[f].value);
            const Image shot = Frame({Draw(die->body)});
            // Straight above the centre; on a d4 where the mesh's top corner is drawn: there its
            // three sides show that corner's number.
            glm::vec3 top = die->body.GetCentre();
            // Up is toward negative z, with the floor at 0, so the drawn vertex with the lowest z
            // is the d4's top corner; starting from 0 keeps only vertices above the floor.
            if (solid.cornersPerFace < 3)
            {
                float lowest = 0.0f;
                for (const qv::gfx::MeshVertex& v : renderer->GetMesh(type).Vertices())
                {
                    const glm::vec3 drawn = RowMatrix::TransformPoint(glm::vec3(v.x, v.y, v.z), die->body.GetWorldMatrix());
                    if (drawn.z < lowest)
                    {
                        lowest = drawn.z;
                        top = drawn;
                    }
                }
            }
            const glm::vec2 at = renderer->Camera().Project(top);
            const uint32_t pixel = shot.Pixel(static_cast<int>(at.x), static_cast<int>(at.y));
            const int red = (pixel >> 16) & 0xFF, green = (pixel >> 8) & 0xFF, blue = pixel & 0xFF;
            // Die pixels have red 200 against green 0, even when dimmed; the background's red 0x40
            // minus green 0x60 is negative, so a miss fails here rather than giving a wrong
            // number.
            ASSERT_GT(red - green, 50) << std::hex << pixel;
            // Example: a pixel lit to red 100, green 0, blue 80 gives 100 × 20 / 100 = 20.
            const int shown = static_cast<int>(std::lround(100.0 * (red - blue) / (red - green)));
            EXPECT_EQ(shown, die->reported) << std::hex << pixel;
        }
    }
}

TEST_F(DiceScreenshotTest, EachDieAtRestMatchesItsReference)
{
    const std::string folder = qvtest::SourceDir() + "tests/dice/reference/";
    // With QV_UPDATE_REFERENCES set, the reference is rewritten from this run before the
    // comparison, which then passes by construction.
    const bool update = std::getenv("QV_UPDATE_REFERENCES") != nullptr;
    for (int type = 0; type < kDieTypeCount; ++type)
    {
        SCOPED_TRACE(GetDieTypeName(type));
        auto die = dicetest::LayDown(type, 0, kMiddleX, kMiddleY);
        ASSERT_EQ(die->reported, FindDieSolid(type)->faces[0].value);
        // A 96-pixel square around the middle, from (112, 72).
        const Image shot = Crop(Frame({Draw(die->body)}), 160 - 48, 120 - 48, 96);
        const std::string path = folder + GetDieTypeName(type) + ".png";
        // A copy in the temporary folder stays behind, so a failing run can be looked at.
        SaveImagePng(shot, (std::filesystem::temp_directory_path() / ("quorvik-dice-" + std::string(GetDieTypeName(type)) + ".png")).string());
        if (update)
            ASSERT_TRUE(SaveImagePng(shot, path));
        const std::optional<Image> reference = DecodeImageFile(path);
        ASSERT_TRUE(reference) << path;
        ASSERT_EQ(reference->width, shot.width);
        ASSERT_EQ(reference->height, shot.height);
        const qvtest::PictureDifference difference = qvtest::ComparePictures(shot, *reference, 48);
        // At most 96 × 96 / 100 = 92 of the 9216 pixels, 1 %, may be counted as differing.
        EXPECT_LE(difference.differing, 96 * 96 / 100);
        EXPECT_LE(difference.meanWorst, 4.0);
    }
}

TEST_F(DiceScreenshotTest, ADieInTheAirCastsItsShadowAwayFromTheLight)
{
    auto die = dicetest::LayDown(DieTypeD6, 0, kMiddleX, kMiddleY, 0xFFFFFFFF);
    SDieDraw draw = Draw(die->body);
    // Lifted by 4.9 units: the shadow on the surface at z = -0.1 moves by 4.9 / 11 of the light's
    // way from the light at (-3, 3): 1.336 units right and down, 35 pixels each way.
    draw.centre.z -= 4.9f;
    // The lift is applied after the resting world matrix, so it moves the die straight up without
    // turning it.
    draw.world = RowMatrix::Multiply(draw.world, RowMatrix::Translation(glm::vec3(0, 0, -4.9f)));
    const Image shot = Frame({draw});
    SaveImagePng(shot, (std::filesystem::temp_directory_path() / "quorvik-dice-shadow.png").string());
    // Alpha is masked off, so only colour is compared.
    const uint32_t background = kBackground & 0xFFFFFF;
    auto rgb = [&](int x, int y) { return shot.Pixel(x, y) & 0xFFFFFF; };
    // The body is white where it stands; the shadow is the background at 70 %, drawn once.
    EXPECT_NE(rgb(160, 120), background);
    // 1.336 units / 0.0380859375 ≈ 35 pixels right and down of the middle.
    const uint32_t shadow = rgb(160 + 35, 120 + 35);
    // 0x40 × 7 / 10 = 44, 0x60 → 67, 0x80 → 89 in integer arithmetic, each within 2; this is the
    // background under a black shadow of alpha 0.3.
    EXPECT_NEAR(static_cast<int>((shadow >> 16) & 0xFF), 0x40 * 7 / 10, 2);
    EXPECT_NEAR(static_cast<int>((shadow >> 8) & 0xFF), 0x60 * 7 / 10, 2);
    EXPECT_NEAR(static_cast<int>(shadow & 0xFF), 0x80 * 7 / 10, 2);
    // Nothing on the light's side of the die.
    EXPECT_EQ(rgb(160 - 35, 120 - 35), background);
}

TEST_F(DiceScreenshotTest, AThrowOfMixedDiceInFlightCastsShadows)
{
    CFakeDieOwner owner;
    // The throw and view areas are an 11 × 8 unit box around the window's middle.
    owner.throwArea = owner.viewArea = DieArea{kMiddleX - 5.5f, kMiddleX + 5.5f, kMiddleY - 4.0f, kMiddleY + 4.0f};
    std::vector<std::unique_ptr<CDieBody>> dice;
    for (int type = 0; type < kDieTypeCount; ++type)
    {
        auto die = std::make_unique<CDieBody>(owner);
        die->Setup(type, 0xFF000000u | (0x203040u * static_cast<uint32_t>(type + 1)), type % 2);
        // The dice are spaced 1.5 units apart in x, alternately above and below the middle, and
        // start higher the later their type: -3 - 0.3 × type.
        die->MoveTo(kMiddleX - 4.5f + 1.5f * type, kMiddleY + (type % 2 ? 1.5f : -1.5f), -3.0f - 0.3f * type);
        die->SetRolling(true);
        die->Launch(0.05f * (type - 3), 0.04f, -0.1f, CDieBody::LaunchRoll);
        dice.push_back(std::move(die));
    }
    // Twenty steps in all, each step moving every die once, so all the dice advance the same time.
    for (int step = 0; step < 20; ++step)
        for (auto& die : dice)
            die->Step(CDieBody::kStepTime);
    std::vector<SDieDraw> list;
    int inTheAir = 0;
    for (const auto& die : dice)
    {
        list.push_back(Draw(*die));
        // Dice still higher than z = -1.5 count as in the air.
        inTheAir += die->GetCentre().z < -1.5f;
    }
    EXPECT_GE(inTheAir, 4);
    const Image shot = Frame(list);
    SaveImagePng(shot, (std::filesystem::temp_directory_path() / "quorvik-dice-throw.png").string());
    // Shadow pixels: the background at 70 %.
    int shadow = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            const uint32_t p = shot.Pixel(x, y);
            // A pixel counts as shadow when all three channels are within 2 of the 70 % background
            // (44, 67, 89).
            shadow += std::abs(int((p >> 16) & 0xFF) - 0x40 * 7 / 10) <= 2 &&
                      std::abs(int((p >> 8) & 0xFF) - 0x60 * 7 / 10) <= 2 && std::abs(int(p & 0xFF) - 0x80 * 7 / 10) <= 2;
        }
    // More than 2100 shadow pixels, 7 × 300.
    EXPECT_GT(shadow, 7 * 300);
}
