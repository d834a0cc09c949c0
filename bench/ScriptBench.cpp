// The cost of the script bridge: firing an event with one handler, DB.findNode called from a
// script, and a plain script loop with and without the budget hook.
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataBasePackage.h"
#include "script/ScriptBase.h"
#include "script/ScriptBudget.h"
#include "script/ScriptEnvironment.h"
#include "script/ScriptLoader.h"
#include "script/ScriptState.h"
#include "script/ScriptValueRef.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <lua.hpp>

namespace
{
class CBenchThing : public CScriptBase
{
public:
    CBenchThing() : CScriptBase("benchthing") {}

protected:
    void RegisterMethods(lua_State*) override {}
    void DeclareEvents(lua_State* L) override { DeclareEvent(L, "onPoke"); }
};

// A state with the DB package and one environment holding `thing` and the script text.
struct CBenchState
{
    explicit CBenchState(const char* text, CBenchThing* thing = nullptr)
    {
        CreateScriptState();
        CDataBasePackage::Register();
        lua_State* L = ScriptState();
        lua_newtable(L);
        FillScriptEnvironment(L);
        if (thing)
        {
            thing->PushScriptObject();
            lua_setfield(L, -2, "thing");
        }
        CScriptSource source;
        source.text = text;
        if (LoadScript(L, &source, "bench") != 0)
            std::fprintf(stderr, "bench script failed\n");
        env.Set(L);
    }
    ~CBenchState()
    {
        env.Clear();
        CloseScriptState();
    }
    // Calls the environment's function `name` with one number argument.
    void Call(const char* name, double argument)
    {
        lua_State* L = ScriptState();
        env.Push(L);
        lua_getfield(L, -1, name);
        lua_pushnumber(L, argument);
        ScriptProtectedCall(L, 1, 0);
        lua_pop(L, 1);
    }
    CScriptValueRef env;
};

void BM_FireEventOneHandler(benchmark::State& state)
{
    CBenchThing thing;
    CBenchState script("thing.onPoke = function(t) return true end", &thing);
    for (auto _ : state)
        benchmark::DoNotOptimize(thing.FireScriptEvent("onPoke", {&thing}));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FireEventOneHandler);

void BM_FindNodeFromScript(benchmark::State& state)
{
    CDataBaseNode& root = CampaignRoot();
    char name[64];
    for (int l = 0; l < 10; ++l)
        for (int r = 0; r < 200; ++r)
        {
            std::snprintf(name, sizeof name, "list%d.id-%05d.name", l, r);
            root.FindOrCreateNode(name, false, 2);
        }
    CBenchState script("function run(n) for i = 1, n do DB.findNode('list3.id-00042.name') end end");
    constexpr int kCalls = 1000;
    for (auto _ : state)
        script.Call("run", kCalls);
    state.SetItemsProcessed(state.iterations() * kCalls);
    DeleteAllTopLevelNodes();
}
BENCHMARK(BM_FindNodeFromScript);

// A million empty loop turns; range(0) without the budget hook, range(1) with it.
void BM_ScriptLoop(benchmark::State& state)
{
    CBenchState script("function run(n) local x = 0 for i = 1, n do x = x + i end return x end");
    if (state.range(0) == 0)
        lua_sethook(ScriptState(), nullptr, 0, 0);
    constexpr int kTurns = 1'000'000;
    for (auto _ : state)
        script.Call("run", kTurns);
    state.SetItemsProcessed(state.iterations() * kTurns);
}
BENCHMARK(BM_ScriptLoop)->Arg(0)->Arg(1);

// Patterns rulesets use, on a 16 KB text: range(0) with the engine's own string library in a
// plain state, range(1) with the bounded matcher of the script state.
void BM_OrdinaryPatterns(benchmark::State& state)
{
    const char* text = "function run(n) local s = ('Strength = 14, Dexterity = 12; '):rep(500) "
                       "for i = 1, n do s:gsub('(%w+)%s*=%s*(%d+)', '%2 %1') s:find('Wisdom') "
                       "for k, v in s:gmatch('(%a+) = (%d+)') do end ('  trim  '):match('^%s*(.-)%s*$') end end";
    if (state.range(0) == 0)
    {
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        luaL_dostring(L, text);
        for (auto _ : state)
        {
            lua_getglobal(L, "run");
            lua_pushnumber(L, 1);
            lua_call(L, 1, 0);
        }
        lua_close(L);
        return;
    }
    CBenchState script(text);
    for (auto _ : state)
        script.Call("run", 1);
}
BENCHMARK(BM_OrdinaryPatterns)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// How long a script whose loop turns are long library calls runs against a 1,000 ms time
// budget (the instruction budget out of the way): the stop should come within about a second.
void BM_TimeBudgetStopsLongLibraryCalls(benchmark::State& state)
{
    static const char* const loops[] = {
        "function run() while true do local s = ('x'):rep(2^25) end end",
        "function run() local t = {} for i = 1, 64 do t[i] = ('x'):rep(2^16) end "
        "while true do local s = table.concat(t) end end",
        "function run() local s = ('a'):rep(600) while true do s:find('.-.-.-.-b') end end",
        "function run() local t = {} for i = 1, 2^20 do t[i] = i end "
        "while true do table.insert(t, 1, 0) table.remove(t, 1) end end",
    };
    CBenchState script(loops[state.range(0)]);
    CScriptBudget::Instance().SetLimits(uint64_t(1) << 62, 1000);
    for (auto _ : state)
        script.Call("run", 0);
    CScriptBudget::Instance().SetLimits(CScriptBudget::kDefaultInstructions, CScriptBudget::kDefaultMilliseconds);
}
BENCHMARK(BM_TimeBudgetStopsLongLibraryCalls)
    ->DenseRange(0, 3)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
} // namespace
