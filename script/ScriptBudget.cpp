// Instruction, processor-time and memory limits on script execution.
#include "script/ScriptBudget.h"

#include "platform/Clock.h"
#include "platform/ConsoleLog.h"

#include <cstdlib>
#include <lua.hpp>

// Enforces the script budget, which is shared through one static instance. CCall counts nested
// calls from the program into scripts, and the outermost call resets the counters and records the
// start time. The count hook, the allocator and Charge add work and call CheckSpent, which sets
// m_exhausted. That flag makes the hook, Charge and the allocator refuse to continue until the
// outermost CCall ends. ScriptProtectedCall wraps lua_pcall in a CCall and logs any failure.
const char* const CScriptBudget::kStopMessage = "script stopped: it ran longer than its budget allows";

namespace
{
// A growing allocation while a script runs looks at the clock every this many allocations,
// and always when it is large.
constexpr unsigned kAllocationsPerTimeCheck = 64;
constexpr size_t kLargeAllocation = size_t(64) << 10;
} // namespace

CScriptBudget& CScriptBudget::Instance()
{
    static CScriptBudget budget;
    return budget;
}

void CScriptBudget::SetLimits(uint64_t instructions, uint64_t milliseconds)
{
    m_instructionLimit = instructions;
    m_timeLimitMs = milliseconds;
}

// A newSize of 0 frees the block. Growth inside a script is checked against the cap and charged as
// work. For example, growing a block from 0 to 65536 bytes charges 4096 instructions and forces a
// clock check, because it reaches kLargeAllocation.
void* CScriptBudget::Allocate(void* ud, void* block, size_t oldSize, size_t newSize)
{
    CScriptBudget& budget = *static_cast<CScriptBudget*>(ud);
    if (newSize == 0)
    {
        std::free(block);
        budget.m_memoryInUse -= oldSize;
        return nullptr;
    }
    // Only growth is refused (Lua requires shrinking to succeed), and only while script code
    // runs: the program's own book-keeping outside scripts never meets the cap.
    if (newSize > oldSize && budget.m_depth > 0 && !budget.m_uncapped)
    {
        // The cap compares the total after the old block is replaced. With 100 bytes in use,
        // oldSize 10 and newSize 30, the check is 120 against the cap.
        if (budget.m_memoryInUse - oldSize + newSize > budget.m_memoryCap)
            return nullptr;
        // Library work that builds large values (concatenations, repeats) costs what it makes.
        budget.m_instructions += (newSize - oldSize) / kBytesPerInstruction;
        if (newSize >= kLargeAllocation || ++budget.m_allocationsSinceCheck >= kAllocationsPerTimeCheck)
        {
            budget.m_allocationsSinceCheck = 0;
            if (budget.m_exhausted || budget.CheckSpent(true))
                return nullptr;
        }
    }
    // The in-use count changes only when realloc succeeds. A failed growth keeps the old block and
    // the old count.
    void* grown = std::realloc(block, newSize);
    if (grown)
        budget.m_memoryInUse = budget.m_memoryInUse - oldSize + newSize;
    return grown;
}

void CScriptBudget::Attach(lua_State* L)
{
    m_instructions = 0;
    m_exhausted = false;
    lua_sethook(L, &CScriptBudget::Hook, LUA_MASKCOUNT, kHookInterval);
}

// The clocks are read only inside a script call. The first read only records the processor start,
// so work before it counts as no time. With the defaults, the wall-clock limit is 3000 × 10 =
// 30000 ms.
bool CScriptBudget::CheckSpent(bool forceClocks)
{
    if (m_instructions > m_instructionLimit)
        m_exhausted = true;
    else if (m_depth > 0 && (forceClocks || m_instructions - m_instructionsAtClockCheck >= kWorkPerClockCheck))
    {
        m_instructionsAtClockCheck = m_instructions;
        if (!m_processorStarted)
        {
            m_startProcessorMs = qv::ThreadProcessorMs();
            m_processorStarted = true;
        }
        else if (qv::ThreadProcessorMs() - m_startProcessorMs > m_timeLimitMs)
            m_exhausted = true;
        if (!m_exhausted && qv::NowMs() - m_startMs > m_timeLimitMs * kWallClockFactor)
            m_exhausted = true;
    }
    return m_exhausted;
}

void CScriptBudget::Hook(lua_State* L, lua_Debug*)
{
    CScriptBudget& budget = Instance();
    if (!budget.m_exhausted)
    {
        budget.m_instructions += kHookInterval;
        budget.CheckSpent(false);
    }
    // The hook raises again on every later run once exhausted, so a script that catches the stop
    // cannot keep going.
    if (budget.m_exhausted)
        luaL_error(L, kStopMessage);
}

void CScriptBudget::Charge(lua_State* L, uint64_t work)
{
    if (!m_exhausted)
    {
        m_instructions += work;
        CheckSpent(false);
    }
    // Outside any script call, Charge only records the work, because there is no script to raise
    // the error into.
    if (m_exhausted && m_depth > 0)
        luaL_error(L, kStopMessage);
}

CScriptBudget::CCall::CCall()
{
    CScriptBudget& budget = Instance();
    // Only the outermost call, at depth 0, starts a fresh budget. Nested calls share the running
    // one.
    if (budget.m_depth++ == 0)
    {
        budget.m_instructions = 0;
        budget.m_exhausted = false;
        budget.m_startMs = qv::NowMs();
        budget.m_processorStarted = false;
        budget.m_instructionsAtClockCheck = 0;
    }
}

CScriptBudget::CCall::~CCall()
{
    CScriptBudget& budget = Instance();
    if (--budget.m_depth == 0)
        budget.m_exhausted = false;
}

CScriptBudget::CUncapped::CUncapped() : m_previous(Instance().m_uncapped)
{
    Instance().m_uncapped = true;
}

CScriptBudget::CUncapped::~CUncapped()
{
    Instance().m_uncapped = m_previous;
}

int ScriptProtectedCall(lua_State* L, int nargs, int nresults)
{
    int status;
    bool stopped;
    {
        // The status and the stop are read inside this scope, before the CCall destructor clears
        // m_exhausted at the outermost level.
        CScriptBudget::CCall call;
        status = lua_pcall(L, nargs, nresults, 0);
        stopped = CScriptBudget::Instance().Exhausted();
    }
    if (status != 0)
    {
        const char* message = lua_tostring(L, -1);
        // Memory refused because the time was spent reads "not enough memory": say why.
        if (status == LUA_ERRMEM && stopped)
            message = CScriptBudget::kStopMessage;
        LogConsoleMessage(message ? message : "(error object is not a string)", LogScript, LogError);
        lua_pop(L, 1);
    }
    return status;
}
