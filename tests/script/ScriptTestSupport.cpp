// Helpers for the script tests.
#include "tests/script/ScriptTestSupport.h"

#include "script/ScriptBase.h"
#include "script/ScriptBudget.h"
#include "script/ScriptEnvironment.h"
#include "script/ScriptLoader.h"
#include "script/ScriptState.h"
#include "script/ScriptValueRef.h"

#include <gtest/gtest.h>
#include <list>
#include <lua.hpp>

namespace qvtest
{
// The destructor sets the sink to null rather than restoring an earlier one, so two captures must
// not be alive at once.
LogCapture::LogCapture()
{
    SetConsoleSink(this);
}
LogCapture::~LogCapture()
{
    SetConsoleSink(nullptr);
}

bool LogCapture::Contains(const std::string& text) const
{
    return Count(text) > 0;
}

// Counts lines, not occurrences: a line containing the text twice counts once.
size_t LogCapture::Count(const std::string& text) const
{
    size_t n = 0;
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            ++n;
    return n;
}

// The budget is a singleton that outlives each test, so limits and memory cap set by an earlier
// test are put back to their defaults before the state is created.
ScriptFixtureState::ScriptFixtureState()
{
    SetScriptCampaignFolder("");
    CScriptBudget::Instance().SetLimits(CScriptBudget::kDefaultInstructions,
                                        CScriptBudget::kDefaultMilliseconds);
    CScriptBudget::Instance().SetMemoryCap(CScriptBudget::kDefaultMemoryCap);
    CreateScriptState();
}

ScriptFixtureState::~ScriptFixtureState()
{
    CloseScriptState();
    SetScriptFileAccess({});
    SetScriptCampaignFolder("");
}

lua_State* ScriptFixtureState::L() const
{
    return ScriptState();
}

int LoadCachedScript(lua_State* L, const std::string& text, const char* chunkName)
{
    // Cached under a key of its own, as the program caches a ruleset's script element.
    static std::list<char> keys;
    keys.emplace_back();
    CScriptSource source;
    source.cacheKey = &keys.back();
    source.text = text;
    return LoadScript(L, &source, chunkName);
}

int RunInNewEnvironment(lua_State* L, const std::string& text, const char* chunkName)
{
    lua_newtable(L);
    FillScriptEnvironment(L);
    return LoadCachedScript(L, text, chunkName);
}

// Fills a new table and hands it to m_table, leaving the stack as it was.
ScriptEnv::ScriptEnv(lua_State* L) : m_L(L), m_table(new CScriptValueRef)
{
    lua_newtable(L);
    FillScriptEnvironment(L);
    m_table->Set(L);
}

ScriptEnv::~ScriptEnv()
{
    delete m_table;
}

void ScriptEnv::Push()
{
    m_table->Push(m_L);
}

ScriptEnv& ScriptEnv::Bind(const char* name, CScriptBase& object)
{
    Push();
    object.PushScriptObject();
    lua_setfield(m_L, -2, name);
    lua_pop(m_L, 1);
    return *this;
}

// The environment is pushed for LoadCachedScript and popped after it, so Run leaves the stack
// balanced whatever the result.
int ScriptEnv::Run(const std::string& text, const char* chunkName)
{
    Push();
    int result = LoadCachedScript(m_L, text, chunkName);
    lua_pop(m_L, 1);
    return result;
}

std::string ScriptEnv::Get(const char* name)
{
    Push();
    std::string value = EnvField(m_L, name);
    lua_pop(m_L, 1);
    return value;
}

// luaL_loadstring pushes the compiled function, and the writer appends each piece lua_dump
// produces to out, returning 0 to let dumping continue; a compile failure is only reported by
// EXPECT.
std::string Bytecode(lua_State* L, const char* source)
{
    EXPECT_EQ(luaL_loadstring(L, source), 0);
    std::string out;
    lua_dump(
        L,
        [](lua_State*, const void* p, size_t size, void* ud)
        {
            static_cast<std::string*>(ud)->append(static_cast<const char*>(p), size);
            return 0;
        },
        &out);
    lua_pop(L, 1);
    return out;
}

// nil and booleans are handled before lua_tostring because it yields null for them. Numbers become
// text, so 42 reads "42", and tables or functions fall back to their type name, for example
// "function".
std::string EnvField(lua_State* L, const char* name)
{
    lua_getfield(L, -1, name);
    std::string text;
    if (lua_isnil(L, -1))
        text = "nil";
    else if (lua_isboolean(L, -1))
        text = lua_toboolean(L, -1) ? "true" : "false";
    else if (const char* s = lua_tostring(L, -1))
        text = s;
    else
        text = luaL_typename(L, -1);
    lua_pop(L, 1);
    return text;
}
} // namespace qvtest
