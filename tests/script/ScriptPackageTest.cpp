// Script packages: loading, duplicates, onInit in load order, onClose in name order, and the
// ordered shutdown that keeps what onClose changed.
#include "script/ScriptBudget.h"
#include "script/ScriptLoader.h"
#include "script/ScriptPackageRegistry.h"
#include "script/ScriptRegistryFile.h"
#include "script/ScriptState.h"
#include "tests/script/ScriptTestSupport.h"
#include "tests/script/TestThing.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <memory>

namespace
{
// Wraps the text in a new source that the caller owns; tests that need a nested source set its
// nested field to a second one made the same way.
std::unique_ptr<CScriptSource> Text(const std::string& text)
{
    auto source = std::make_unique<CScriptSource>();
    source->text = text;
    return source;
}

// The source is destroyed when Load returns, so these tests only check what LoadScriptPackage does
// during the call.
void Load(const std::string& name, const std::string& text)
{
    auto source = Text(text);
    LoadScriptPackage(name, source.get());
}

class ScriptPackages : public ::testing::Test
{
protected:
    qvtest::ScriptFixtureState state;
    lua_State* L = state.L();

    // Reads one field of the package's global table through EnvField. It answers "no package" when
    // the global is not a table, and pops what it pushed so the stack is left as it was.
    std::string Global(const char* package, const char* field)
    {
        lua_getglobal(L, package);
        std::string value = lua_istable(L, -1) ? qvtest::EnvField(L, field) : "no package";
        lua_pop(L, 1);
        return value;
    }
};
} // namespace

TEST_F(ScriptPackages, TopLevelSeesNothingOnInitSeesEverything)
{
    // A top-level print is expected to log a Script Error, while the same call inside onInit is
    // logged as a notice only once InitScriptPackages runs.
    Load("Alpha", "print('top level')");
    EXPECT_TRUE(state.log.Contains("Script Error"));
    Load("Beta",
         "function onInit() print('from onInit'); sawAlpha = type(Alpha); sawMath = type(math.floor) end");
    EXPECT_FALSE(state.log.Contains("from onInit"));
    InitScriptPackages();
    EXPECT_TRUE(state.log.Contains("Script Notice: from onInit"));
    EXPECT_EQ(Global("Beta", "sawAlpha"), "table"); // a failed script is still registered
    EXPECT_EQ(Global("Beta", "sawMath"), "function");
}

TEST_F(ScriptPackages, OnInitRunsInLoadOrderAndOnlyFromThePackageItself)
{
    // Zed is loaded before Amy, so the expected "ZA" shows onInit follows load order, not name
    // order.
    Load("Zed", "function onInit() GlobalRegistry.order = (GlobalRegistry.order or '') .. 'Z' end");
    Load("Amy", "function onInit() GlobalRegistry.order = (GlobalRegistry.order or '') .. 'A' end");
    auto nested = Text("x = 1");
    nested->nested = Text("function onInit() GlobalRegistry.order = 'nested ran' end");
    // If the nested source's onInit ran, it would have overwritten order with 'nested ran'.
    // Getting exactly "ZA" shows it did not run.
    LoadScriptPackage("Nested", nested.get());
    InitScriptPackages();
    lua_getglobal(L, "GlobalRegistry");
    EXPECT_EQ(qvtest::EnvField(L, "order"), "ZA");
    lua_pop(L, 1);
}

TEST_F(ScriptPackages, DuplicateAndReservedNamesAreIgnored)
{
    CTestThing builtIn("Input");
    // "Input" is taken by a registered object, and "string" and "print" are already globals of the
    // script environment. All three are refused with the same duplicate warning as a second
    // "Sheet".
    CScriptPackageRegistry::Instance().RegisterPackageObject(builtIn);
    Load("Sheet", "first = true");
    Load("Sheet", "second = true");
    Load("Input", "x = 1");
    Load("string", "function format() return 'hijacked' end");
    Load("print", "x = 1");
    EXPECT_EQ(state.log.Count("Duplicate script package 'Sheet' ignored"), 1u);
    EXPECT_TRUE(state.log.Contains("Script Warning: Duplicate script package 'Input' ignored"));
    EXPECT_TRUE(state.log.Contains("Duplicate script package 'string' ignored"));
    EXPECT_TRUE(state.log.Contains("Duplicate script package 'print' ignored"));
    // The first Sheet keeps its table: the second load left no "second" field in it.
    EXPECT_EQ(Global("Sheet", "first"), "true");
    EXPECT_EQ(Global("Sheet", "second"), "nil");
    // The check package sees the real string.format and the registered Input object, so none of
    // the rejected packages replaced them.
    Load("Check", "function onInit() f = string.format('%d', 1); input = type(Input) end");
    InitScriptPackages();
    EXPECT_EQ(Global("Check", "f"), "1");
    EXPECT_EQ(Global("Check", "input"), "Input");
}

