// Every die lands on each face equally often: a chi-square test of throws from uniformly random
// orientations, reproducible from fixed seeds.
#include "FakeDieOwner.h"
#include "chat/DieSolid.h"
#include "chat/DieType.h"
#include "platform/Random.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>

TEST(DieFairness, EachFaceComesUpEquallyOften)
{
    // The dice are spun (the Alt throw of a d20) rather than rolled: a die turning on the floor for a
    // long time is where a fixed order of the constraint pairs shows most, so a few dozen throws show
    // a bias that rolled throws show only after tens of thousands. The d4 shows no such bias in any
    // throw (its own was the shape, which the symmetry test pins); its check catches gross faults.
    // The limit is the chi-square a fair die exceeds with probability 0.001.
    struct Case
    {
        int type;
        float height; // of the centre when let go
        float speed;  // of the spin, in units per step
        int throws;
        double limit;
    } cases[] = {
        {DieTypeD20, -1.0f, 0.27f, 40, 43.82},   {DieTypeD12, -1.0f, 0.25f, 16, 31.26},
        {DieTypeD10, -1.0f, 0.225f, 35, 27.88},  {DieTypeD8, -8.0f, 0.8f, 200, 24.32},
        {DieTypeD6, -1.0f, 0.275f, 60, 20.52},   {DieTypeD4, -1.0f, 0.3f, 60, 16.27},
        {DieTypeD100, -1.0f, 0.225f, 30, 27.88},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(GetDieTypeName(c.type));
        const DieSolid& solid = *FindDieSolid(c.type);
        qv::CRandom start(static_cast<uint32_t>(100 + c.type));
        qv::SeedRandom(static_cast<uint32_t>(200 + c.type));
        std::map<int, int> counts;
        for (int t = 0; t < c.throws; ++t)
        {
            CFakeDieOwner owner;
            CDieBody die(owner);
            die.Setup(c.type, 0xFF70002A, 1);
            die.SetRolling(true);
            // Uniform over all orientations: the pitch (the middle turn) has a cosine density.
            const float yaw = start.NextUnit() * 6.2831853f,
                        pitch = std::asin(2.0f * start.NextUnit() - 1.0f),
                        roll = start.NextUnit() * 6.2831853f;
            die.SetRotation(yaw, pitch, roll);
            die.MoveTo(-6.0f + 12.0f * start.NextUnit(), -4.0f + 8.0f * start.NextUnit(), c.height);
            const float direction = start.NextUnit() * 6.2831853f;
            die.ClampCentre();
            die.RebuildParticles();
            die.ClearVelocities();
            die.Launch(std::cos(direction) * c.speed, std::sin(direction) * c.speed, 0.0f,
                       CDieBody::LaunchSpin);
            StepUntilReported(die, owner, CDieBody::kMaxRestChecks + 2);
            ASSERT_EQ(owner.reports.size(), 1u);
            ++counts[owner.reports[0].value];
        }
        const double expected = static_cast<double>(c.throws) / solid.faceCount;
        double chiSquare = 0.0;
        std::string tally;
        for (int f = 0; f < solid.faceCount; ++f)
        {
            const int count = counts[solid.faces[f].value];
            chiSquare += (count - expected) * (count - expected) / expected;
            tally += std::to_string(solid.faces[f].value) + ":" + std::to_string(count) + " ";
        }
        EXPECT_LT(chiSquare, c.limit) << tally;
    }
}
