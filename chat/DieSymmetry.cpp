// Finds the rotation group of each die from its corner and face tables.
#include "chat/DieSymmetry.h"

#include "chat/DieSolid.h"
#include "chat/DieType.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

namespace
{
// The tables hold six decimals: corners that agree to this are the same corner.
constexpr float kTolerance = 1e-4f;

// The right-handed orthonormal frame spanned by u and then v (not parallel).
std::array<glm::vec3, 3> Frame(const glm::vec3& u, const glm::vec3& v)
{
    const glm::vec3 e0 = glm::normalize(u);
    const glm::vec3 e1 = glm::normalize(v - glm::dot(v, e0) * e0);
    return {e0, e1, glm::cross(e0, e1)};
}

// The face whose corners are exactly the given ones, or -1.
int FindFace(const DieSolid& solid, std::vector<int> corners)
{
    std::sort(corners.begin(), corners.end());
    for (int f = 0; f < solid.faceCount; ++f)
    {
        std::vector<int> face(solid.faces[f].corners, solid.faces[f].corners + solid.cornersPerFace);
        std::sort(face.begin(), face.end());
        if (face == corners)
            return f;
    }
    return -1;
}

// The renumbering made by the rotation that turns frame `from` onto frame `to`, when it carries
// every corner onto a corner and every face onto a face.
bool Renumber(const DieSolid& solid, const std::vector<glm::vec3>& corners,
              const std::array<glm::vec3, 3>& from, const std::array<glm::vec3, 3>& to, DieRenumbering& out)
{
    const int n = solid.particleCount;
    out.corners.assign(n, -1);
    std::vector<bool> used(n, false);
    for (int i = 0; i < n; ++i)
    {
        glm::vec3 turned(0.0f);
        for (int k = 0; k < 3; ++k)
            turned += glm::dot(corners[i], from[k]) * to[k];
        for (int j = 0; j < n && out.corners[i] < 0; ++j)
            if (!used[j] && glm::length(turned - corners[j]) < kTolerance)
            {
                out.corners[i] = j;
                used[j] = true;
            }
        if (out.corners[i] < 0)
            return false;
    }
    out.faces.assign(solid.faceCount, -1);
    for (int f = 0; f < solid.faceCount; ++f)
    {
        std::vector<int> image;
        for (int c = 0; c < solid.cornersPerFace; ++c)
            image.push_back(out.corners[solid.faces[f].corners[c]]);
        out.faces[f] = FindFace(solid, image);
        if (out.faces[f] < 0)
            return false;
    }
    return true;
}
} // namespace

std::vector<DieRenumbering> FindDieSymmetries(const DieSolid& solid)
{
    const int n = solid.particleCount;
    glm::vec3 mean(0.0f);
    for (int i = 0; i < n; ++i)
        mean += solid.restPositions[i];
    mean /= static_cast<float>(n);
    std::vector<glm::vec3> corners;
    for (int i = 0; i < n; ++i)
        corners.push_back(solid.restPositions[i] - mean);

    // A rotation is fixed by where it takes corner 0 and a corner not in line with it; every
    // pair of corners at the same lengths and angle is a candidate.
    const glm::vec3& a = corners[0];
    int second = 1;
    while (second < n && glm::length(glm::cross(glm::normalize(a), glm::normalize(corners[second]))) < 0.1f)
        ++second;
    const glm::vec3& b = corners[second];
    const std::array<glm::vec3, 3> from = Frame(a, b);

    std::vector<DieRenumbering> group(1);
    for (int i = 0; i < n; ++i)
        group[0].corners.push_back(i);
    for (int f = 0; f < solid.faceCount; ++f)
        group[0].faces.push_back(f);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
        {
            const glm::vec3 &a2 = corners[i], &b2 = corners[j];
            if (i == j || std::fabs(glm::length(a2) - glm::length(a)) > kTolerance ||
                std::fabs(glm::length(b2) - glm::length(b)) > kTolerance ||
                std::fabs(glm::dot(a2, b2) - glm::dot(a, b)) > kTolerance)
                continue;
            DieRenumbering candidate;
            if (!Renumber(solid, corners, from, Frame(a2, b2), candidate))
                continue;
            if (std::none_of(group.begin(), group.end(),
                             [&](const DieRenumbering& known) { return known.corners == candidate.corners; }))
                group.push_back(std::move(candidate));
        }
    return group;
}

const std::vector<DieRenumbering>& GetDieSymmetries(int type)
{
    static const std::vector<std::vector<DieRenumbering>> groups = []
    {
        std::vector<std::vector<DieRenumbering>> all;
        for (int t = 0; t < kDieTypeCount; ++t)
            all.push_back(FindDieSymmetries(*FindDieSolid(t)));
        return all;
    }();
    static const std::vector<DieRenumbering> none;
    if (static_cast<unsigned>(type) >= static_cast<unsigned>(kDieTypeCount))
        return none;
    return groups[type];
}
