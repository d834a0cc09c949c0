// Script objects, handlers keyed by environment, firing, release and script loading.
#include "script/ScriptBudget.h"
#include "script/ScriptEnvironment.h"
#include "script/ScriptEvents.h"
#include "script/ScriptLoader.h"
#include "script/ScriptObject.h"
#include "script/ScriptState.h"
#include "tests/script/ScriptTestSupport.h"
#include "tests/script/TestThing.h"

#include <gtest/gtest.h>
#include <memory>

using qvtest::ScriptEnv;

namespace
{
// Each test gets a fresh script state from the fixture.
class ScriptBridge : public ::testing::Test
{
protected:
    qvtest::ScriptFixtureState state;
    // Initialised from state, which is declared above it and so constructed first; swapping the
    // two members would read a state not yet built.
    lua_State* L = state.L();

    // Fires the named event with the object itself as the only argument; the tests read the result
    // as 1 when some handler returned true and 0 otherwise.
    int Fire(CScriptBase& object, const char* name) { return object.FireScriptEvent(name, {&object}); }
};
} // namespace

TEST_F(ScriptBridge, OneUserdataPerObjectAndTypeNames)
{
    CTestThing thing;
    // Pushing twice must give the very same userdata, so each object has one identity in script.
    thing.PushScriptObject();
    thing.PushScriptObject();
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    EXPECT_STREQ(GetScriptUserdataTypeName(L, -1), "testthing");
    EXPECT_EQ(GetScriptUserdataObject(L, -1), &thing);
    lua_pop(L, 2);

    ScriptEnv env(L);
    env.Bind("thing", thing);
    // In script, type gives the object's kind name for a script object, nil with no argument and,
    // as the test expects, "number" when a number is passed second; methods are readable as
    // fields, self gives the object back and print is a method.
    ASSERT_EQ(
        env.Run("a = type(thing); b = type(); c = type(thing, 1); thing.setValue(7); d = thing.getValue()"
                "; e = thing.self == thing; f = type(thing.print)"),
        0);
    EXPECT_EQ(env.Get("a"), "testthing");
    EXPECT_EQ(env.Get("b"), "nil");
    EXPECT_EQ(env.Get("c"), "number");
    EXPECT_EQ(env.Get("d"), "7");
    EXPECT_EQ(env.Get("e"), "true");
    EXPECT_EQ(env.Get("f"), "function");
}

// Handlers are kept per script environment, so two environments hold separate onPoke handlers on
// the same object, and setting one again replaces only that environment's handler.
TEST_F(ScriptBridge, HandlersOfTwoScriptsCoexistAndEachReplacesOnlyItsOwn)
{
    CTestThing thing;
    ScriptEnv one(L), two(L);
    one.Bind("thing", thing);
    two.Bind("thing", thing);
    ASSERT_EQ(one.Run("n = 0; thing.onPoke = function(t) n = n + 1 end"), 0);
    ASSERT_EQ(two.Run("n = 0; thing.onPoke = function(t) n = n + 10 end"), 0);
    EXPECT_EQ(Fire(thing, "onPoke"), 0);
    EXPECT_EQ(one.Get("n"), "1");
    EXPECT_EQ(two.Get("n"), "10");
    ASSERT_EQ(one.Run("thing.onPoke = function(t) n = n + 100; return t == thing end"), 0);
    // one's new handler returns true since t == thing, so the fire gives 1; one's n goes from 1 to
    // 101 and two's n from 10 to 20.
    EXPECT_EQ(Fire(thing, "onPoke"), 1);
    EXPECT_EQ(one.Get("n"), "101");
    EXPECT_EQ(two.Get("n"), "20");
}