TEST_F(ScriptPackages, UnnamedScriptRunsAndIsDropped)
{
    // With an empty name the script still runs. Its assignment lands in its own table, and nothing
    // is registered under "".
    Load("", "GlobalRegistry = nil; ran = true");
    lua_getglobal(L, "GlobalRegistry");
    EXPECT_TRUE(lua_istable(L, -1)); // the script's own table took the assignment
    lua_pop(L, 1);
    EXPECT_FALSE(CScriptPackageRegistry::Instance().IsRegistered(""));
}

TEST_F(ScriptPackages, RunawayTopLevelAndOnInitAreStopped)
{
    // The first limit is the instruction count and the second is milliseconds. Two million
    // instructions stop each endless loop long before a minute passes.
    CScriptBudget::Instance().SetLimits(2'000'000, 60'000);
    Load("Loop", "while true do end");
    Load("LoopInit", "function onInit() while true do end end");
    Load("After", "function onInit() GlobalRegistry.after = true end");
    InitScriptPackages();
    // One budget message for Loop's top level and one for LoopInit's onInit. After's onInit still
    // ran, so a stopped package does not stop the ones after it.
    EXPECT_EQ(state.log.Count("budget"), 2u);
    lua_getglobal(L, "GlobalRegistry");
    EXPECT_EQ(qvtest::EnvField(L, "after"), "true");
    lua_pop(L, 1);
}

TEST(ScriptPackageShutdown, OnCloseRunsInNameOrderAndItsChangesAreSaved)
{
    qvtest::ScopedDataFolder data;
    qvtest::LogCapture log;
    CreateScriptState();
    Load("Zulu", "function onClose() GlobalRegistry.closed = (GlobalRegistry.closed or '') .. 'Z' end");
    // Zulu is loaded first, but the saved text is "AZ": onClose runs in name order.
    Load("Alpha", "function onClose() GlobalRegistry.closed = (GlobalRegistry.closed or '') .. 'A' end");
    auto nested = Text("x = 1");
    // Read through the nested script: it runs (in the nested table, which sees nothing).
    nested->nested = Text("function onClose() nestedCloseRan() end");
    LoadScriptPackage("Middle", nested.get());
    // Broken's error is logged once, and the handlers after it still run.
    Load("Broken", "function onClose() error('close failed') end");
    InitScriptPackages();
    RunScriptCloseHandlers();
    // Passing false as the second argument leaves the campaign registry unwritten, as the campaign
    // test below shows.
    ASSERT_TRUE(SaveScriptRegistries(true, false));
    CloseScriptState(); // the handlers ran already: not again
    EXPECT_EQ(ScriptState(), nullptr);
    EXPECT_EQ(log.Count("close failed"), 1u);
    EXPECT_TRUE(log.Contains("nestedCloseRan"));
    EXPECT_EQ(qvtest::ReadFile(data.Path() + "GlobalRegistry.lua"), "{\n\t[\"closed\"] = \"AZ\",\n}");
}

TEST(ScriptPackageShutdown, CampaignRegistryLivesInTheCampaignFolder)
{
    qvtest::ScopedDataFolder data;
    qvtest::LogCapture log;
    qvtest::TempDir campaign;
    qvtest::WriteFile(campaign.Path() + "CampaignRegistry.lua", "{ [\"seen\"] = 1 }");
    SetScriptCampaignFolder(campaign.Path());
    CreateScriptState();
    // CampaignRegistry starts from the file written above, so seen is 1 and closed becomes 2.
    Load("P", "function onClose() CampaignRegistry.closed = CampaignRegistry.seen + 1 end");
    InitScriptPackages();
    // A reload without the campaign flag (local mode) leaves the campaign file alone.
    RunScriptCloseHandlers();
    ASSERT_TRUE(SaveScriptRegistries(true, false));
    CloseScriptState();
    EXPECT_EQ(qvtest::ReadFile(campaign.Path() + "CampaignRegistry.lua"), "{ [\"seen\"] = 1 }");
    CreateScriptState();
    Load("P", "function onClose() CampaignRegistry.closed = CampaignRegistry.seen + 1 end");
    InitScriptPackages();
    RunScriptCloseHandlers();
    // This time the second argument is true, so the campaign file is rewritten with the onClose
    // change and the existing seen entry.
    ASSERT_TRUE(SaveScriptRegistries(true, true));
    CloseScriptState();
    std::string text = qvtest::ReadFile(campaign.Path() + "CampaignRegistry.lua");
    EXPECT_NE(text.find("[\"closed\"] = 2,"), std::string::npos) << text;
    EXPECT_NE(text.find("[\"seen\"] = 1,"), std::string::npos) << text;
    // Clears the campaign folder set at the start of this test.
    SetScriptCampaignFolder("");
}
