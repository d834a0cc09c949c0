// The particle physics of one die: constraints, gravity, bounces, rotation recovery and reading.
#include "chat/DieBody.h"

#include "chat/DieOwner.h"
#include "chat/DieSolid.h"
#include "chat/DieSymmetry.h"
#include "chat/RowMatrix.h"
#include "platform/Random.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>

namespace
{
constexpr float kPi = 3.14159265358979f;

// The unit vector along v; the zero vector stays zero.
glm::vec3 Normalised(const glm::vec3& v)
{
    const float length = glm::length(v);
    return length > 0.0f ? v / length : glm::vec3(0.0f);
}

// The share of a step after which a particle moving at speed reaches a surface distance away.
// A particle already on or beyond the surface meets it at once (0), and never later than the end
// of the step (1), so that a particle outside the area is put back onto its edge instead of being
// flung along its velocity.
float ContactFraction(float distance, float speed)
{
    if (speed == 0.0f)
        return 0.0f;
    const float t = distance / speed;
    return t > 0.0f ? std::min(t, 1.0f) : 0.0f;
}

// A uniform pick from 0 .. count-1 of the program's seeded source; draws that would favour the low
// values are drawn again.
int RandomBelow(int count)
{
    const int range = qv::CRandom::kRandMax + 1;
    const int limit = range - range % count;
    int value;
    do
        value = qv::Rand();
    while (value >= limit);
    return value % count;
}

// Some unit vector at right angles to v (v not zero).
glm::vec3 AnyPerpendicular(const glm::vec3& v)
{
    const glm::vec3 other = std::fabs(v.x) < std::fabs(v.y) ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
    return Normalised(glm::cross(v, other));
}
} // namespace

CDieBody::CDieBody(IDieOwner& owner) : m_owner(owner) {}

int CDieBody::Setup(int type, uint32_t colour, uint32_t colourFlags)
{
    const DieSolid* solid = FindDieSolid(type);
    if (!solid)
    {
        FreeArrays();
        return -1;
    }
    m_type = type;
    m_solid = solid;
    m_numbering = &GetDieSymmetries(type).front();
    m_numberingIndex = 0;
    const int n = solid->particleCount;
    m_positions.assign(solid->restPositions, solid->restPositions + n);
    m_velocities.assign(n, glm::vec3(0.0f));
    m_restLengths.clear();
    m_restLengths.reserve(solid->PairCount());
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b)
            m_restLengths.push_back(glm::length(solid->restPositions[b] - solid->restPositions[a]));
    m_colour = colour;
    m_colourFlags = colourFlags;
    UpdateCentre();
    return 0;
}

void CDieBody::MoveTo(float x, float y, float z)
{
    const glm::vec3 target(x, y, z);
    for (glm::vec3& p : m_positions)
        p = target + (p - m_centre);
    UpdateOrientation();
}

void CDieBody::SetRotation(float yaw, float pitch, float roll)
{
    m_rotation = RowMatrix::RotationYawPitchRoll(yaw, pitch, roll);
    RebuildParticles();
    UpdateOrientation();
}

void CDieBody::Launch(float vx, float vy, float vz, int mode)
{
    const int count = m_solid ? static_cast<int>(GetDieSymmetries(m_type).size()) : 1;
    Launch(vx, vy, vz, mode, RandomBelow(count));
}

bool CDieBody::Launch(float vx, float vy, float vz, int mode, int numbering)
{
    if (m_solid)
    {
        const std::vector<DieRenumbering>& symmetries = GetDieSymmetries(m_type);
        if (numbering < 0 || numbering >= static_cast<int>(symmetries.size()))
            return false;
        m_numbering = &symmetries[numbering];
        m_numberingIndex = numbering;
    }
    m_restChecks = 0;
    glm::vec3 v(vx, vy, vz);
    float s = glm::length(v);
    if (s > kMaxLaunchSpeed)
    {
        v = Normalised(v) * kMaxLaunchSpeed;
        s = kMaxLaunchSpeed;
    }
    for (glm::vec3& velocity : m_velocities)
        velocity += v;

    const glm::vec3 axis(v.y, -v.x, 0.0f);
    const size_t n = m_positions.size();
    if (mode == LaunchRoll)
    {
        for (size_t i = 0; i < n; ++i)
            m_velocities[i] += Normalised(glm::cross(axis, m_positions[i] - m_centre)) * (s * 2.5f);
    }
    else if (mode == LaunchSpin)
    {
        for (size_t i = 0; i < n; ++i)
            m_velocities[i] =
                m_velocities[i] * 0.1f + Normalised(glm::cross(axis, m_positions[i] - m_centre)) * (s * 0.1f);
        for (size_t i = 0; i < n; ++i)
        {
            const glm::vec3 r = m_positions[i] - m_centre;
            m_velocities[i] += Normalised(glm::vec3(r.y, -r.x, 0.0f)) * (s * 3.0f);
        }
    }
    return true;
}

