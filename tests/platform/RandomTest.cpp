// The seed each program starts its random source with: programs started in the same second
// roll differently, and a seed given for tests repeats a run's rolls.
#include "platform/Random.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace
{
// The first draws of four programs' sources, each seeded as a program seeds it at its start.
std::vector<std::vector<int>> FourProgramsDraws()
{
    std::vector<std::vector<int>> draws;
    for (int program = 0; program < 4; ++program)
    {
        qv::SeedRandom(qv::StartSeed());
        std::vector<int> drawn;
        for (int i = 0; i < 8; ++i)
            drawn.push_back(qv::Rand());
        draws.push_back(drawn);
    }
    return draws;
}

class ScopedSeedVariable
{
public:
    explicit ScopedSeedVariable(const char* value)
    {
        if (const char* old = std::getenv("QV_RANDOM_SEED"))
            m_old = old;
        if (value)
            ::setenv("QV_RANDOM_SEED", value, 1);
        else
            ::unsetenv("QV_RANDOM_SEED");
    }
    ~ScopedSeedVariable()
    {
        if (m_old)
            ::setenv("QV_RANDOM_SEED", m_old->c_str(), 1);
        else
            ::unsetenv("QV_RANDOM_SEED");
    }

private:
    std::optional<std::string> m_old;
};

TEST(StartSeed, ProgramsStartedTogetherDrawDifferentlyUnlessATestGivesTheSeed)
{
    struct Case
    {
        const char* variable; // QV_RANDOM_SEED, nullptr: not set
        bool alike;
    } cases[] = {
        {nullptr, false},
        {"", false},
        {"soon", false},
        {"99999999999", false}, // more than a seed holds
        {"20240607", true},
        {"0", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.variable ? c.variable : "(not set)");
        ScopedSeedVariable variable(c.variable);
        const std::vector<std::vector<int>> draws = FourProgramsDraws();
        const std::set<std::vector<int>> distinct(draws.begin(), draws.end());
        if (!c.alike)
        {
            EXPECT_EQ(distinct.size(), 4u);
            continue;
        }
        // The classic generator from the given seed, in every program.
        qv::CRandom given(static_cast<uint32_t>(std::stoul(c.variable)));
        std::vector<int> expected;
        for (int i = 0; i < 8; ++i)
            expected.push_back(given.Next());
        EXPECT_EQ(distinct, (std::set<std::vector<int>>{expected}));
    }
}
} // namespace
