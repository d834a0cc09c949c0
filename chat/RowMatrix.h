// Row-vector matrix helpers for the dice: a point p maps to p x M, and A x B applies A first.
#pragma once

#include <cmath>
#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

// The dice keep their matrices in the row-vector convention: a point is a row (x, y, z, 1), it is
// transformed as p x M, the translation sits in row 3, and A x B is "A, then B". A matrix is held in
// a glm::mat4 indexed m[row][column]; its memory therefore holds the rows one after another, which
// is also the column-major layout OpenGL takes for the same transform. Every product and transform
// of such matrices goes through these functions, never through glm's operator*, whose
// column-vector reading is the transpose of this one.
namespace RowMatrix
{
inline glm::mat4 Identity()
{
    return glm::mat4(1.0f);
}

inline float At(const glm::mat4& m, int row, int column)
{
    return m[row][column];
}

// p x M for a point (w = 1), on an affine matrix.
inline glm::vec3 TransformPoint(const glm::vec3& p, const glm::mat4& m)
{
    glm::vec3 out;
    for (int c = 0; c < 3; ++c)
        out[c] = p.x * m[0][c] + p.y * m[1][c] + p.z * m[2][c] + m[3][c];
    return out;
}

// A x B: the transform that applies A first, then B.
inline glm::mat4 Multiply(const glm::mat4& a, const glm::mat4& b)
{
    glm::mat4 out(0.0f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c] + a[r][3] * b[3][c];
    return out;
}

inline glm::mat4 Translation(const glm::vec3& t)
{
    glm::mat4 m = Identity();
    m[3][0] = t.x;
    m[3][1] = t.y;
    m[3][2] = t.z;
    return m;
}

// The rotation by angle (radians) about an axis of any length; a positive angle about z turns the
// x axis toward the y axis. A zero axis gives the identity.
inline glm::mat4 RotationAxis(const glm::vec3& axis, float angle)
{
    const float length = glm::length(axis);
    if (!(length > 0.0f))
        return Identity();
    const glm::vec3 u = axis / length;
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    glm::mat4 m = Identity();
    m[0][0] = t * u.x * u.x + c;
    m[0][1] = t * u.x * u.y + s * u.z;
    m[0][2] = t * u.x * u.z - s * u.y;
    m[1][0] = t * u.x * u.y - s * u.z;
    m[1][1] = t * u.y * u.y + c;
    m[1][2] = t * u.y * u.z + s * u.x;
    m[2][0] = t * u.x * u.z + s * u.y;
    m[2][1] = t * u.y * u.z - s * u.x;
    m[2][2] = t * u.z * u.z + c;
    return m;
}

// Roll about z first, then pitch about x, then yaw about y.
inline glm::mat4 RotationYawPitchRoll(float yaw, float pitch, float roll)
{
    const glm::mat4 rollThenPitch =
        Multiply(RotationAxis(glm::vec3(0, 0, 1), roll), RotationAxis(glm::vec3(1, 0, 0), pitch));
    return Multiply(rollThenPitch, RotationAxis(glm::vec3(0, 1, 0), yaw));
}
} // namespace RowMatrix
