// Instruction, time and memory limits on script execution.
#include "script/ScriptBudget.h"

#include "platform/Clock.h"
#include "platform/ConsoleLog.h"

#include <cstdlib>
#include <lua.hpp>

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
    if (newSize > oldSize && budget.m_depth > 0 && !budget.m_uncapped &&
        budget.m_memoryInUse - oldSize + newSize > budget.m_memoryCap)
        return nullptr;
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

void CScriptBudget::Hook(lua_State* L, lua_Debug*)
{
    CScriptBudget& budget = Instance();
    if (!budget.m_exhausted)
    {
        budget.m_instructions += kHookInterval;
        if (budget.m_instructions > budget.m_instructionLimit)
            budget.m_exhausted = true;
        else if (budget.m_depth > 0 && qv::NowMs() - budget.m_startMs > budget.m_timeLimitMs)
            budget.m_exhausted = true;
    }
    if (budget.m_exhausted)
        luaL_error(L, "script stopped: it ran longer than its budget allows");
}

CScriptBudget::CCall::CCall()
{
    CScriptBudget& budget = Instance();
    if (budget.m_depth++ == 0)
    {
        budget.m_instructions = 0;
        budget.m_exhausted = false;
        budget.m_startMs = qv::NowMs();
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
    {
        CScriptBudget::CCall call;
        status = lua_pcall(L, nargs, nresults, 0);
    }
    if (status != 0)
    {
        const char* message = lua_tostring(L, -1);
        LogConsoleMessage(message ? message : "(error object is not a string)", LogScript, LogError);
        lua_pop(L, 1);
    }
    return status;
}
