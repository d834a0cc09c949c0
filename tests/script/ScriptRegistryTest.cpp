// The registry files: their text form, reading them back exactly, and hostile tables that
// must neither crash the autosave nor leave a file that does not load.
#include "platform/Files.h"
#include "script/ScriptBudget.h"
#include "script/ScriptChunk.h"
#include "script/ScriptRegistryFile.h"
#include "script/ScriptState.h"
#include "tests/script/ScriptTestSupport.h"
#include "tests/script/TestThing.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <lua.hpp>
#include <random>

namespace
{
// Each test gets a fresh script state. Tests that call CreateScriptState take L again from
// ScriptState(), since the registries are read into the new state.
class ScriptRegistry : public ::testing::Test
{
protected:
    qvtest::ScriptFixtureState state;
    lua_State* L = state.L();

    // Serializes the value on top (not popped).
    std::string Write()
    {
        std::string text;
        // Builds the text in a fresh string; the value itself stays on the stack for the caller to
        // compare or pop.
        SerializeScriptValue(L, text, 0);
        return text;
    }
    // Pushes what a registry file with that text reads back as (through the real reader).
    void ReadBack(const std::string& text)
    {
        // The text goes to a file and is read under the name "RoundTrip", so it passes through the
        // same reader as a real registry file.
        qvtest::WriteFile(state.data.Path() + "roundtrip.lua", text);
        LoadScriptRegistry(L, state.data.Path() + "roundtrip.lua", "RoundTrip");
    }
    // Runs an expression in an empty environment and pushes its value.
    void Eval(const std::string& expression)
    {
        std::string text = "return " + expression;
        // A compile failure leaves its message on top, which is printed with the failed assertion.
        ASSERT_EQ(CompileScriptText(L, text.data(), text.size(), "eval"), 0) << lua_tostring(L, -1);
        lua_call(L, 0, 1);
    }
};

// Compares two stack values by content. NaN counts as equal to NaN and 0 as equal to -0. Types
// other than number, string, boolean and table always compare unequal. Tables nested more than 200
// levels deep compare unequal.
bool DeepEqual(lua_State* L, int a, int b, int depth = 0)
{
    // Turns relative indexes into absolute ones, because the comparison pushes values; with 5
    // values on the stack, -1 becomes 5.
    a = a < 0 ? lua_gettop(L) + a + 1 : a;
    b = b < 0 ? lua_gettop(L) + b + 1 : b;
    if (lua_type(L, a) != lua_type(L, b))
        return false;
    switch (lua_type(L, a))
    {
    case LUA_TNUMBER:
    {
        double x = lua_tonumber(L, a), y = lua_tonumber(L, b);
        return (std::isnan(x) && std::isnan(y)) || (x == y && std::signbit(x) == std::signbit(y)) ||
               (x == 0 && y == 0);
    }
    case LUA_TSTRING:
    {
        size_t la, lb;
        const char* sa = lua_tolstring(L, a, &la);
        const char* sb = lua_tolstring(L, b, &lb);
        return la == lb && std::memcmp(sa, sb, la) == 0;
    }
    case LUA_TBOOLEAN:
        return lua_toboolean(L, a) == lua_toboolean(L, b);
    case LUA_TTABLE:
    {
        if (depth > 200)
            return false;
        int countA = 0, countB = 0;
        lua_pushnil(L);
        while (lua_next(L, a))
        {
            ++countA;
            // Copies a's key and looks it up raw in b. This pushes b's value, which is then
            // compared with a's value just below it.
            lua_pushvalue(L, -2);
            lua_rawget(L, b);
            bool same = DeepEqual(L, -1, -2, depth + 1);
            // Pops both values, leaving only the key that lua_next needs for the next step.
            lua_pop(L, 2);
            if (!same)
            {
                // On a mismatch the key is popped too, so the stack is back to where the loop
                // began.
                lua_pop(L, 1);
                return false;
            }
        }
        // Every key of a was found equal in b; counting b's keys as well rules out entries that
        // only b has.
        lua_pushnil(L);
        while (lua_next(L, b))
        {
            ++countB;
            lua_pop(L, 1);
        }
        return countA == countB;
    }
    default:
        return false;
    }
}

// Random values that a registry can hold and that read back unchanged.
class CRandomTables
{
public:
    // A fixed seed gives the same tables each run, so a failing seed can be run again.
    explicit CRandomTables(unsigned seed) : m_random(seed) {}