void CDieBody::Step(float dt)
{
    if (!m_solid)
        return;
    m_stepCounter += kTimeFactor;
    if (m_atRest)
        return;
    if (m_selected)
    {
        ClearVelocities();
        UpdateOrientation();
        return;
    }

    // Distance constraints, pair after pair in the current numbering, each seeing the velocities the
    // earlier ones changed.
    const int n = static_cast<int>(m_positions.size());
    const int* corner = m_numbering->corners.data();
    for (int i = 0; i < n; ++i)
    {
        for (int j = i + 1; j < n; ++j)
        {
            const int a = corner[i], b = corner[j];
            const glm::vec3 d = m_positions[b] - m_positions[a];
            const float length = glm::length(d);
            const glm::vec3 unit = Normalised(d);
            const float stretch = (RestLength(a, b) - length) * 0.3f;
            const float closing = glm::dot(m_velocities[a] - m_velocities[b], unit);
            const glm::vec3 change = stretch * unit + (0.35f * closing) * unit;
            m_velocities[a] -= change;
            m_velocities[b] += change;
        }
    }

    float meanSpeed = 0.0f;
    for (const glm::vec3& v : m_velocities)
        meanSpeed += glm::length(v);
    meanSpeed /= static_cast<float>(n);
    const float sideFactor = kTimeFactor * dt * (meanSpeed < 0.5f ? -0.5f : -1.0f);

    int impacts = 0;
    for (int i = 0; i < n; ++i)
    {
        m_velocities[i].z += kTimeFactor * 0.011f * dt;
        m_velocities[i] *= 1.0f - kTimeFactor * 0.0005f * dt;
        impacts |= CollideParticle(i, sideFactor, dt);
    }
    UpdateOrientation();

    if (m_stepCounter > kTimeFactor)
    {
        m_stepCounter -= kTimeFactor;
        if (impacts & ImpactHard)
            RebuildParticles();
        m_atRest = IsAtRest();
        // Lying still on the floor away from its rest height, the die has been squashed out of shape
        // (a fast spin can flatten a d4 onto the floor, and nothing lifts it again): it takes its rigid
        // shape again, standing on the floor, and falls onto a face.
        if (!m_atRest && (impacts & ImpactFloor) && IsStill())
            StandRigidOnFloor();
        if (++m_restChecks > kMaxRestChecks)
        {
            m_restChecks = 0;
            m_atRest = true;
        }
    }

    if (m_atRest)
    {
        m_settled = true;
        m_rolling = false;
        RebuildParticles();
        // Last: the owner may act on the die.
        m_owner.DieSettled(*this, ReadFaceValue());
    }
}

