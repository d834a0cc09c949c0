// The program-wide random source and the seed it starts with.
#include "platform/Random.h"

#include <cerrno>
#include <cstdlib>
#include <random>

namespace qv
{
CRandom& Random()
{
    static CRandom source;
    return source;
}

uint32_t StartSeed()
{
    if (const char* text = std::getenv("QV_RANDOM_SEED"))
    {
        char* end = nullptr;
        errno = 0;
        const unsigned long long seed = std::strtoull(text, &end, 10);
        if (end != text && *end == '\0' && errno == 0 && seed <= UINT32_MAX)
            return static_cast<uint32_t>(seed);
    }
    return std::random_device()();
}
} // namespace qv
