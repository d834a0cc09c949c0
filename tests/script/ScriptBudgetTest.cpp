// The script budget counts the work a script did: a slow or busy machine never stops a script
// that a quiet one runs to the end, and a runaway script is still stopped.
#include "platform/Clock.h"
#include "script/ScriptBudget.h"
#include "tests/script/ScriptTestSupport.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <lua.hpp>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using qvtest::ScriptEnv;

namespace
{
// A clock that moves on by a fixed step at every reading: a machine that is slow or busy.
class CSteppingClock : public qv::IClock
{
public:
    explicit CSteppingClock(uint64_t stepMs) : m_stepMs(stepMs) {}
    uint64_t NowMs() const override { return m_now += m_stepMs; }

private:
    uint64_t m_stepMs;
    mutable uint64_t m_now = 0;
};

// Installs stepping clocks for one case; a step of 0 keeps the real clock.
class CClocks
{
public:
    CClocks(uint64_t wallStepMs, uint64_t processorStepMs) : m_wall(wallStepMs), m_processor(processorStepMs)
    {
        if (wallStepMs)
            qv::SetClock(&m_wall);
        if (processorStepMs)
            qv::SetProcessorClock(&m_processor);
    }
    ~CClocks()
    {
        qv::SetClock(nullptr);
        qv::SetProcessorClock(nullptr);
    }

private:
    CSteppingClock m_wall;
    CSteppingClock m_processor;
};

struct BudgetCase
{
    const char* name;
    uint64_t wallStepMs;      // how far the wall clock moves at each reading (0: real)
    uint64_t processorStepMs; // how far the processor clock moves (0: real)
    uint64_t budgetMs;
    const char* script;
    bool stopped;
};

// About 100,000 instructions of work: a few dozen readings of the clocks.
constexpr const char* kModestWork = "local n = 0 for i = 1, 100000 do n = n + i end done = true";

const BudgetCase kBudgetCases[] = {
    // The machine is busy: every reading of the wall clock finds 100 ms gone, far past the
    // budget, but the script did little work.
    {"BusyMachineFinishesModestWork", 100, 0, 500, kModestWork, false},
    // The script's own work is what counts: processor time running out stops it at once.
    {"ProcessorTimeSpentStopsARunaway", 0, 50, 500, "while true do end", true},
    // The wall clock remains a backstop ten times the budget wide.
    {"WallClockBackstopStopsAStuckScript", 2000, 0, 1000, "while true do end", true},
};

class ScriptBudgetClocks : public ::testing::TestWithParam<BudgetCase>
{
};

TEST_P(ScriptBudgetClocks, CountTheWorkNotTheMachine)
{
    const BudgetCase& c = GetParam();
    qvtest::ScriptFixtureState state;
    CScriptBudget::Instance().SetLimits(uint64_t(1) << 60, c.budgetMs);
    ScriptEnv env(state.L());
    int result;
    {
        CClocks clocks(c.wallStepMs, c.processorStepMs);
        result = env.Run(c.script);
    }
    EXPECT_EQ(result, c.stopped ? -1 : 0);
    EXPECT_EQ(state.log.Contains("budget"), c.stopped);
    if (!c.stopped)
        EXPECT_EQ(env.Get("done"), "true");
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptBudgetClocks, ::testing::ValuesIn(kBudgetCases),
                         [](const auto& info) { return std::string(info.param.name); });

char ProcessState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// Holds the whole process off the processor for three seconds: a helper process waits until
// this one has stopped, lets the time pass, and wakes it.
int HoldOffTheProcessor(lua_State*)
{
    pid_t self = ::getpid();
    pid_t helper = ::fork();
    if (helper == 0)
    {
        while (ProcessState(self) != 'T')
            ::usleep(10'000);
        ::sleep(3);
        ::kill(self, SIGCONT);
        ::_exit(0);
    }
    if (helper > 0)
    {
        ::raise(SIGSTOP);
        ::waitpid(helper, nullptr, 0);
    }
    return 0;
}
} // namespace

TEST(ScriptBudget, AProcessHeldOffTheProcessorFinishesItsScript)
{
    qvtest::ScriptFixtureState state;
    // Two seconds of processor time: the three seconds spent stopped are not the script's.
    CScriptBudget::Instance().SetLimits(uint64_t(1) << 60, 2000);
    ScriptEnv env(state.L());
    env.Push();
    lua_pushcfunction(state.L(), &HoldOffTheProcessor);
    lua_setfield(state.L(), -2, "hold");
    lua_pop(state.L(), 1);
    EXPECT_EQ(env.Run(std::string("hold() ") + kModestWork), 0);
    EXPECT_EQ(env.Get("done"), "true");
    EXPECT_FALSE(state.log.Contains("budget"));
}

TEST(ScriptBudget, ARunawayScriptUsesNoMoreThanItsProcessorBudget)
{
    qvtest::ScriptFixtureState state;
    CScriptBudget::Instance().SetLimits(uint64_t(1) << 60, 300);
    ScriptEnv env(state.L());
    uint64_t before = qv::ThreadProcessorMs();
    EXPECT_EQ(env.Run("while true do end"), -1);
    uint64_t used = qv::ThreadProcessorMs() - before;
    EXPECT_GE(used, 300u);
    // The stop comes at the next reading of the clocks, well within a second more.
    EXPECT_LT(used, 1300u);
}