int CDieBody::CollideParticle(int i, float sideFactor, float dt)
{
    const DieArea area = CurrentArea();
    const float b = sideFactor;
    const float f = kTimeFactor * dt;
    glm::vec3& p = m_positions[i];
    glm::vec3& vel = m_velocities[i];
    const glm::vec3 v = vel; // the velocity on entry moves the particle
    int flags = 0;

    if (p.z + v.z > 0.0f)
    {
        const float t = ContactFraction(-p.z, v.z);
        p += v * t;
        vel = glm::vec3(-b * vel.x, -b * vel.y, -vel.z) * 0.8f;
        p += v * ((1.0f - t) * f);
        if (p.z > 0.0f)
            p.z = 0.0f;
        flags |= ImpactFloor;
        if (std::fabs(v.z) > 1.0f)
            flags |= ImpactHard;
    }

    // A wall: reflect the velocity across it, damp the rest, and keep the particle inside. Only the
    // first surface met in a step moves the particle along its velocity: moved again for each further
    // one, a particle on the floor at a wall, or in a corner of the area, travels two or three times
    // its step, and a die lying there rocks between two states for ever instead of coming to rest.
    auto wall = [&](float position, float speed, float limit, int axis, int flag)
    {
        const bool moved = flags != 0;
        if (std::fabs(vel[axis]) > 1.0f)
            flags |= ImpactHard;
        const float t = ContactFraction(limit - position, speed);
        if (!moved)
            p += v * (t * f);
        glm::vec3 reflected = vel * (-b);
        reflected[axis] = -vel[axis];
        vel = reflected * 0.8f;
        if (!moved)
            p += v * ((1.0f - t) * f);
        flags |= flag;
    };
    if (area.ymax < p.y + v.y)
    {
        wall(p.y, v.y, area.ymax, 1, ImpactUpperWall);
        p.y = std::min(p.y, area.ymax);
    }
    if (area.ymin > p.y + v.y)
    {
        wall(p.y, v.y, area.ymin, 1, ImpactLowerWall);
        p.y = std::max(p.y, area.ymin);
    }
    if (area.xmin > p.x + v.x)
    {
        wall(p.x, v.x, area.xmin, 0, ImpactLeftWall);
        p.x = std::max(p.x, area.xmin);
    }
    if (area.xmax < p.x + v.x)
    {
        wall(p.x, v.x, area.xmax, 0, ImpactRightWall);
        p.x = std::min(p.x, area.xmax);
    }

    if (!flags)
        p += v * f;
    return flags;
}

void CDieBody::ClampCentre()
{
    UpdateCentre();
    const DieArea area = CurrentArea();
    m_centre.x = std::max(std::min(m_centre.x, area.xmax - 1.0f), area.xmin + 1.0f);
    m_centre.y = std::max(std::min(m_centre.y, area.ymax - 1.0f), area.ymin + 1.0f);
}

void CDieBody::RebuildParticles()
{
    if (!m_solid)
        return;
    for (size_t i = 0; i < m_positions.size(); ++i)
        m_positions[i] = RowMatrix::TransformPoint(m_solid->restPositions[i], m_rotation) + m_centre;
}

void CDieBody::ClearVelocities()
{
    std::fill(m_velocities.begin(), m_velocities.end(), glm::vec3(0.0f));
}

void CDieBody::UpdateCentre()
{
    if (m_positions.empty())
        return;
    glm::vec3 sum(0.0f);
    for (const glm::vec3& p : m_positions)
        sum += p;
    m_centre = sum / static_cast<float>(m_positions.size());
}

void CDieBody::UpdateOrientation()
{
    if (!m_solid)
        return;
    UpdateCentre();

    // Turn the first reference corner onto its current direction.
    const int firstReference = m_numbering->corners[m_solid->firstReference];
    const int secondReference = m_numbering->corners[m_solid->secondReference];
    const glm::vec3 r1 = m_solid->restPositions[firstReference];
    const glm::vec3 p1 = m_positions[firstReference] - m_centre;
    const float c = std::clamp(glm::dot(Normalised(p1), Normalised(r1)), -1.0f, 1.0f);
    const glm::vec3 axis = glm::cross(r1, p1);
    glm::mat4 first;
    if (glm::dot(axis, axis) > 0.0f || c >= 0.0f)
        first = RowMatrix::RotationAxis(axis, std::acos(c));
    else
        first = RowMatrix::RotationAxis(AnyPerpendicular(r1), kPi); // exactly opposite: a half turn

    // Then turn about that direction until the second reference corner is in place too; both
    // vectors are compared with their parts along the direction removed.
    const glm::vec3 n1 = Normalised(p1);
    const glm::vec3 r2 = RowMatrix::TransformPoint(m_solid->restPositions[secondReference], first);
    const glm::vec3 p2 = m_positions[secondReference] - m_centre;
    const glm::vec3 r2Across = r2 - glm::dot(r2, n1) * n1;
    const glm::vec3 p2Across = p2 - glm::dot(p2, n1) * n1;
    const float c2 = std::clamp(glm::dot(Normalised(p2Across), Normalised(r2Across)), -1.0f, 1.0f);
    float angle = std::acos(c2);
    if (glm::dot(glm::cross(r2Across, p2Across), p1) < 0.0f)
        angle = -angle;

    m_rotation = RowMatrix::Multiply(first, RowMatrix::RotationAxis(p1, angle));
    UpdateWorldMatrix();
}

