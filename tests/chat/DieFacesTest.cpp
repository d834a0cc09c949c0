// Every face of every die: laid down with that face on top, the die settles and reads its value
// (a d4 has a single corner on top, which names its value).
#include "FakeDieOwner.h"
#include "chat/DieSolid.h"
#include "chat/DieType.h"
#include "chat/RowMatrix.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <set>

namespace
{
glm::vec3 CornerMean(const DieSolid& solid)
{
    glm::vec3 sum(0.0f);
    for (int i = 0; i < solid.particleCount; ++i)
        sum += solid.restPositions[i];
    return sum / static_cast<float>(solid.particleCount);
}

// The direction from the die's middle to the middle of a face's corners (for a d4, to its corner).
glm::vec3 FaceDirection(const DieSolid& solid, const DieFace& face)
{
    glm::vec3 sum(0.0f);
    for (int c = 0; c < solid.cornersPerFace; ++c)
        sum += solid.restPositions[face.corners[c]];
    return glm::normalize(sum / static_cast<float>(solid.cornersPerFace) - CornerMean(solid));
}

struct Angles
{
    float pitch, roll;
};

// Roll about z brings the direction into the y-z plane, pitch about x then turns it straight up
// (toward negative z, away from the floor).
Angles AnglesTurningUp(const glm::vec3& d)
{
    const float halfPi = 1.5707963f;
    return {-halfPi - std::atan2(d.z, std::hypot(d.x, d.y)), halfPi - std::atan2(d.y, d.x)};
}

// The indices of the k particles highest above the floor.
std::set<int> TopCorners(const CDieBody& die, int k)
{
    std::vector<int> order(die.GetParticleCount());
    for (int i = 0; i < die.GetParticleCount(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return die.GetPosition(a).z < die.GetPosition(b).z; });
    return std::set<int>(order.begin(), order.begin() + k);
}
} // namespace

TEST(DieFaces, EachFaceOnTopSettlesAndReadsItsValue)
{
    for (int type = 0; type < kDieTypeCount; ++type)
    {
        const DieSolid& solid = *FindDieSolid(type);
        for (int f = 0; f < solid.faceCount; ++f)
        {
            const DieFace& face = solid.faces[f];
            SCOPED_TRACE(std::string(GetDieTypeName(type)) + " face " + std::to_string(face.value));
            const glm::vec3 up = FaceDirection(solid, face);
            const Angles angles = AnglesTurningUp(up);
            const glm::vec3 turned = RowMatrix::TransformPoint(
                up, RowMatrix::RotationYawPitchRoll(0.0f, angles.pitch, angles.roll));
            ASSERT_NEAR(turned.z, -1.0f, 1e-5f);

            CFakeDieOwner owner;
            CDieBody die(owner);
            ASSERT_EQ(die.Setup(type, 0xFF70002A, 1), 0);
            die.SetRotation(0.0f, angles.pitch, angles.roll);
            die.MoveTo(1.0f, 2.0f, solid.restHeight - 0.05f); // dropped from just above its rest height
            const int steps = StepUntilReported(die, owner, 2000);

            // It came to rest by the rest test (well before the check limit), where it was put,
            // with exactly this face's corners on top, and reported once.
            ASSERT_EQ(owner.reports.size(), 1u);
            EXPECT_LT(steps, 500);
            EXPECT_EQ(owner.reports[0].die, &die);
            EXPECT_EQ(owner.reports[0].value, face.value);
            EXPECT_NEAR(die.GetCentre().x, 1.0f, 0.3f);
            EXPECT_NEAR(die.GetCentre().y, 2.0f, 0.3f);
            std::set<int> corners(face.corners, face.corners + solid.cornersPerFace);
            EXPECT_EQ(TopCorners(die, solid.cornersPerFace), corners);
            EXPECT_TRUE(die.IsSettled());
            EXPECT_TRUE(die.IsResting());

            // Once at rest it stays put and quiet.
            const glm::vec3 centre = die.GetCentre();
            for (int i = 0; i < 50; ++i)
                die.Step(CDieBody::kStepTime);
            EXPECT_EQ(owner.reports.size(), 1u);
            EXPECT_EQ(die.GetCentre(), centre);
        }
    }
}

TEST(DieFaces, FaceValuesOfEachDie)
{
    // Values are distinct; a d100 reads tens, with 0 for its tenth face.
    const std::set<int> expected[kDieTypeCount] = {
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
        {1, 2, 3, 4, 5, 6, 7, 8},
        {1, 2, 3, 4, 5, 6},
        {1, 2, 3, 4},
        {0, 10, 20, 30, 40, 50, 60, 70, 80, 90},
    };
    for (int type = 0; type < kDieTypeCount; ++type)
    {
        const DieSolid& solid = *FindDieSolid(type);
        std::set<int> values;
        for (int f = 0; f < solid.faceCount; ++f)
            values.insert(solid.faces[f].value);
        EXPECT_EQ(values, expected[type]) << GetDieTypeName(type);
    }
}
