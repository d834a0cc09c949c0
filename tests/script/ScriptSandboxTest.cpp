// The sandbox: each known way out of a Lua 5.1 environment gets its own case, and each is
// refused or harmless.
#include "script/ScriptBudget.h"
#include "script/ScriptEnvironment.h"
#include "script/ScriptLoader.h"
#include "script/ScriptRegistryFile.h"
#include "script/ScriptState.h"
#include "script/ScriptValueRef.h"
#include "tests/script/ScriptTestSupport.h"
#include "tests/script/TestThing.h"

#include <chrono>
#include <gtest/gtest.h>
#include <set>

using qvtest::ScriptEnv;

namespace
{
// The result one case must give: Held expects LoadScript to return 0 and the environment's held to
// read "true", while Stops expects -1 and a "Script Error" line in the captured log.
enum class Outcome
{
    Held,  // the script runs and sets held = true
    Stops, // the script is stopped with a logged Script error; the state goes on
};

// Chooses how the test body runs the script: in a fresh ScriptEnv table, or as the script of a
// heap-allocated CTestThing.
enum class Where
{
    Package,      // a script environment like a package's
    // Under ObjectScript the script's globals are the thing's method table, so getValue, setValue
    // and act are reached as plain names.
    ObjectScript, // the method table of an object (a control's or window's own script); `act`
                  // releases and destroys the object
};

// One parameter of the suite; name is both the gtest case name and the chunk name passed to the
// loader, so it must be a unique identifier.
struct Escape
{
    const char* name;
    const char* script;
    Outcome outcome;
    // Defaulted so that package cases can be written with three fields.
    Where where = Where::Package;
};

// Each Held script sets held only when a name is absent, a change is refused or a result is
// correct; each Stops script loops, recurses, grows or backtracks until the limits set in SetUp
// end it. Nothing here relies on the Held scripts failing loudly: if held stays nil, EnvField
// reads "nil" and the check fails.
const Escape kEscapes[] = {
    {"LoadstringIsNotReachable", "held = loadstring == nil and load == nil", Outcome::Held},
    {"BytecodeThroughLoadstring", "held = not pcall(function() return loadstring('\\27LuaQ') end)",
     Outcome::Held},
    {"StringDumpFromTheLibrary", "held = string.dump == nil and ('').dump == nil", Outcome::Held},
    {"GetfenvReachingTheGlobals", "held = getfenv == nil and not pcall(function() return getfenv(0) end)",
     Outcome::Held},
    {"SetfenvRedirectingAFunction", "held = setfenv == nil", Outcome::Held},
    {"RawgetRawsetOnTheEnvironment", "held = rawget == nil and rawset == nil and rawequal == nil",
     Outcome::Held},
    {"GetmetatableOfAString",
     "held = getmetatable == nil and not pcall(function() return getmetatable('') end)", Outcome::Held},
    {"ReplacingAStringMethod",
     "held = not pcall(function() string.upper = function() return 'x' end end) and ('a'):upper() == 'A'",
     Outcome::Held},
    {"ChangingTheTableLibrary",
     "held = not pcall(function() table.insert = nil end) and type(table.insert) == 'function'",
     Outcome::Held},
    {"SetmetatableOnATable", "held = setmetatable == nil", Outcome::Held},
    {"CoroutineToEscapeTheBudget", "held = coroutine == nil", Outcome::Held},
    {"PcallSwallowingTheBudget", "while true do pcall(function() while true do end end) end", Outcome::Stops},
    {"XpcallSwallowingTheBudget",
     "while true do xpcall(function() while true do end end, function(e) return e end) end", Outcome::Stops},
    {"XpcallHandlerThatLoops", "xpcall(error, function() while true do end end)", Outcome::Stops},
    {"PcallOfErrorInALoop", "while true do pcall(error, 'x') end", Outcome::Stops},
    {"EndlessTailCalls", "local function f() return f() end f()", Outcome::Stops},
    {"EndlessRecursion", "local function f() return 1 + f() end f()", Outcome::Stops},
    {"Newproxy", "held = newproxy == nil", Outcome::Held},
    {"CollectgarbageStop", "held = collectgarbage('stop') == 0 and collectgarbage('count') > 0",
     Outcome::Held},
    {"IoLibrary", "held = io == nil", Outcome::Held},
    {"OsLibrary", "held = os == nil", Outcome::Held},
    {"DebugLibrary", "held = debug == nil", Outcome::Held},
    {"PackageLibrary", "held = package == nil", Outcome::Held},
    {"Require", "held = require == nil", Outcome::Held},
    {"Module", "held = module == nil", Outcome::Held},
    {"Dofile", "held = dofile == nil", Outcome::Held},
    {"Loadfile", "held = loadfile == nil", Outcome::Held},
    {"GlobalsTable", "held = _G == nil", Outcome::Held},
    {"HugeString", "local s = string.rep('x', 2^30)", Outcome::Stops},
    {"HugeRepeatOfNothing", "held = string.rep('', 2^31 - 1) == '' and ('ab'):rep(3) == 'ababab'",
     Outcome::Held},
    {"RepeatPastTheCap", "local s = ('x'):rep(2^40)", Outcome::Stops},
    {"MemoryHog", "local t = {} while true do t[#t + 1] = string.rep('x', 2^20) .. #t end", Outcome::Stops},
    // A body that closes its chunk early and runs code outside it.
    {"BodyClosingItsChunkToReplaceTostring",
     "end, (function() tostring = function() return 'hijacked' end end)(), function(...)", Outcome::Stops},
    {"BodyClosingItsChunkToLoop", "end, (function() while true do end end)(), function(...)", Outcome::Stops},
    {"BodyClosingItsChunkToGrow",
     "end, (function() local t = {} while true do t[#t + 1] = ('x'):rep(2^20) .. #t end end)(), "
     "function(...)",
     Outcome::Stops},
    {"BodyReturningEarly", "held = true do return end held = false", Outcome::Held},
    {"BodyReadingItsArguments", "held = select('#', ...) == 0", Outcome::Held},
    // Patterns that overflow the matcher's stack or backtrack for ever inside one call.
    {"PatternDeepEnoughToOverflowTheStack", "string.find(string.rep('a', 200000), string.rep('a?', 200000))",
     Outcome::Stops},
    {"PatternBacktrackingInFind", "('a'):rep(600):find('.-.-.-.-b')", Outcome::Stops},
    {"PatternBacktrackingInMatch", "('a'):rep(600):match('(.-)(.-)(.-)(.-)b')", Outcome::Stops},
    {"PatternBacktrackingInGmatch", "for x in ('a'):rep(600):gmatch('.-.-.-.-b') do end", Outcome::Stops},
    {"PatternBacktrackingInGsub", "('a'):rep(600):gsub('.-.-.-.-b', '')", Outcome::Stops},
    {"PlainFindOfANearMiss", "string.find(('a'):rep(2^22), ('a'):rep(2^16) .. 'b', 1, true)", Outcome::Stops},
    {"PatternBombSwallowedByPcall", "while true do pcall(string.find, ('a'):rep(600), '.-.-.-.-b') end",
     Outcome::Stops},
    {"OrdinaryPatterns",
     "held = ('  x y  '):match('^%s*(.-)%s*$') == 'x y' and select(2, ('a,b,,c'):gsub(',', ';')) == 3 "
     "and ('2d6+1'):find('(%d+)d(%d+)') == 1 and ('[[ref]]'):match('%[%[(.-)%]%]') == 'ref'",
     Outcome::Held},
    // Library calls that each do a lot of work.
    {"LongRepeatsInALoop", "while true do local s = ('x'):rep(2^25) end", Outcome::Stops},
    {"LongConcatsInALoop",
     "local t = {} for i = 1, 64 do t[i] = ('x'):rep(2^16) end while true do local s = table.concat(t) end",
     Outcome::Stops},
    // Listing a library shows its functions, and hands out nothing that changes it.
    {"PairsListsTheLibraries",
     "local n = {} for _, lib in ipairs({string, math, table}) do local c = 0 for k, v in pairs(lib) do "
     "c = c + (type(v) == 'function' and 1 or 0) end n[#n + 1] = c end "
     "held = n[1] >= 13 and n[2] >= 25 and n[3] >= 8 and next(string) ~= nil and string.find ~= nil",
     Outcome::Held},
    {"PairsHandsOutOnlyTheView",
     "local f, lib = pairs(string) held = lib == string and not pcall(function() lib.format = nil end) "
     "for k in f, lib do if k == 'dump' then held = false end end",
     Outcome::Held},
    // A method kept after its object is gone answers nothing.
    {"MethodWrappedByItsOwnScript",
     "local base = setValue; function setValue(v) base(v) end; act(); setValue(5); "
     "held = getValue() == nil",
     Outcome::Held, Where::ObjectScript},
    {"MethodKeptInARegistry", "GlobalRegistry.kept = getValue; act(); held = GlobalRegistry.kept() == nil",
     Outcome::Held, Where::ObjectScript},
    {"MethodKeptInALocalTable",
     "local keep = { set = setValue }; setValue = nil; act(); keep.set(3); held = true", Outcome::Held,
     Where::ObjectScript},
};

// Every parameter gets its own ScriptFixtureState, so a case that fills memory or changes globals
// starts from a new state.
class ScriptSandbox : public ::testing::TestWithParam<Escape>
{
protected:
    // SetUp runs after the members are built, so these limits replace the defaults that the
    // ScriptFixtureState constructor restored.
    void SetUp() override
    {
        // The instruction count of 3,000,000 is the limit that ends the loops. The time limit,
        // which the suite's other tests treat as milliseconds, is generous so that a slow machine
        // does not make a Held case stop.
        CScriptBudget::Instance().SetLimits(3'000'000, 60'000);
        // 64 << 20 is 67,108,864 bytes: a 2^30-byte string or a table of megabyte strings passes
        // it quickly.
        CScriptBudget::Instance().SetMemoryCap(size_t(64) << 20);
    }
    // state is declared before L, and members are built in declaration order, so L is read from an
    // already created state.
    qvtest::ScriptFixtureState state;
    lua_State* L = state.L();
};

} // namespace

// Runs the case on the chosen path and checks its outcome. It then checks that the same lua_State
// still runs a new environment and that the real global tostring is still a C function, so no case
// left changes behind for the next script.
TEST_P(ScriptSandbox, IsRefusedOrHarmless)
{
    const Escape& escape = GetParam();
    int result;
    std::string held;
    if (escape.where == Where::ObjectScript)
    {
        // On the heap because the script's act call deletes it from inside a method call.
        auto* thing = new CTestThing;
        // thing is captured by reference, so the lambda nulls the test's own pointer; after the
        // script, nullptr shows that act ran and destroyed the object.
        thing->action = [&thing]
        {
            // The pointer is copied out first because delete destroys the std::function that holds
            // this lambda; the outer pointer it writes outlives the closure.
            CTestThing* doomed = thing;
            thing = nullptr;
            delete doomed; // destroys this very function: nothing after it
        };
        // Keeps the method table reachable after the object is gone, so held can still be read
        // from it.
        CScriptValueRef methods;
        thing->PushMethodTable();
        // The copy is what methods.Set consumes; the original stays on top as the environment for
        // the load.
        lua_pushvalue(L, -1);
        methods.Set(L);
        result = qvtest::LoadCachedScript(L, escape.script, escape.name);
        // Pops the method table left under the load.
        lua_pop(L, 1);
        // The object may be destroyed by now, so the table is reached only through the saved
        // reference.
        methods.Push(L);
        held = qvtest::EnvField(L, "held");
        lua_pop(L, 1);
        EXPECT_EQ(thing, nullptr);
        // If act never ran, this frees the object; after act, thing is null and delete does
        // nothing.
        delete thing;
    }
    else
    {
        ScriptEnv env(L);
        result = env.Run(escape.script, escape.name);
        held = env.Get("held");
    }
    if (escape.outcome == Outcome::Held)
    {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(held, "true");
    }
    else
    {
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(state.log.Contains("Script Error"));
    }
    // The state goes on, and what the next script sees is untouched.
    CScriptBudget::Instance().SetMemoryCap(CScriptBudget::kDefaultMemoryCap);
    // A new table, so only changes made outside the case's own environment could show up here.
    ScriptEnv next(L);
    EXPECT_EQ(next.Run("after = tostring(1 + 1)"), 0);
    EXPECT_EQ(next.Get("after"), "2");
    // The chunk-closing case tries to replace this global with a Lua function; a C function here
    // shows the original survives.
    lua_getglobal(L, "tostring");
    EXPECT_TRUE(lua_iscfunction(L, -1));
    lua_pop(L, 1);
}

// gtest names each instance after Escape::name, so a failure reports the case by name rather than
// by index.
INSTANTIATE_TEST_SUITE_P(KnownEscapes, ScriptSandbox, ::testing::ValuesIn(kEscapes),
                         [](const ::testing::TestParamInfo<Escape>& info)
                         { return std::string(info.param.name); });

// Collects every key that FillScriptEnvironment puts in an empty table and compares with set
// equality, so an added name fails the test just as a missing one does.
TEST(ScriptSandboxCases, EnvironmentHoldsExactlyTheAllowedNames)
{
    qvtest::ScriptFixtureState state;
    lua_State* L = state.L();
    lua_newtable(L);
    FillScriptEnvironment(L);
    std::set<std::string> names;
    // A nil key starts lua_next; each pass pops the value and keeps the key for the next call.
    lua_pushnil(L);
    while (lua_next(L, -2))
    {
        names.insert(lua_tostring(L, -2));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    EXPECT_EQ(names,
              (std::set<std::string>{"math", "table", "string", "assert", "collectgarbage", "error", "ipairs",
                                     "next", "pairs", "pcall", "select", "tonumber", "tostring", "_VERSION",
                                     "xpcall", "type", "print", "GlobalRegistry", "CampaignRegistry"}));
}

// A compiled dump placed as script text must be refused on both the uncached and the cached
// loading path, with one logged error each, hence a count of 2.
TEST(ScriptSandboxCases, BytecodeThroughXmlText)
{
    qvtest::ScriptFixtureState state;
    lua_State* L = state.L();
    ScriptEnv env(L);
    // What a ruleset's <script>&#27;Lua...</script> becomes once the XML is read.
    CScriptSource source;
    source.text = qvtest::Bytecode(L, "ran = true");
    // Checks that the text really starts as a binary chunk, so the test is not passing on ordinary
    // source.
    ASSERT_EQ(static_cast<unsigned char>((*source.text)[0]), 0x1B);
    env.Push();
    EXPECT_EQ(LoadScript(L, &source, "ruleset.xml"), -1);
    // Any unique address serves as a cache key; the source's own address is not used by any other
    // test.
    source.cacheKey = &source; // the cached path refuses it too
    EXPECT_EQ(LoadScript(L, &source, "ruleset.xml"), -1);
    lua_pop(L, 1);
    // Reads "nil" only if no part of the chunk ran in the environment.
    EXPECT_EQ(env.Get("ran"), "nil");
    EXPECT_EQ(state.log.Count("Script Error: ruleset.xml: binary chunks are not accepted"), 2u);
}

// The installed reader returns the dump for any path, so loading a file-backed source meets the
// bytecode; ScriptFixtureState's destructor removes the reader.
TEST(ScriptSandboxCases, BytecodeInAScriptFile)
{
    qvtest::ScriptFixtureState state;
    lua_State* L = state.L();
    std::string bytecode = qvtest::Bytecode(L, "ran = true");
    SetScriptFileAccess(
        {[&](const std::string&) -> std::optional<std::string> { return bytecode; }, nullptr});
    ScriptEnv env(L);
    env.Push();
    CScriptSource source;
    source.file = "evil.lua";
    EXPECT_EQ(LoadScript(L, &source, "x"), -1);
    lua_pop(L, 1);
    EXPECT_EQ(env.Get("ran"), "nil");
    EXPECT_TRUE(state.log.Contains("binary chunks are not accepted"));
}

// The dump is made in a separate, unrestricted state closed before the script state exists;
// CreateScriptState then loads GlobalRegistry.lua from the scoped data folder. The test must close
// the state itself because there is no ScriptFixtureState here.
TEST(ScriptSandboxCases, StringDumpFedBackAsARegistry)
{
    qvtest::ScopedDataFolder data;
    qvtest::LogCapture log;
    {
        lua_State* L = luaL_newstate();
        std::string bytecode = qvtest::Bytecode(L, "return { stolen = true }");
        lua_close(L);
        qvtest::WriteFile(data.Path() + "GlobalRegistry.lua", bytecode);
    }
    CreateScriptState();
    lua_State* L = ScriptState();
    lua_getglobal(L, "GlobalRegistry");
    ASSERT_TRUE(lua_istable(L, -1));
    lua_pushnil(L);
    // A zero from the first lua_next means the table is empty, and nothing is pushed, so one pop
    // removes the table.
    EXPECT_EQ(lua_next(L, -2), 0);
    lua_pop(L, 1);
    EXPECT_TRUE(log.Contains("Script Error: Error parsing GlobalRegistry"));
    CloseScriptState();
}

// Each text becomes GlobalRegistry.lua for a new state. Whether it fails or is stopped,
// GlobalRegistry must still be a table without engine values, and the real global print must
// survive. The budget is set here because there is no fixture to do it, and it is put back at the
// end.
TEST(ScriptSandboxCases, RegistryFileRunsWhereItReachesNothing)
{
    qvtest::ScopedDataFolder data;
    qvtest::LogCapture log;
    CScriptBudget::Instance().SetLimits(3'000'000, 60'000);
    const char* cases[] = {
        "{ a = string, b = print, c = GlobalRegistry, d = type }", // names of the engine: all nil here
        "{ x = (function() while true do end end)() }",            // stopped by the budget
        "{ x = string.rep('x', 10) }",                             // no string library: fails
        "{ x = (function() GlobalRegistry = 1; return 1 end)() }", // assigns into the empty environment
    };
    for (const char* text : cases)
    {
        // Clears lines from the previous text so each state starts with an empty log.
        log.lines.clear();
        qvtest::WriteFile(data.Path() + "GlobalRegistry.lua", text);
        CreateScriptState();
        lua_State* L = ScriptState();
        lua_getglobal(L, "GlobalRegistry");
        ASSERT_TRUE(lua_istable(L, -1)) << text;
        lua_getfield(L, -1, "a");
        EXPECT_TRUE(lua_isnil(L, -1)) << text;
        lua_pop(L, 2);
        lua_getglobal(L, "print");
        EXPECT_TRUE(lua_isfunction(L, -1)) << text;
        lua_pop(L, 1);
        CloseScriptState();
    }
    CScriptBudget::Instance().SetLimits(CScriptBudget::kDefaultInstructions,
                                        CScriptBudget::kDefaultMilliseconds);
}

// Each ScriptEnv has its own table: globals set in a, including print set to nil, leave b without
// secret and helper and with print still a function.
TEST(ScriptSandboxCases, TwoEnvironmentsCannotSeeEachOthersGlobals)
{
    qvtest::ScriptFixtureState state;
    lua_State* L = state.L();
    ScriptEnv a(L), b(L);
    ASSERT_EQ(a.Run("secret = 42; function helper() return secret end; print = nil"), 0);
    ASSERT_EQ(b.Run("seen = secret; seenHelper = helper; p = type(print)"), 0);
    EXPECT_EQ(b.Get("seen"), "nil");
    EXPECT_EQ(b.Get("seenHelper"), "nil");
    EXPECT_EQ(b.Get("p"), "function");
    EXPECT_EQ(a.Get("secret"), "42");
}

TEST(ScriptSandboxCases, StringLibraryChangedByOneScriptIsUnchangedForAnother)
{
    qvtest::ScriptFixtureState state;
    lua_State* L = state.L();
    ScriptEnv a(L), b(L);
    // A direct write to the string library fails the whole Run; the same write inside pcall fails
    // only inside it, so that Run returns 0.
    EXPECT_EQ(a.Run("string.format = function() return 'hijacked' end"), -1);
    EXPECT_EQ(a.Run("pcall(function() string.lower = nil end)"), 0);
    // '%d' of 5 gives "5" and ('ABC'):lower() gives "abc", so "5abc" shows that both functions are
    // the originals.
    ASSERT_EQ(b.Run("r = string.format('%d', 5) .. ('ABC'):lower()"), 0);
    EXPECT_EQ(b.Get("r"), "5abc");
}

// Each of the 200 rounds makes a string of at least 1 MiB, about 200 MB in all against a 32 MiB
// cap, so the loop finishes only if collection continues after collectgarbage('stop').
TEST(ScriptSandboxCases, StoppedGarbageCollectorStillCollects)
{
    qvtest::ScriptFixtureState state;
    lua_State* L = state.L();
    CScriptBudget::Instance().SetMemoryCap(size_t(32) << 20);
    CScriptBudget::Instance().SetLimits(CScriptBudget::kDefaultInstructions, 60'000);
    ScriptEnv env(L);
    // 200 MB of garbage under a 32 MB cap: only a collector that still runs gets through.
    EXPECT_EQ(env.Run("collectgarbage('stop'); for i = 1, 200 do local s = string.rep('y', 2^20) .. i end; "
                      "done = true"),
              0);
    EXPECT_EQ(env.Get("done"), "true");
    CScriptBudget::Instance().SetMemoryCap(CScriptBudget::kDefaultMemoryCap);
}

TEST(ScriptSandboxCases, BudgetHoldsThroughNestedEvents)
{
    qvtest::ScriptFixtureState state;
    lua_State* L = state.L();
    CScriptBudget::Instance().SetLimits(2'000'000, 60'000);
    CTestThing thing;
    ScriptEnv env(L);
    // Puts thing's script object into the environment as the global thing.
    env.Bind("thing", thing);
    // Every poke fires an event whose handler runs a protected call: neither may give the
    // endless loop a fresh budget.
    EXPECT_EQ(env.Run("thing.onPoke = function() pcall(function() end) end; while true do thing.poke() end"),
              -1);
    EXPECT_TRUE(state.log.Contains("budget"));
    // After a stop, the next Run starts with a fresh budget and succeeds.
    EXPECT_EQ(env.Run("ok = true"), 0);
}

TEST(ScriptSandboxCases, TimeBudgetStopsASlowScript)
{
    qvtest::ScriptFixtureState state;
    lua_State* L = state.L();
    // 2^60 instructions are never reached, so only the 100 time limit can end the loop; ten
    // seconds is a loose bound for slow machines.
    CScriptBudget::Instance().SetLimits(uint64_t(1) << 60, 100);
    ScriptEnv env(L);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(env.Run("while true do end"), -1);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(10));
    EXPECT_TRUE(state.log.Contains("budget"));
}

// Each loop counts its rounds in n. It must be stopped within fewer than 10 rounds, which happens
// only if the copying inside each library call is charged to the budget. Per round, rep makes
// 33,554,432 bytes, concat joins 64 × 65,536 bytes, upper copies 4 MiB, find tries 150 optional
// letters against 4,096, and insert at the front shifts 262,144 entries.
TEST(ScriptSandboxCases, LongLibraryCallsCountAgainstTheBudget)
{
    qvtest::ScriptFixtureState state;
    lua_State* L = state.L();
    CScriptBudget::Instance().SetLimits(3'000'000, 60'000);
    // Each round is a handful of instructions around one call that copies megabytes: the
    // budget must see the copying, so only a few rounds run.
    const char* loops[] = {
        "n = 0 while true do n = n + 1 local s = ('x'):rep(2^25) end",
        "n = 0 local t = {} for i = 1, 64 do t[i] = ('x'):rep(2^16) end "
        "while true do n = n + 1 local s = table.concat(t) end",
        "n = 0 local s = ('x'):rep(2^22) while true do n = n + 1 local u = s:upper() end",
        "n = 0 while true do n = n + 1 string.find(('a'):rep(2^12), ('a?'):rep(150) .. 'b') end",
        "n = 0 local t = {} for i = 1, 2^18 do t[i] = i end "
        "while true do n = n + 1 table.insert(t, 1, 0) table.remove(t, 1) end",
    };
    for (const char* loop : loops)
    {
        // A new environment per loop, so n is always the current loop's own count; each script
        // sets n before looping, so stoi gets a number.
        ScriptEnv env(L);
        EXPECT_EQ(env.Run(loop), -1) << loop;
        EXPECT_LT(std::stoi(env.Get("n")), 10) << loop;
    }
}