TEST_F(ScriptBridge, AssignmentErrors)
{
    CTestThing thing;
    ScriptEnv env(L);
    env.Bind("thing", thing);
    // A rejected write makes the run return -1 and logs a message: a nil handler, a name that is
    // no handler of the kind, and a non-string key.
    EXPECT_EQ(env.Run("thing.onPoke = nil"), -1);
    EXPECT_TRUE(state.log.Contains("attempting to set a nil value as a handler function"));
    EXPECT_EQ(env.Run("thing.onNothing = function() end"), -1);
    EXPECT_TRUE(state.log.Contains("attempt to set a value for an invalid handler 'onNothing'"));
    EXPECT_EQ(env.Run("thing[5] = function() end"), -1);
    EXPECT_TRUE(state.log.Contains("invalid handler '5'"));
    // Not a script function: nothing is stored, nothing fails when firing.
    EXPECT_EQ(env.Run("thing.onPoke = print; thing.onPoke = 5"), 0);
    EXPECT_EQ(Fire(thing, "onPoke"), 0);
    EXPECT_FALSE(state.log.Contains("attempt to call"));
}

// A handler that raises an error is logged and does not stop the others; the result is 1 because b
// returned true, while c's nil counts for nothing.
TEST_F(ScriptBridge, FailingHandlerIsLoggedAndTheOthersRun)
{
    CTestThing thing;
    ScriptEnv a(L), b(L), c(L);
    for (ScriptEnv* env : {&a, &b, &c})
        env->Bind("thing", thing);
    ASSERT_EQ(a.Run("thing.onPoke = function() error('handler broke') end"), 0);
    ASSERT_EQ(b.Run("ran = false; thing.onPoke = function() ran = true; return true end"), 0);
    ASSERT_EQ(c.Run("ran = false; thing.onPoke = function() ran = true; return nil end"), 0);
    EXPECT_EQ(Fire(thing, "onPoke"), 1);
    EXPECT_TRUE(state.log.Contains("handler broke"));
    EXPECT_EQ(b.Get("ran"), "true");
    EXPECT_EQ(c.Get("ran"), "true");

    CTestThing other;
    c.Bind("other", other);
    ASSERT_EQ(c.Run("other.onPoke = function() return false end"), 0);
    // A handler that returns false gives 0, the same as no handler.
    EXPECT_EQ(Fire(other, "onPoke"), 0);
}

// Destroying the C++ object releases its script object: the userdata stays and keeps its kind
// name, but method calls, even through a method fetched before the release, give nil, and setting
// a handler on it is accepted without error.
TEST_F(ScriptBridge, ReleasedObjectAnswersNothingAndNeverCrashes)
{
    auto thing = std::make_unique<CTestThing>();
    thing->value = 3;
    ScriptEnv env(L);
    env.Bind("thing", *thing);
    ASSERT_EQ(env.Run("get = thing.getValue; before = get()"), 0);
    EXPECT_EQ(env.Get("before"), "3");
    thing.reset(); // the destructor releases
    ASSERT_EQ(
        env.Run("after = thing.getValue(); kept = get(); t = type(thing); thing.onPoke = function() end"), 0);
    EXPECT_EQ(env.Get("after"), "nil");
    EXPECT_EQ(env.Get("kept"), "nil");
    EXPECT_EQ(env.Get("t"), "testthing");
    // Push puts the environment table on the stack; the thing field's userdata now points at no
    // object, and the two pops remove the field and the table.
    env.Push();
    lua_getfield(L, -1, "thing");
    EXPECT_EQ(GetScriptUserdataObject(L, -1), nullptr);
    lua_pop(L, 2);
}

