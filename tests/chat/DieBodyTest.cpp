// The die body: rotation recovery, launch, the rest-check limit, hard impacts, the hand, dice
// outside their area, and throws replayed from a seed.
#include "FakeDieOwner.h"
#include "chat/DieSolid.h"
#include "chat/DieType.h"
#include "chat/RowMatrix.h"
#include "platform/Random.h"

#include <algorithm>
#include <cmath>
#include <glm/common.hpp>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace
{
float MaxRotationDifference(const glm::mat4& a, const glm::mat4& b)
{
    float worst = 0.0f;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::fabs(a[r][c] - b[r][c]));
    return worst;
}

// How far the particles are from the die's rigid shape: the largest error of a corner distance.
float ShapeError(const CDieBody& die)
{
    const DieSolid& solid = *FindDieSolid(die.GetType());
    float worst = 0.0f;
    for (int a = 0; a < solid.particleCount; ++a)
        for (int b = a + 1; b < solid.particleCount; ++b)
        {
            const float rest = glm::length(solid.restPositions[b] - solid.restPositions[a]);
            const float now = glm::length(die.GetPosition(b) - die.GetPosition(a));
            worst = std::max(worst, std::fabs(rest - now));
        }
    return worst;
}

bool IsFinite(const glm::vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
} // namespace

TEST(DieBody, RotationRecoveredFromTheParticlesIsTheOneThatPlacedThem)
{
    qv::CRandom angles(2024);
    for (int type = 0; type < kDieTypeCount; ++type)
    {
        SCOPED_TRACE(GetDieTypeName(type));
        CFakeDieOwner owner;
        CDieBody die(owner);
        die.Setup(type, 0, 1);
        die.MoveTo(3.0f, -2.0f, -4.0f);
        for (int i = 0; i < 300; ++i)
        {
            const float yaw = angles.NextUnit() * 6.2831853f, pitch = angles.NextUnit() * 6.2831853f,
                        roll = angles.NextUnit() * 6.2831853f;
            die.SetRotation(yaw, pitch, roll);
            ASSERT_LT(
                MaxRotationDifference(die.GetRotation(), RowMatrix::RotationYawPitchRoll(yaw, pitch, roll)),
                2.5e-3f)
                << "yaw " << yaw << " pitch " << pitch << " roll " << roll;
        }
        // Half turns that put the first reference corner exactly opposite its rest direction.
        for (const glm::vec3 diagonal : {glm::vec3(-1, 1, -1), glm::vec3(1, -1, -1), glm::vec3(-1, -1, 1)})
        {
            glm::mat4 halfTurn = RowMatrix::Identity();
            for (int k = 0; k < 3; ++k)
                halfTurn[k][k] = diagonal[k];
            die.SetRotationMatrix(halfTurn);
            die.RebuildParticles();
            die.UpdateOrientation();
            EXPECT_LT(MaxRotationDifference(die.GetRotation(), halfTurn), 2.5e-3f)
                << diagonal.x << ' ' << diagonal.y << ' ' << diagonal.z;
        }
    }
}

TEST(DieBody, WorldMatrixDrawsEachCornerOnItsParticle)
{
    // The d4 is drawn lifted by its draw lift (and its corners are not quite centred on their mean,
    // 0.022 off, hence the looser tolerance).
    struct Case
    {
        int type;
        float lift, tolerance;
    } cases[] = {
        {DieTypeD20, 0.0f, 1e-4f}, {DieTypeD12, 0.0f, 1e-4f},  {DieTypeD8, 0.0f, 1e-4f},
        {DieTypeD6, 0.0f, 1e-4f},  {DieTypeD4, -0.2f, 0.025f},
    };
    for (const Case& c : cases)
    {
        CFakeDieOwner owner;
        CDieBody die(owner);
        die.Setup(c.type, 0, 1);
        die.MoveTo(-5.0f, 4.0f, -3.0f);
        die.SetRotation(0.4f, 1.1f, -2.0f);
        const DieSolid& solid = *FindDieSolid(c.type);
        for (int i = 0; i < solid.particleCount; ++i)
        {
            const glm::vec3 drawn = RowMatrix::TransformPoint(solid.restPositions[i], die.GetWorldMatrix());
            EXPECT_LT(glm::length(drawn - die.GetPosition(i) - glm::vec3(0.0f, 0.0f, c.lift)), c.tolerance)
                << GetDieTypeName(c.type) << " corner " << i;
        }
    }
}

