// A rotation drawn uniformly over all orientations, for dice taken into the hand.
#pragma once

#include <glm/mat4x4.hpp>

namespace qv
{
class CRandom;
}

// From a uniformly random unit quaternion, with two draws of the source per number.
glm::mat4 UniformRotation(qv::CRandom& random);
