// A die laid down with a chosen face on top and stepped by its physics until it rests.
#pragma once

#include "chat/DieSolid.h"
#include "chat/RowMatrix.h"
#include "tests/chat/FakeDieOwner.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace dicetest
{
// The way out of the die through face f (a d4: towards its corner f), from the corners' mean.
inline glm::vec3 FaceWay(const DieSolid& solid, int f)
{
    glm::vec3 mean(0.0f), face(0.0f);
    for (int i = 0; i < solid.particleCount; ++i)
        mean += solid.restPositions[i];
    mean /= static_cast<float>(solid.particleCount);
    for (int c = 0; c < solid.cornersPerFace; ++c)
        face += solid.restPositions[solid.faces[f].corners[c]];
    return glm::normalize(face / static_cast<float>(solid.cornersPerFace) - mean);
}

// The rotation that turns a unit direction straight up (towards negative z).
inline glm::mat4 TurnUp(const glm::vec3& way)
{
    const glm::vec3 up(0.0f, 0.0f, -1.0f);
    const glm::vec3 axis = glm::cross(way, up);
    if (glm::length(axis) < 1e-6f)
        return glm::dot(way, up) > 0 ? RowMatrix::Identity() : RowMatrix::RotationAxis(glm::vec3(1, 0, 0), 3.14159265f);
    return RowMatrix::RotationAxis(axis, std::acos(std::clamp(glm::dot(way, up), -1.0f, 1.0f)));
}

struct RestingDie
{
    CFakeDieOwner owner;
    CDieBody body{owner};
    int reported = -1;
};

// Face f of the die on top at (x, y), dropped from just above its rest height and stepped to rest.
inline std::unique_ptr<RestingDie> LayDown(int type, int f, float x, float y, uint32_t colour = 0xFF70002A)
{
    auto die = std::make_unique<RestingDie>();
    const DieSolid& solid = *FindDieSolid(type);
    die->owner.viewArea = DieArea{-40.0f, 40.0f, -40.0f, 40.0f};
    die->body.Setup(type, colour, 1);
    die->body.SetRotationMatrix(TurnUp(FaceWay(solid, f)));
    die->body.RebuildParticles();
    die->body.MoveTo(x, y, solid.restHeight - 0.05f);
    for (int step = 0; step < 3000 && die->owner.reports.empty(); ++step)
        die->body.Step(CDieBody::kStepTime);
    if (!die->owner.reports.empty())
        die->reported = die->owner.reports[0].value;
    return die;
}
} // namespace dicetest
