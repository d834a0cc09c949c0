// A uniformly random orientation from a seeded source.
#include "chat/UniformRotation.h"

#include "platform/Random.h"

#include <cmath>
#include <glm/gtc/quaternion.hpp>

glm::mat4 UniformRotation(qv::CRandom& random)
{
    constexpr double kTwoPi = 6.283185307179586;
    // Two draws per number, for 30 bits rather than 15.
    auto unit = [&] { return (random.Next() * 32768.0 + random.Next()) / (32768.0 * 32768.0); };
    const double u = unit(), a = kTwoPi * unit(), c = kTwoPi * unit();
    const double s1 = std::sqrt(1.0 - u), s2 = std::sqrt(u);
    const glm::quat q(static_cast<float>(s2 * std::cos(c)), static_cast<float>(s1 * std::sin(a)),
                      static_cast<float>(s1 * std::cos(a)), static_cast<float>(s2 * std::sin(c)));
    // glm's matrix is for column vectors; read as a row-vector matrix it is the inverse turn, which
    // is just as uniform.
    return glm::mat4_cast(q);
}