    void PushTable(lua_State* L, int depth)
    {
        lua_newtable(L);
        // The root holds up to 30 entries and nested tables up to 8. Duplicate keys overwrite each
        // other, so a table can end up with fewer.
        int entries = Pick(0, depth == 0 ? 30 : 8);
        for (int i = 0; i < entries; ++i)
        {
            PushKey(L);
            // Roughly one entry in five becomes a table, and only below depth 5, so at most six
            // levels are made.
            if (depth < 5 && Pick(0, 4) == 0)
                PushTable(L, depth + 1);
            else
                PushScalar(L);
            lua_rawset(L, -3);
        }
    }

private:
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

    double Number()
    {
        // Seven kinds: integers, small fractions, raw bit patterns, infinities, subnormals, tenths
        // and very large values. None of them is NaN, so Number is usable as a table key.
        switch (Pick(0, 6))
        {
        case 0:
            return Pick(-1000000, 1000000);
        case 1:
            return std::uniform_real_distribution<double>(-1, 1)(m_random);
        case 2:
        {
            // The generator gives 32 bits per call, so two calls make the 64 bits reinterpreted as
            // a double. Patterns that decode to infinity or NaN become 0.5.
            uint64_t bits = m_random() | (uint64_t(m_random()) << 32);
            double value;
            std::memcpy(&value, &bits, sizeof value);
            return std::isfinite(value) ? value : 0.5;
        }
        case 3:
            return std::numeric_limits<double>::infinity() * (Pick(0, 1) ? 1 : -1);
        case 4:
            return std::numeric_limits<double>::denorm_min() * Pick(1, 100);
        case 5:
            return 0.1 * Pick(1, 99);
        default:
            return 1e300 * Pick(1, 9);
        }
    }

    // Up to 24 arbitrary bytes, zero bytes and bytes above 127 included.
    std::string Text()
    {
        std::string text;
        int length = Pick(0, 24);
        for (int i = 0; i < length; ++i)
            text += char(Pick(0, 255));
        return text;
    }

    void PushKey(lua_State* L)
    {
        static const char* const kTricky[] = {"007", "1e3", "nan", "Nan",   "-0", " 5", "0x10",
                                              "5.0", "inf", "",    "10.50", "+1", "1.", ".5"};
        // Small integer keys, number keys from Number, number-like strings that must stay strings,
        // and prefixed free text.
        switch (Pick(0, 4))
        {
        case 0:
            lua_pushnumber(L, Pick(1, 50));
            break;
        case 1:
        {
            double key = Number();
            lua_pushnumber(L, key);
            break;
        }
        case 2:
            lua_pushstring(L, kTricky[Pick(0, int(std::size(kTricky)) - 1)]);
            break;
        default:
        {
            std::string key = "k" + Text(); // never a plain decimal
            lua_pushlstring(L, key.data(), key.size());
        }
        }
    }

    void PushScalar(lua_State* L)
    {
        // NaN appears only here, as a value, since Lua refuses it as a table key.
        switch (Pick(0, 3))
        {
        case 0:
            lua_pushnumber(L, Number());
            break;
        case 1:
            lua_pushnumber(L, std::nan(""));
            break;
        case 2:
            lua_pushboolean(L, Pick(0, 1));
            break;
        default:
        {
            std::string text = Text();
            lua_pushlstring(L, text.data(), text.size());
        }
        }
    }

    std::mt19937 m_random;
};
} // namespace

TEST_F(ScriptRegistry, MissingFileGivesAnEmptyTableWrittenAsBraces)
{
    lua_getglobal(L, "GlobalRegistry");
    ASSERT_TRUE(lua_istable(L, -1));
    // An empty registry is written as an opening and closing brace on two lines. The saved file
    // holds the same text.
    EXPECT_EQ(Write(), "{\n}");
    lua_pop(L, 1);
    ASSERT_TRUE(SaveScriptRegistries(true, true));
    EXPECT_EQ(qvtest::ReadFile(state.data.Path() + "GlobalRegistry.lua"), "{\n}");
}

TEST_F(ScriptRegistry, TextForm)
{
    Eval("{ a = 1, [2] = { x = true } }");
    std::string text = Write();
    std::string a = "\t[\"a\"] = 1,\n";
    std::string two = "\t[2] = {\n\t\t[\"x\"] = true,\n\t},\n";
    // The writer follows table traversal order, which is not fixed, so either order of the two
    // entries is accepted.
    EXPECT_TRUE(text == "{\n" + a + two + "}" || text == "{\n" + two + a + "}") << text;
    lua_pop(L, 1);
}

