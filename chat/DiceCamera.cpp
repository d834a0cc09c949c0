// The dice camera's matrices.
#include "chat/DiceCamera.h"

#include "chat/RowMatrix.h"

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>

CDiceCamera::CDiceCamera()
{
    // The default size is the one at which the edges come out as the constants alone: right 19.5,
    // bottom -15.234375.
    Setup(1024, 800);
}

void CDiceCamera::Setup(int width, int height)
{
    m_width = width;
    m_height = height;
    // glm's left-handed column-vector matrices have the memory of Direct3D's row-vector ones.
    m_view = glm::lookAtLH(m_eye, glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    // Each pixel past 1024 adds 39/1024 of a unit, so width 1124 gives 19.5 + 100 * 0.0380859375 =
    // 23.30859375.
    m_right = static_cast<float>(width - 1024) * kUnitsPerPixelHalf * 2.0f + 19.5f;
    // World y grows upwards here, so each extra row lowers the bottom edge by 0.0380859375.
    m_bottom = -kTop - static_cast<float>(height - 800) * kUnitsPerPixelHalf * 2.0f;
    m_projection = glm::orthoLH_ZO(kLeft, m_right, m_bottom, kTop, kNear, kFar);
}

glm::vec2 CDiceCamera::Project(const glm::vec3& point) const
{
    const glm::vec3 view = RowMatrix::TransformPoint(point, m_view);
    const glm::vec3 clip = RowMatrix::TransformPoint(view, m_projection);
    // Clip x in -1..1 maps to 0..width, and y is flipped so clip +1 is pixel row 0; at the default
    // size clip (0, 0) gives (512, 400).
    return glm::vec2((clip.x + 1.0f) * 0.5f * static_cast<float>(m_width),
                     (1.0f - clip.y) * 0.5f * static_cast<float>(m_height));
}