// Releasing a script object also removes the handlers its scripts set on other objects, from the
// nested base script as well; handlers from other environments stay.
TEST_F(ScriptBridge, ReleaseDropsHandlersTheObjectsScriptsSetElsewhere)
{
    CTestThing node, window;
    ScriptEnv other(L);
    other.Bind("node", node);
    ASSERT_EQ(other.Run("count = 0; node.onUpdate = function() count = count + 1 end"), 0);

    // The window's script runs in its method table, with a nested base script; both levels set
    // a handler on the node.
    window.PushMethodTable();
    node.PushScriptObject();
    lua_setfield(L, -2, "node");
    CScriptSource source;
    source.text = "function onOpen() node.onUpdate = function() hits = (hits or 0) + 1 end end";
    source.nested = std::make_unique<CScriptSource>();
    source.nested->text = "function base() node.onPoke = function() hits = (hits or 0) + 1 end end";
    ASSERT_EQ(LoadScript(L, &source, "window"), 0);
    // super is the nested script's environment; node is set there too, since base runs in it.
    lua_getfield(L, -1, "super");
    ASSERT_TRUE(lua_istable(L, -1));
    node.PushScriptObject();
    lua_setfield(L, -2, "node");
    lua_pop(L, 1);
    // After onOpen and base run, node holds onUpdate from the outer level and onPoke from the
    // nested level, both set from the window's scripts.
    lua_getfield(L, -1, "onOpen");
    lua_call(L, 0, 0);
    lua_getfield(L, -1, "base"); // found through the nested script
    lua_call(L, 0, 0);
    lua_pop(L, 1);

    Fire(node, "onUpdate");
    Fire(node, "onPoke");
    // Only other's handler changes count; the window's handlers change hits instead.
    EXPECT_EQ(other.Get("count"), "1");
    // After the release only other's handler still runs and nothing is logged, so the window's two
    // handlers were dropped, not left to fail.
    window.ReleaseScriptObject();
    state.log.lines.clear();
    Fire(node, "onUpdate");
    Fire(node, "onPoke");
    EXPECT_EQ(other.Get("count"), "2");
    EXPECT_TRUE(state.log.lines.empty()) << state.log.lines.front();
}

TEST_F(ScriptBridge, AWriteToAReleasedObjectIsIgnoredWhileItsKindStillTakeHandlers)
{
    // Every object of a kind shares one __newindex: releasing one must not stop the others.
    auto gone = std::make_unique<CTestThing>();
    CTestThing kept;
    ScriptEnv env(L);
    env.Bind("gone", *gone).Bind("kept", kept);
    // old keeps gone's userdata after gone is destroyed.
    ASSERT_EQ(env.Run("old = gone; hits = 0"), 0);
    gone.reset();
    state.log.lines.clear();
    // Writes to the released userdata, both a handler and a plain field, are ignored without
    // error, and reading the field gives nil.
    EXPECT_EQ(env.Run("old.onPoke = function() hits = hits + 100 end; old.extra = 1; x = old.extra"), 0);
    EXPECT_EQ(env.Get("x"), "nil");
    EXPECT_EQ(env.Run("kept.onPoke = function() hits = hits + 1 end"), 0);
    // kept's handler fires once, so hits is 1; the 100 from old's handler never arrives.
    EXPECT_EQ(Fire(kept, "onPoke"), 0);
    EXPECT_EQ(env.Get("hits"), "1");
    EXPECT_TRUE(state.log.lines.empty()) << state.log.lines.front();
    // A write that is no handler is still refused on a live object.
    EXPECT_EQ(env.Run("kept[true] = print"), -1);
    EXPECT_TRUE(state.log.Contains("attempt to set a value for an invalid handler 'boolean'"));
}

TEST_F(ScriptBridge, HandlerThatClosesAnotherScriptsOwnerStopsThatHandler)
{
    // Two windows each set a handler on the node that closes the other window. Whichever runs
    // first, the closed window's handler must not run afterwards: exactly one runs.
    CTestThing node;
    // The windows live on the heap so a closer can destroy one in the middle of a fire; closer i
    // resets window 1 - i.
    std::unique_ptr<CTestThing> windows[2] = {std::make_unique<CTestThing>(), std::make_unique<CTestThing>()};
    CTestThing closers[2];
    for (int i = 0; i < 2; ++i)
        closers[i].action = [&windows, i] { windows[1 - i].reset(); };
    for (int i = 0; i < 2; ++i)
    {
        windows[i]->PushMethodTable();
        node.PushScriptObject();
        lua_setfield(L, -2, "node");
        closers[i].PushScriptObject();
        lua_setfield(L, -2, "closer");
        CScriptSource source;
        // Each window's script sets onPoke on node from its own environment; each handler raises
        // node's value and closes the other window.
        source.text = "node.onPoke = function() node.setValue(node.getValue() + 1); closer.act() end";
        ASSERT_EQ(LoadScript(L, &source, "window"), 0);
        lua_pop(L, 1);
    }
    Fire(node, "onPoke");
    EXPECT_EQ(node.value, 1);
    // After the first fire exactly one window is left: whichever handler runs first destroys the
    // other window and with it that window's handler.
    EXPECT_NE(bool(windows[0]), bool(windows[1]));
    // The second fire runs only the surviving window's handler, bringing value to 2.
    Fire(node, "onPoke");
    EXPECT_EQ(node.value, 2);
}