TEST_F(ScriptRegistry, ValuesReadBackExactly)
{
    struct Case
    {
        const char* expression;
    };
    // The cases cover quoting and control bytes, zero bytes, numbers needing full precision,
    // infinities as values and as keys, and strings that look like numbers but must stay strings.
    const char* cases[] = {
        "{ s = 'quote \" backslash \\\\ line\\nfeed\\rreturn' }",
        "{ s = 'zero\\0byte and \\1\\127 control' }",
        "{ n = 0.1, m = 1/3, big = 1e300, tiny = 5e-324, seven = 1234567, neg = -2.5 }",
        "{ n = 0.5, i = 123456, j = -999999 }",
        "{ inf = 1/0, ninf = -1/0 }",
        "{ [1/0] = 'infinite key', [-1/0] = 'negative' }",
        "{ ['007'] = 1, ['1e3'] = 2, ['Nan'] = 3, ['-0'] = 4, ['5.0'] = 5, [' 5'] = 6 }",
    };
    for (const char* expression : cases)
    {
        Eval(expression);
        std::string text = Write();
        ReadBack(text);
        EXPECT_TRUE(DeepEqual(L, -1, -2)) << expression << "\n" << text;
        lua_pop(L, 2);
    }
}

TEST_F(ScriptRegistry, NumbersAreWrittenInTheShortestFormThatReadsBack)
{
    Eval("{ 0.1, 1/3, 1e300, -2.5, 1234567, 100, 2^53 + 2, 5e-324 }");
    // Each number gets the fewest digits that read back to the same double. 0.1 is written as 0.1,
    // 1/3 with sixteen digits, and 2^53 + 2 as the integer 9007199254740994.
    EXPECT_EQ(Write(), "{\n\t[1] = 0.1,\n\t[2] = 0.3333333333333333,\n\t[3] = 1e+300,\n\t[4] = -2.5,\n"
                       "\t[5] = 1234567,\n\t[6] = 100,\n\t[7] = 9007199254740994,\n\t[8] = 5e-324,\n}");
    lua_pop(L, 1);
}

TEST_F(ScriptRegistry, PlainDecimalStringKeysBecomeNumbers)
{
    Eval("{ ['10'] = 'ten', ['2.5'] = 'half' }");
    ReadBack(Write());
    // The string key "10" read back as the number 10, and "2.5" as 2.5.
    lua_rawgeti(L, -1, 10);
    EXPECT_STREQ(lua_tostring(L, -1), "ten");
    lua_pushnumber(L, 2.5);
    lua_rawget(L, -3);
    EXPECT_STREQ(lua_tostring(L, -1), "half");
    // Pops the original table, the read-back table and the two looked-up values.
    lua_pop(L, 4);
    // Both "10" and 10: neither value is lost.
    Eval("{ ['10'] = 'string', [10] = 'number' }");
    ReadBack(Write());
    // Exact equality means that when "10" and 10 both exist, the string key stays a string and
    // both entries survive.
    EXPECT_TRUE(DeepEqual(L, -1, -2));
    lua_pop(L, 2);
}

TEST_F(ScriptRegistry, UnwritableEntriesAreLeftOut)
{
    CTestThing thing;
    Eval("{ f = function() end, keep = 1, [true] = 2 }");
    lua_pushliteral(L, "object");
    // A script object is stored under "object", and a table is used as a key. Along with the
    // function value and the boolean key, none of these can be written.
    thing.PushScriptObject();
    lua_rawset(L, -3);
    lua_newtable(L);
    lua_pushliteral(L, "table key");
    lua_rawset(L, -3);
    ReadBack(Write());
    Eval("{ keep = 1 }");
    EXPECT_TRUE(DeepEqual(L, -1, -2));
    // Pops the original, the read-back table and the expected { keep = 1 }.
    lua_pop(L, 3);
}

TEST_F(ScriptRegistry, RandomNestedTablesRoundTrip)
{
    // Forty seeded tables. The first one that does not read back stops the test and prints its
    // seed and text.
    for (unsigned seed = 1; seed <= 40; ++seed)
    {
        CRandomTables random(seed);
        random.PushTable(L, 0);
        std::string text = Write();
        ReadBack(text);
        ASSERT_TRUE(DeepEqual(L, -1, -2)) << "seed " << seed << "\n" << text;
        lua_pop(L, 2);
    }
    EXPECT_FALSE(state.log.Contains("Error"));
}