TEST(DieBody, LaunchSpeedIsCutDownAboveTheLimit)
{
    struct Case
    {
        glm::vec3 velocity;
        glm::vec3 translation; // what every particle gets
        float spin;            // speed added per particle by a roll: 2.5 x the (cut) speed
    } cases[] = {
        {{0.8f, 0.0f, 0.0f}, {0.8f, 0.0f, 0.0f}, 2.0f},     // exactly the limit: kept
        {{0.8001f, 0.0f, 0.0f}, {0.8f, 0.0f, 0.0f}, 2.0f},  // just above: cut before the spin
        {{0.0f, -3.0f, 4.0f}, {0.0f, -0.48f, 0.64f}, 2.0f}, // direction kept
        {{0.3f, 0.4f, 0.0f}, {0.3f, 0.4f, 0.0f}, 1.25f},    // below: unchanged
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.velocity.x << ' ' << c.velocity.y << ' ' << c.velocity.z);
        CFakeDieOwner owner;
        CDieBody moved(owner), rolled(owner);
        for (CDieBody* die : {&moved, &rolled})
        {
            die->Setup(DieTypeD8, 0, 1);
            die->MoveTo(0.0f, 0.0f, -5.0f);
        }
        moved.Launch(c.velocity.x, c.velocity.y, c.velocity.z, 2);
        rolled.Launch(c.velocity.x, c.velocity.y, c.velocity.z, CDieBody::LaunchRoll);
        for (int i = 0; i < moved.GetParticleCount(); ++i)
        {
            EXPECT_LT(glm::length(moved.GetVelocity(i) - c.translation), 1e-6f);
            const float spin = glm::length(rolled.GetVelocity(i) - c.translation);
            if (spin > 1e-3f) // corners on the roll axis do not spin
            {
                EXPECT_NEAR(spin, c.spin, 1e-5f) << "corner " << i;
            }
        }
    }
}