// a's handler destroys the object through act and then reads it, getting nil; b's handler may run
// before or after the release, so it sees 0 or nil.
TEST_F(ScriptBridge, ObjectDestroyedInsideItsOwnEvent)
{
    auto thing = std::make_unique<CTestThing>();
    CTestThing* raw = thing.get();
    raw->action = [&] { thing.reset(); };
    ScriptEnv a(L), b(L);
    a.Bind("thing", *raw);
    b.Bind("thing", *raw);
    ASSERT_EQ(a.Run("thing.onPoke = function(t) t.act(); after = t.getValue() end"), 0);
    ASSERT_EQ(b.Run("thing.onPoke = function(t) seen = t.getValue() end"), 0);
    // Fired from script through poke rather than through Fire.
    ASSERT_EQ(a.Run("thing.poke()"), 0);
    EXPECT_FALSE(thing);
    EXPECT_EQ(a.Get("after"), "nil");
    std::string seen = b.Get("seen"); // 0 when it ran first, nil after the release
    EXPECT_TRUE(seen == "0" || seen == "nil") << seen;
}

// The first handler sets its own handler 50 times while firing, among 21 handlers from different
// environments; two fires must log no error.
TEST_F(ScriptBridge, SettingHandlersWhileFiring)
{
    CTestThing thing;
    std::vector<std::unique_ptr<ScriptEnv>> envs;
    envs.push_back(std::make_unique<ScriptEnv>(L));
    envs[0]->Bind("thing", thing);
    ASSERT_EQ(
        envs[0]->Run("thing.onPoke = function() for i = 1, 50 do thing.onPoke = function() end end end"), 0);
    for (int i = 0; i < 20; ++i)
    {
        envs.push_back(std::make_unique<ScriptEnv>(L));
        envs.back()->Bind("thing", thing);
        ASSERT_EQ(envs.back()->Run("thing.onPoke = function() end"), 0);
    }
    Fire(thing, "onPoke");
    Fire(thing, "onPoke");
    EXPECT_FALSE(state.log.Contains("Error"));
}

// valueOf accepts only a live script object of its own kind; another kind, a table, a string, no
// argument or a function are all rejected with the same message.
TEST_F(ScriptBridge, ObjectArgumentsAreCheckedByIdentityAndType)
{
    CTestThing a, b("otherthing");
    a.value = 4;
    ScriptEnv env(L);
    env.Bind("a", a).Bind("b", b);
    ASSERT_EQ(env.Run("v = a.valueOf(a)"), 0);
    EXPECT_EQ(env.Get("v"), "4");
    for (const char* bad :
         {"a.valueOf(b)", "a.valueOf({})", "a.valueOf('qvo1')", "a.valueOf()", "a.valueOf(print)"})
    {
        state.log.lines.clear();
        EXPECT_EQ(env.Run(bad), -1) << bad;
        EXPECT_TRUE(state.log.Contains("Invalid parameter(s) to valueOf")) << bad;
    }
    // A userdata with the same bytes that the bridge did not make is not a script object.
    char* fake = static_cast<char*>(lua_newuserdata(L, 64));
    std::memcpy(fake, "qvo1", 4);
    std::memset(fake + 4, 0, 60);
    EXPECT_FALSE(IsScriptObject(L, -1));
    EXPECT_EQ(GetScriptUserdataTypeName(L, -1), nullptr);
    lua_pop(L, 1);
}