TEST_F(ScriptRegistry, HostileTableSavesAndTheFileStillLoads)
{
    // Cycles, non-finite numbers, number-like keys, a chain far deeper than the parser takes,
    // and a table shared so often that writing every path would never end.
    Eval(R"((function()
        local t = { inf = 1/0, ninf = -1/0, nan = 0/0, Nan = 'Nan', ['007'] = '007', [1/0] = 'key' }
        t.self = t
        t.child = { back = t, list = { 1, 2, t } }
        local deep = t
        for i = 1, 5000 do local n = {} deep.next = n deep = n end
        local shared = { leaf = true }
        for i = 1, 64 do shared = { a = shared, b = shared } end
        t.shared = shared
        return t
    end)())");
    // Putting the table in GlobalRegistry makes the save write it. The table shared 64 levels over
    // is reported as too large instead of being expanded.
    lua_setglobal(L, "GlobalRegistry");
    ASSERT_TRUE(SaveScriptRegistries(true, false));
    EXPECT_TRUE(state.log.Contains("Script Warning: Registry too large"));

    state.log.lines.clear();
    CreateScriptState();
    L = ScriptState();
    EXPECT_FALSE(state.log.Contains("Error")) << state.log.lines.front();
    lua_getglobal(L, "GlobalRegistry");
    ASSERT_TRUE(lua_istable(L, -1));
    lua_getfield(L, -1, "inf");
    EXPECT_EQ(lua_tonumber(L, -1), std::numeric_limits<double>::infinity());
    lua_getfield(L, -2, "nan");
    EXPECT_TRUE(std::isnan(lua_tonumber(L, -1)));
    lua_getfield(L, -3, "007");
    EXPECT_STREQ(lua_tostring(L, -1), "007");
    lua_getfield(L, -4, "self");
    // self pointed back to the table itself, so it was left out of the file.
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 5);
}

TEST_F(ScriptRegistry, CyclesAreLeftOutWithAWarning)
{
    Eval("(function() local t = { x = 1 } t.self = t t.sub = { up = t, y = 2 } return t end)()");
    ReadBack(Write());
    Eval("{ x = 1, sub = { y = 2 } }");
    EXPECT_TRUE(DeepEqual(L, -1, -2));
    lua_pop(L, 3);
    // Two entries point back up, but the one write logs the warning only once.
    EXPECT_EQ(state.log.Count("Script Warning: Registry table holds itself"), 1u);
}

TEST_F(ScriptRegistry, OverDeepTablesAreCutWithAWarningAndTheFileLoads)
{
    Eval(
        "(function() local t = {} local d = t for i = 1, 1000 do d.next = {} d = d.next end return t end)()");
    std::string text = Write();
    ReadBack(text);
    int depth = 0;
    // Walks the next chain, pushing each level without popping. depth counts the tables read back:
    // root, next and next.next give 3.
    while (lua_istable(L, -1))
    {
        lua_getfield(L, -1, "next");
        ++depth;
    }
    // The root plus kMaxRegistryDepth nested levels survive; the rest of the 1000-level chain is
    // cut.
    EXPECT_EQ(depth, kMaxRegistryDepth + 1);
    EXPECT_TRUE(state.log.Contains("Script Warning: Registry table nested too deeply"));
    EXPECT_FALSE(state.log.Contains("Error"));
}

TEST_F(ScriptRegistry, BrokenFilesGiveEmptyTablesAndAreLogged)
{
    struct Case
    {
        const char* text;
        const char* log;
    };
    // A parse error, an error raised while loading, and a file that yields a number instead of a
    // table. Each gives an empty table and its own log text.
    const Case cases[] = {
        {"{ unclosed = ", "Script Error: Error parsing GlobalRegistry"},
        {"{ x = error('boom') }", "Script Error: Error loading GlobalRegistry:"},
        {"42", "Script Error: Error loading GlobalRegistry:"},
    };
    for (const Case& c : cases)
    {
        state.log.lines.clear();
        qvtest::WriteFile(state.data.Path() + "GlobalRegistry.lua", c.text);
        CreateScriptState();
        L = ScriptState();
        EXPECT_TRUE(state.log.Contains(c.log)) << c.text;
        lua_getglobal(L, "GlobalRegistry");
        EXPECT_TRUE(lua_istable(L, -1)) << c.text;
        lua_pop(L, 1);
    }
}

