// The program's seedable random source, in place of the C library's rand().
#pragma once

#include <cstdint>

namespace qv
{
// Values 0..kRandMax like rand(), from a small generator whose whole state is its seed, so
// that a throw of the dice is reproducible from the seed it started with.
class CRandom
{
public:
    static constexpr int kRandMax = 32767;
    explicit CRandom(uint32_t seed = 1) { Seed(seed); }
    void Seed(uint32_t seed) { m_state = seed; }
    uint32_t State() const { return m_state; }
    int Next()
    {
        // The linear congruential step of the classic C library.
        m_state = m_state * 1103515245u + 12345u;
        return static_cast<int>((m_state >> 16) & 0x7FFF);
    }
    // A float in [0, 1].
    float NextUnit() { return static_cast<float>(Next()) / static_cast<float>(kRandMax); }

private:
    uint32_t m_state;
};

// The program-wide source used wherever the program would call rand().
CRandom& Random();
inline int Rand() { return Random().Next(); }
inline void SeedRandom(uint32_t seed) { Random().Seed(seed); }

// The seed a program starts its source with: QV_RANDOM_SEED from the environment when it holds
// a number (tests repeat a run's rolls), else one from the system's random source, so that
// programs started together never roll alike and nobody can tell the rolls from the clock.
uint32_t StartSeed();
} // namespace qv
