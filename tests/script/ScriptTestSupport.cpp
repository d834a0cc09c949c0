// Helpers for the script tests.
#include "tests/script/ScriptTestSupport.h"

#include "script/ScriptBudget.h"
#include "script/ScriptEnvironment.h"
#include "script/ScriptLoader.h"
#include "script/ScriptState.h"

#include <lua.hpp>

namespace qvtest
{
LogCapture::LogCapture() { SetConsoleSink(this); }
LogCapture::~LogCapture() { SetConsoleSink(nullptr); }

bool LogCapture::Contains(const std::string& text) const { return Count(text) > 0; }

size_t LogCapture::Count(const std::string& text) const
{
    size_t n = 0;
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            ++n;
    return n;
}

ScriptFixtureState::ScriptFixtureState()
{
    SetScriptCampaignFolder("");
    CScriptBudget::Instance().SetLimits(CScriptBudget::kDefaultInstructions, CScriptBudget::kDefaultMilliseconds);
    CScriptBudget::Instance().SetMemoryCap(CScriptBudget::kDefaultMemoryCap);
    CreateScriptState();
}

ScriptFixtureState::~ScriptFixtureState()
{
    CloseScriptState();
    SetScriptFileAccess({});
    SetScriptCampaignFolder("");
}

lua_State* ScriptFixtureState::L() const { return ScriptState(); }

int RunInNewEnvironment(lua_State* L, const std::string& text, const char* chunkName)
{
    lua_newtable(L);
    FillScriptEnvironment(L);
    CScriptSource source;
    source.text = text;
    return LoadScript(L, &source, chunkName);
}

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