TEST(ScriptRegistryFiles, ABrokenRegistryIsKeptAsideBeforeTheFirstSaveOverIt)
{
    qvtest::ScopedDataFolder data;
    qvtest::TempDir campaign;
    qvtest::LogCapture log;
    // Three million instructions stop the endless-loop case before the time limit is reached.
    CScriptBudget::Instance().SetLimits(3'000'000, 60'000);
    const std::string bytecode = [] {
        lua_State* L = luaL_newstate();
        std::string out = qvtest::Bytecode(L, "return { a = 1 }");
        lua_close(L);
        return out;
    }();
    struct Broken
    {
        const char* what;
        std::string text;
    };
    const Broken cases[] = {
        {"missing brace", "{\n\t[\"gold\"] = 250,\n"},
        {"binary chunk", bytecode},
        {"run-time error", "{ x = nil + 1 }"},
        {"budget", "{ x = (function() while true do end end)() }"},
        {"not a table", "42"},
    };
    // The copies kept beside a registry, oldest first (their names carry the time, then a number).
    auto keptCopies = [](const std::string& folder, const std::string& file) {
        // Kept copies start with the file's stem followed by ".kept-"; for GlobalRegistry.lua the
        // prefix is "GlobalRegistry.kept-".
        const std::string stem = file.substr(0, file.find('.')) + ".kept-";
        std::vector<std::string> kept;
        for (const std::string& name : qv::ListFolder(folder))
            if (name.rfind(stem, 0) == 0)
                kept.push_back(folder + name);
        // Shorter names sort first, so a suffix ending in 9 comes before one ending in 10, and
        // oldest stays first.
        std::sort(kept.begin(), kept.end(), [](const std::string& a, const std::string& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        return kept;
    };
    for (const Broken& broken : cases)
    {
        for (const char* file : {"GlobalRegistry.lua", "CampaignRegistry.lua"})
        {
            SCOPED_TRACE(std::string(broken.what) + " in " + file);
            const bool global = std::string(file) == "GlobalRegistry.lua";
            const std::string folder = global ? data.Path() : campaign.Path();
            const std::string path = folder + file;
            // Removes copies kept by earlier cases, so the counts below start from zero.
            for (const std::string& old : keptCopies(folder, file))
                qv::RemoveFile(old);
            SetScriptCampaignFolder(campaign.Path());
            // Both registries start empty and valid; then only the file under test is made broken.
            qvtest::WriteFile(data.Path() + "GlobalRegistry.lua", "{\n}");
            qvtest::WriteFile(campaign.Path() + "CampaignRegistry.lua", "{\n}");
            qvtest::WriteFile(path, broken.text);
            log.lines.clear();
            CreateScriptState();

            // The first save keeps the broken text aside, then writes the empty table that was
            // loaded in its place.
            ASSERT_TRUE(SaveScriptRegistries(true, true));
            std::vector<std::string> kept = keptCopies(folder, file);
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(qvtest::ReadFile(kept[0]), broken.text);
            EXPECT_EQ(qvtest::ReadFile(path), "{\n}");
            EXPECT_TRUE(log.Contains("Script Error: " + path + " could not be read: the file is kept as " +
                                     kept[0]));
            // Kept once: later saves write the file as usual.
            ASSERT_TRUE(SaveScriptRegistries(true, true));
            EXPECT_EQ(keptCopies(folder, file), kept);
            CloseScriptState();
            // A second broken file is kept beside the first, which no save touches.
            qvtest::WriteFile(path, broken.text + " ");
            CreateScriptState();
            ASSERT_TRUE(SaveScriptRegistries(true, true));
            kept = keptCopies(folder, file);
            ASSERT_EQ(kept.size(), 2u);
            EXPECT_EQ(qvtest::ReadFile(kept[0]), broken.text);
            EXPECT_EQ(qvtest::ReadFile(kept[1]), broken.text + " ");
            CloseScriptState();
        }
    }
    SetScriptCampaignFolder("");
    // Puts the shared budget instance back to its default limits, so the tests that follow do not
    // run with the ones set above.
    CScriptBudget::Instance().SetLimits(CScriptBudget::kDefaultInstructions,
                                        CScriptBudget::kDefaultMilliseconds);
}