void CDieBody::UpdateWorldMatrix()
{
    const float lift = m_solid ? m_solid->drawLift : 0.0f;
    m_world = RowMatrix::Multiply(m_rotation, RowMatrix::Translation(m_centre + glm::vec3(0.0f, 0.0f, lift)));
}

void CDieBody::SetSelected(bool selected)
{
    m_selected = selected;
    m_atRest = false;
}

bool CDieBody::IsAtRest() const
{
    if (!m_solid)
        return false;
    const float restHeight = m_solid->restHeight;
    return m_centre.z > restHeight * 1.02f && m_centre.z < restHeight * 0.98f && IsStill();
}

bool CDieBody::IsStill() const
{
    glm::vec3 mean(0.0f);
    for (const glm::vec3& v : m_velocities)
        mean += glm::abs(v);
    mean /= static_cast<float>(m_velocities.size());
    return mean.x < 0.00001f && mean.y < 0.00001f && mean.z < 0.009f;
}

void CDieBody::StandRigidOnFloor()
{
    float lowest = 0.0f;
    for (int i = 0; i < m_solid->particleCount; ++i)
        lowest = std::max(lowest, RowMatrix::TransformPoint(m_solid->restPositions[i], m_rotation).z);
    m_centre.z = std::min(m_centre.z, -lowest);
    RebuildParticles();
}

int CDieBody::ReadFaceValue() const
{
    if (!m_solid)
        return 0;
    // The k corners highest above the floor, one per pass, in the current numbering (which breaks
    // ties); a pass that finds none left above the floor repeats the previous pick.
    const int k = m_solid->cornersPerFace;
    const int n = static_cast<int>(m_positions.size());
    const int* corner = m_numbering->corners.data();
    int picked[5] = {};
    bool taken[32] = {};
    int previous = corner[0];
    for (int pass = 0; pass < k; ++pass)
    {
        int best = -1;
        for (int c = 0; c < n; ++c)
        {
            const int i = corner[c];
            if (!taken[i] && m_positions[i].z < 0.0f && (best < 0 || m_positions[i].z < m_positions[best].z))
                best = i;
        }
        if (best >= 0)
        {
            taken[best] = true;
            previous = best;
        }
        picked[pass] = previous;
    }

    for (int f = 0; f < m_solid->faceCount; ++f)
    {
        const DieFace& face = m_solid->faces[m_numbering->faces[f]];
        bool all = true;
        for (int c = 0; c < k && all; ++c)
            all = std::find(picked, picked + k, face.corners[c]) != picked + k;
        if (all)
            return face.value;
    }
    // No face is clearly on top (balanced on an edge): a random face of this die.
    return m_solid->faces[qv::Rand() % m_solid->faceCount].value;
}

void CDieBody::FreeArrays()
{
    m_solid = nullptr;
    m_numbering = nullptr;
    m_positions = {};
    m_velocities = {};
    m_restLengths = {};
}

float CDieBody::RestLength(int a, int b) const
{
    // m_restLengths holds the pairs (0,1) ... (0,n-1), (1,2) ...: row `low` starts after the
    // n-1 + n-2 + ... + n-low pairs of the rows before it.
    const int n = static_cast<int>(m_positions.size());
    const int low = std::min(a, b), high = std::max(a, b);
    return m_restLengths[low * (2 * n - low - 1) / 2 + (high - low - 1)];
}

DieArea CDieBody::CurrentArea() const
{
    return m_rolling ? m_owner.GetThrowArea() : m_owner.GetViewArea();
}