TEST_F(ScriptBridge, RunawayHandlerIsStoppedAndTheOthersRun)
{
    // With these limits the endless loop runs out of budget; the stop is logged with "Script
    // Error" and "budget", and the other handler still runs, so the result is 1.
    CScriptBudget::Instance().SetLimits(2'000'000, 60'000);
    CTestThing thing;
    ScriptEnv a(L), b(L);
    a.Bind("thing", thing);
    b.Bind("thing", thing);
    ASSERT_EQ(a.Run("thing.onPoke = function() while true do end end"), 0);
    ASSERT_EQ(b.Run("thing.onPoke = function() ran = true; return true end"), 0);
    EXPECT_EQ(Fire(thing, "onPoke"), 1);
    EXPECT_TRUE(state.log.Contains("Script Error"));
    EXPECT_TRUE(state.log.Contains("budget"));
    EXPECT_EQ(b.Get("ran"), "true");
}

TEST_F(ScriptBridge, NestedScriptIsTheBaseOfTheOuterOne)
{
    ScriptEnv env(L);
    env.Push();
    CScriptSource source;
    // outer calls inner both unqualified and as super.inner; both reach the nested script's
    // function, so the result is "in+in".
    source.text = "function outer() return inner() .. '+' .. super.inner() end";
    source.nested = std::make_unique<CScriptSource>();
    source.nested->text = "function inner() return 'in' end";
    source.nested->nested = std::make_unique<CScriptSource>();
    source.nested->nested->text = "deepest = 1";
    ASSERT_EQ(LoadScript(L, &source, "nested"), 0);
    lua_getfield(L, -1, "super");
    // The caller fills the super table with the environment so the inner levels can see it;
    // deepest, set at the innermost level, is then found from the environment.
    FillScriptEnvironment(L); // the innermost levels see the environment when the caller fills them
    lua_pop(L, 1);
    // Runs while the environment is still on the stack; it is popped afterwards.
    ASSERT_EQ(env.Run("r = outer(); d = deepest"), 0);
    lua_pop(L, 1);
    EXPECT_EQ(env.Get("r"), "in+in");
    EXPECT_EQ(env.Get("d"), "1");
}

// Loads with the same cacheKey share one compiled chunk, yet each run gets its own environment and
// locals: a calls bump twice and gets 2, b once and gets 1, and name takes each environment's tag.
TEST_F(ScriptBridge, ChunkCacheRunsEachLoadInItsOwnEnvironment)
{
    CScriptSource source;
    int element = 0;
    source.cacheKey = &element;
    source.text = "local n = 0; function bump() n = n + 1; return n end; name = tag";
    ScriptEnv a(L), b(L);
    ASSERT_EQ(a.Run("tag = 'a'"), 0);
    ASSERT_EQ(b.Run("tag = 'b'"), 0);
    a.Push();
    ASSERT_EQ(LoadScript(L, &source, "cached"), 0);
    lua_pop(L, 1);
    b.Push();
    ASSERT_EQ(LoadScript(L, &source, "cached"), 0);
    lua_pop(L, 1);
    ASSERT_EQ(a.Run("x = bump(); x = bump()"), 0);
    ASSERT_EQ(b.Run("x = bump()"), 0);
    EXPECT_EQ(a.Get("name"), "a");
    EXPECT_EQ(b.Get("name"), "b");
    EXPECT_EQ(a.Get("x"), "2");
    EXPECT_EQ(b.Get("x"), "1");
    // Another text under the same key is compiled afresh, not taken from the cache.
    source.text = "name = 'changed'";
    // The changed text under the same key is compiled anew, as name shows.
    a.Push();
    ASSERT_EQ(LoadScript(L, &source, "cached"), 0);
    lua_pop(L, 1);
    EXPECT_EQ(a.Get("name"), "changed");
}

TEST_F(ScriptBridge, ACachedScriptLoadingItselfAgainKeepsItsOwnEnvironment)
{
    // The script's top level opens the same element elsewhere (as a window script opening a
    // second copy of its window would): the run in progress goes on in its own environment.
    CScriptSource source;
    int element = 0;
    source.cacheKey = &element;
    source.text = "first = tag; thing.act(); second = tag; function after() return tag end";
    CTestThing thing;
    ScriptEnv a(L), b(L);
    a.Bind("thing", thing);
    b.Bind("thing", thing);
    ASSERT_EQ(a.Run("tag = 'a'"), 0);
    ASSERT_EQ(b.Run("tag = 'b'"), 0);
    // Counts calls to act; only the first call loads the source again, into b, so the nested
    // load's own act does nothing and the recursion stops. a's run then goes on with a's tag,
    // giving "aa", and b's gives "bb".
    int nested = 0;
    thing.action = [&]
    {
        if (nested++ > 0)
            return;
        b.Push();
        EXPECT_EQ(LoadScript(L, &source, "cached"), 0);
        lua_pop(L, 1);
    };
    a.Push();
    ASSERT_EQ(LoadScript(L, &source, "cached"), 0);
    lua_pop(L, 1);
    ASSERT_EQ(a.Run("r = after()"), 0);
    ASSERT_EQ(b.Run("r = after()"), 0);
    EXPECT_EQ(a.Get("second") + a.Get("r"), "aa");
    EXPECT_EQ(b.Get("second") + b.Get("r"), "bb");
    // Later loads use the cached chunk again.
    nested = 1;
    ScriptEnv c(L);
    c.Bind("thing", thing);
    ASSERT_EQ(c.Run("tag = 'c'"), 0);
    c.Push();
    ASSERT_EQ(LoadScript(L, &source, "cached"), 0);
    lua_pop(L, 1);
    EXPECT_EQ(c.Get("second"), "c");
}

TEST_F(ScriptBridge, ScriptFilesComeThroughTheInstalledReader)
{
    std::vector<std::string> used;
    // The reader answers only scripts/a.lua; the second callback records each name that was read.
    SetScriptFileAccess({[](const std::string& name) -> std::optional<std::string>
                         {
                             if (name == "scripts/a.lua")
                                 return std::string("fromfile = true");
                             return std::nullopt;
                         },
                         [&](const std::string& name) { used.push_back(name); }});
    ScriptEnv env(L);
    env.Push();
    CScriptSource source;
    source.file = "scripts/a.lua";
    source.text = "fromtext = true";
    // With a file set, its content is run and the text is not, so fromtext stays nil.
    EXPECT_EQ(LoadScript(L, &source, "x"), 0);
    source.file = "scripts/missing.lua";
    // A missing file fails with -1 and a ruleset warning, and is not recorded as used.
    EXPECT_EQ(LoadScript(L, &source, "x"), -1);
    lua_pop(L, 1);
    EXPECT_EQ(env.Get("fromfile"), "true");
    EXPECT_EQ(env.Get("fromtext"), "nil");
    EXPECT_TRUE(state.log.Contains("Ruleset Warning: Could not load script file scripts/missing.lua"));
    EXPECT_EQ(used, std::vector<std::string>{"scripts/a.lua"});
}

TEST_F(ScriptBridge, NothingHappensWithoutAState)
{
    // With no state, pushing makes no script object, firing gives 0 and releasing does nothing; a
    // state is created again before the test ends.
    CloseScriptState();
    CTestThing thing;
    thing.PushScriptObject();
    EXPECT_FALSE(thing.HasScriptObject());
    EXPECT_EQ(thing.FireScriptEvent("onPoke", {&thing}), 0);
    thing.ReleaseScriptObject();
    CreateScriptState();
}

TEST_F(ScriptBridge, ObjectsOutliveAClosedState)
{
    CTestThing thing;
    thing.PushScriptObject();
    lua_pop(L, 1);
    // Closing the old state takes the object's script object with it; pushing again makes a new
    // one in the new state. L still refers to the old state, so the pop goes through
    // ScriptState().
    CreateScriptState(); // closes the old one
    EXPECT_FALSE(thing.HasScriptObject());
    thing.PushScriptObject();
    EXPECT_TRUE(thing.HasScriptObject());
    lua_pop(ScriptState(), 1);
}

TEST(ScriptMethodTable, DuplicateNamesAreFound)
{
    // A name that appears twice anywhere in the list makes the check fail.
    const CScriptMethod unique[] = {{"a", nullptr}, {"b", nullptr}};
    const CScriptMethod twice[] = {{"a", nullptr}, {"b", nullptr}, {"a", nullptr}};
    EXPECT_TRUE(ScriptMethodNamesAreUnique(unique));
    EXPECT_FALSE(ScriptMethodNamesAreUnique(twice));
}