TEST(DieBody, ADieThatNeverSettlesIsDeclaredAtRestAfterTheCheckLimit)
{
    // Squeezed between two walls closer than its width, a d6 never passes the rest test. The first
    // step of a new die makes no check, so the check that passes the limit runs on step 10002.
    struct Case
    {
        const char* what;
        int launchAfter; // steps before a launch that starts the count again; 0 for none
        int expectedSteps;
    } cases[] = {
        {"counted from the first check", 0, 1 + CDieBody::kMaxRestChecks + 1},
        {"counted again from a launch", 5000, 5000 + CDieBody::kMaxRestChecks + 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFakeDieOwner owner;
        owner.viewArea = {-0.3f, 0.3f, -6.0f, 6.0f};
        CDieBody die(owner);
        die.Setup(DieTypeD6, 0, 1);
        die.MoveTo(0.0f, 0.0f, -1.0f);
        int steps = 0;
        if (c.launchAfter)
        {
            for (; steps < c.launchAfter; ++steps)
                die.Step(CDieBody::kStepTime);
            die.Launch(0.0f, 0.0f, 0.0f, 2);
        }
        steps += StepUntilReported(die, owner, 20000);
        EXPECT_EQ(steps, c.expectedSteps);
        ASSERT_EQ(owner.reports.size(), 1u);
        EXPECT_GE(owner.reports[0].value, 1);
        EXPECT_LE(owner.reports[0].value, 6);
        EXPECT_TRUE(die.IsSettled());
    }
}

TEST(DieBody, ADieLyingInACornerOfTheAreaComesToRest)
{
    // A d4 set down on its base just above the floor, pushed against both walls of the upper left
    // corner of the throw area, turned about the vertical in steps of 5 degrees (a third of a turn
    // covers every pose). A corner touching the floor and a wall was moved along its velocity once for
    // each, and some of these dice rocked between two states until the check limit.
    for (int degrees = 0; degrees < 120; degrees += 5)
    {
        SCOPED_TRACE(testing::Message() << degrees << " degrees");
        CFakeDieOwner owner;
        const DieArea area = owner.throwArea;
        CDieBody die(owner);
        die.Setup(DieTypeD4, 0, 1);
        die.SetRolling(true);
        const glm::mat4 apexUp =
            RowMatrix::Multiply(RowMatrix::RotationAxis(glm::vec3(1, 0, 0), -1.5707963f),
                                RowMatrix::RotationAxis(glm::vec3(0, 0, 1), degrees * 0.01745329f));
        die.SetRotationMatrix(apexUp);
        die.RebuildParticles();
        die.UpdateOrientation();
        glm::vec3 low(1e9f), high(-1e9f);
        for (int i = 0; i < die.GetParticleCount(); ++i)
        {
            low = glm::min(low, die.GetPosition(i) - die.GetCentre());
            high = glm::max(high, die.GetPosition(i) - die.GetCentre());
        }
        die.MoveTo(area.xmin - low.x, area.ymax - high.y, -high.z - 0.05f);
        const int steps = StepUntilReported(die, owner, CDieBody::kMaxRestChecks + 2);
        EXPECT_LT(steps, 1000);
        ASSERT_EQ(owner.reports.size(), 1u);
        EXPECT_EQ(owner.reports[0].value, 4);
    }
}

TEST(DieBody, ADieSquashedFlatOntoTheFloorTakesItsShapeAgainAndComesToRest)
{
    // A fast spin can flatten a d4 onto the floor. Lying flat it is as still as a die at rest but far
    // from its rest height, and nothing lifts it: it rocked until the check limit.
    for (const float yaw : {0.0f, 0.7f, 2.0f})
    {
        SCOPED_TRACE(testing::Message() << "yaw " << yaw);
        CFakeDieOwner owner;
        CDieBody die(owner);
        die.Setup(DieTypeD4, 0, 1);
        die.SetRolling(true);
        glm::mat4 flat = RowMatrix::Multiply(RowMatrix::RotationAxis(glm::vec3(1, 0, 0), -1.5707963f),
                                             RowMatrix::RotationAxis(glm::vec3(0, 0, 1), yaw));
        for (int row = 0; row < 4; ++row)
            flat[row][2] = 0.0f; // every corner on the floor
        die.SetRotationMatrix(flat);
        die.RebuildParticles();
        die.UpdateOrientation();
        die.MoveTo(1.0f, -1.0f, 0.0f);
        for (int i = 0; i < die.GetParticleCount(); ++i)
            ASSERT_EQ(die.GetPosition(i).z, 0.0f);

        const int steps = StepUntilReported(die, owner, CDieBody::kMaxRestChecks + 2);
        EXPECT_LT(steps, 1000);
        ASSERT_EQ(owner.reports.size(), 1u);
        EXPECT_GE(owner.reports[0].value, 1);
        EXPECT_LE(owner.reports[0].value, 4);
        EXPECT_LT(ShapeError(die), 1e-4f);
    }
}

TEST(DieBody, AHardImpactSnapsTheParticlesBackToTheRigidShape)
{
    // Above 1 unit per step across the floor or a wall, the step ends with the rigid shape; a soft
    // impact leaves the particles where the bounce put them.
    struct Case
    {
        const char* what;
        float dropHeight; // a flat d6 dropped this far onto the floor; 0 for the wall case
        float wallX;      // a d8 rolled hard to the right toward this wall
        bool hard;
    } cases[] = {
        {"floor, fast", 80.0f, 0.0f, true},
        {"floor, slow", 12.0f, 0.0f, false},
        {"wall, fast", 0.0f, 2.0f, true},
        {"no wall", 0.0f, 100.0f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFakeDieOwner owner;
        owner.viewArea = {-200.0f, 200.0f, -200.0f, 200.0f};
        CDieBody die(owner);
        if (c.dropHeight > 0.0f)
        {
            die.Setup(DieTypeD6, 0, 1);
            die.MoveTo(0.0f, 0.0f, -0.625f - c.dropHeight);
            float speed = 0.0f;
            bool touched = false;
            for (int i = 0; i < 1000 && !touched; ++i)
            {
                speed = die.GetVelocity(0).z;
                die.Step(CDieBody::kStepTime);
                for (int p = 0; p < die.GetParticleCount(); ++p)
                    touched = touched || die.GetPosition(p).z > -1e-4f;
            }
            ASSERT_TRUE(touched);
            EXPECT_EQ(speed > 1.0f, c.hard) << "speed " << speed; // the drop is what the case says
        }
        else
        {
            owner.viewArea.xmax = c.wallX;
            die.Setup(DieTypeD8, 0, 1);
            die.MoveTo(0.0f, 0.0f, -5.0f);
            die.Step(CDieBody::kStepTime); // a new die's first step makes no checks
            die.Launch(0.8f, 0.0f, 0.0f, CDieBody::LaunchRoll);
            die.Step(CDieBody::kStepTime);
        }
        if (c.hard)
            EXPECT_LT(ShapeError(die), 1e-4f);
        else
            EXPECT_GT(ShapeError(die), 1e-2f);
    }
}

TEST(DieBody, ASelectedDieNeverMovesOrReports)
{
    CFakeDieOwner owner;
    CDieBody die(owner);
    die.Setup(DieTypeD20, 0, 1);
    die.MoveTo(2.0f, 1.0f, -5.0f);
    die.SetSelected(true);
    die.Launch(0.5f, 0.5f, 0.0f, CDieBody::LaunchRoll);
    std::vector<glm::vec3> before;
    for (int i = 0; i < die.GetParticleCount(); ++i)
        before.push_back(die.GetPosition(i));

    // Held well past the rest-check limit, in the air: it neither falls nor is declared at rest.
    for (int step = 0; step < CDieBody::kMaxRestChecks + 2000; ++step)
        die.Step(CDieBody::kStepTime);
    for (int i = 0; i < die.GetParticleCount(); ++i)
    {
        EXPECT_EQ(die.GetPosition(i), before[i]);
        EXPECT_EQ(die.GetVelocity(i), glm::vec3(0.0f));
    }
    EXPECT_TRUE(owner.reports.empty());
    EXPECT_FALSE(die.IsResting());

    // Let go, it falls and reports once.
    die.SetSelected(false);
    StepUntilReported(die, owner, 5000);
    EXPECT_EQ(owner.reports.size(), 1u);
    EXPECT_TRUE(die.IsResting());

    // Picked up again from rest, lifted and let go: no longer at rest, it falls and reports again.
    die.SetSelected(true);
    die.MoveTo(0.0f, 0.0f, -5.0f);
    die.Step(CDieBody::kStepTime);
    die.SetSelected(false);
    StepUntilReported(die, owner, 5000);
    EXPECT_EQ(owner.reports.size(), 2u);
    EXPECT_GT(die.GetCentre().z, -1.0f);
}

TEST(DieBody, ADieOutsideItsAreaIsPutOntoTheEdge)
{
    // A die received from another user may start outside this user's area, even below the floor;
    // its first step puts every corner back onto the edge, without flinging it anywhere (a particle
    // beyond a wall meets it at once rather than at some point before the step began).
    struct Case
    {
        const char* what;
        glm::vec3 centre;
        glm::vec3 velocity;
    } cases[] = {
        {"beyond the right wall, still", {30.0f, 0.0f, -3.0f}, {0.0f, 0.0f, 0.0f}},
        {"beyond the right wall, drifting out", {30.0f, 0.0f, -3.0f}, {0.001f, 0.0f, 0.0f}},
        {"below the lower wall, still", {0.0f, -25.0f, -3.0f}, {0.0f, 0.0f, 0.0f}},
        {"beyond the left wall, drifting out", {-22.0f, 0.0f, -3.0f}, {-0.0005f, 0.0f, 0.0f}},
        {"under the floor", {0.0f, 0.0f, 2.0f}, {0.0f, 0.0f, 0.0f}},
        {"under the floor, sinking slowly", {0.0f, 0.0f, 2.0f}, {0.5f, 0.0f, -0.0105f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFakeDieOwner owner;
        const DieArea area = owner.viewArea;
        CDieBody die(owner);
        die.Setup(DieTypeD6, 0, 1);
        die.MoveTo(c.centre.x, c.centre.y, c.centre.z);
        die.Launch(c.velocity.x, c.velocity.y, c.velocity.z, 2);
        die.Step(CDieBody::kStepTime);
        for (int i = 0; i < die.GetParticleCount(); ++i)
        {
            const glm::vec3& p = die.GetPosition(i);
            EXPECT_TRUE(IsFinite(p)) << "corner " << i;
            EXPECT_GE(p.x, area.xmin);
            EXPECT_LE(p.x, area.xmax);
            EXPECT_GE(p.y, area.ymin);
            EXPECT_LE(p.y, area.ymax);
            EXPECT_LE(p.z, 0.0f);
            EXPECT_GT(p.z, -5.0f);
            EXPECT_LT(std::fabs(p.x - std::clamp(c.centre.x, area.xmin, area.xmax)), 2.0f);
            EXPECT_LT(std::fabs(p.y - std::clamp(c.centre.y, area.ymin, area.ymax)), 2.0f);
        }
    }
}

TEST(DieBody, ClampCentreKeepsTheDieOneUnitInsideItsArea)
{
    struct Case
    {
        bool rolling; // rolling dice stay in the throw area, the others in the view area
        glm::vec2 from, to;
    } cases[] = {
        {true, {20.0f, -20.0f}, {7.0f, -5.0f}},
        {false, {20.0f, -20.0f}, {18.5f, -13.6f}},
        {true, {-7.5f, 5.5f}, {-7.0f, 5.0f}},
        {true, {1.0f, 2.0f}, {1.0f, 2.0f}},
    };
    for (const Case& c : cases)
    {
        CFakeDieOwner owner;
        CDieBody die(owner);
        die.Setup(DieTypeD6, 0, 1);
        die.SetRolling(c.rolling);
        die.MoveTo(c.from.x, c.from.y, -5.0f);
        die.ClampCentre();
        die.RebuildParticles();
        die.UpdateCentre();
        EXPECT_NEAR(die.GetCentre().x, c.to.x, 1e-5f) << c.from.x << ' ' << c.from.y << ' ' << c.rolling;
        EXPECT_NEAR(die.GetCentre().y, c.to.y, 1e-5f) << c.from.x << ' ' << c.from.y << ' ' << c.rolling;
    }
}

TEST(DieBody, WithoutAFaceOnTopTheValueIsARandomFaceOfThatDie)
{
    // Nothing above the floor: no face is on top, so the value is a random face of the die (a d100
    // reads tens), drawn from the program's seeded source. A d4 always has a corner on top.
    for (int type : {DieTypeD20, DieTypeD12, DieTypeD10, DieTypeD8, DieTypeD6, DieTypeD100})
    {
        SCOPED_TRACE(GetDieTypeName(type));
        const DieSolid& solid = *FindDieSolid(type);
        std::set<int> faceValues, seen;
        for (int f = 0; f < solid.faceCount; ++f)
            faceValues.insert(solid.faces[f].value);
        CFakeDieOwner owner;
        CDieBody die(owner);
        die.Setup(type, 0, 1);
        die.MoveTo(0.0f, 0.0f, 3.0f);
        for (uint32_t seed = 1; seed <= 40; ++seed)
        {
            qv::SeedRandom(seed);
            const int value = die.ReadFaceValue();
            EXPECT_EQ(faceValues.count(value), 1u) << value;
            qv::SeedRandom(seed);
            EXPECT_EQ(die.ReadFaceValue(), value);
            seen.insert(value);
        }
        EXPECT_GT(seen.size(), 3u);
    }
}

TEST(DieBody, TheSameSeedAndLaunchGiveTheSameThrow)
{
    struct Outcome
    {
        int value = -1;
        int steps = 0;
        std::vector<glm::vec3> positions;
    };
    // A throw as the hand makes it: a random turn, then a programmatic throw's random velocity,
    // all from the seeded source.
    auto throwDie = [](int type, uint32_t seed)
    {
        qv::SeedRandom(seed);
        CFakeDieOwner owner;
        CDieBody die(owner);
        die.Setup(type, 0xFF70002A, 1);
        die.SetRolling(true);
        const float pitch = static_cast<float>(qv::Rand() % 628) / 100.0f;
        const float yaw = static_cast<float>(qv::Rand() % 628) / 100.0f;
        die.SetRotation(yaw, pitch, 0.0f);
        die.MoveTo(0.0f, 0.0f, -5.0f);
        const float vx = static_cast<float>(qv::Rand() % 600 - 300) * 0.0005f;
        const float vy = static_cast<float>(qv::Rand() % 300 + 150) * 0.0005f;
        die.ClampCentre();
        die.RebuildParticles();
        die.ClearVelocities();
        die.Launch(vx, vy, 0.0f, CDieBody::LaunchRoll);
        Outcome out;
        out.steps = StepUntilReported(die, owner, 20000);
        if (!owner.reports.empty())
            out.value = owner.reports[0].value;
        for (int i = 0; i < die.GetParticleCount(); ++i)
            out.positions.push_back(die.GetPosition(i));
        return out;
    };
    for (int type = 0; type < kDieTypeCount; ++type)
        for (uint32_t seed : {1u, 77u, 4242u})
        {
            SCOPED_TRACE(std::string(GetDieTypeName(type)) + " seed " + std::to_string(seed));
            const Outcome first = throwDie(type, seed), second = throwDie(type, seed);
            ASSERT_NE(first.value, -1);
            EXPECT_EQ(first.value, second.value);
            EXPECT_EQ(first.steps, second.steps);
            EXPECT_EQ(first.positions, second.positions);
        }
}

TEST(DieBody, AnUnknownTypeMakesAnInertDie)
{
    // A type that is no DieType (for instance from a broken throw record) is refused; the die has
    // no particles and every operation leaves it alone.
    for (int type : {-1, kDieTypeCount, 1000})
    {
        CFakeDieOwner owner;
        CDieBody die(owner);
        EXPECT_EQ(die.Setup(type, 0, 1), -1);
        EXPECT_EQ(die.GetParticleCount(), 0);
        die.MoveTo(1.0f, 2.0f, -3.0f);
        die.SetRotation(1.0f, 2.0f, 3.0f);
        die.Launch(0.5f, 0.0f, 0.0f, CDieBody::LaunchRoll);
        die.ClampCentre();
        die.RebuildParticles();
        for (int i = 0; i < 100; ++i)
            die.Step(CDieBody::kStepTime);
        EXPECT_TRUE(owner.reports.empty());
        EXPECT_FALSE(die.IsAtRest());
        EXPECT_EQ(die.ReadFaceValue(), 0);
    }
}
