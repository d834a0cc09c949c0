// The bounded pattern functions answer exactly as Lua's own for the patterns scripts use,
// and refuse the ones that would overflow the stack or run past the budget.
#include "script/ScriptBudget.h"
#include "tests/script/ScriptTestSupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <lua.hpp>
#include <sstream>

namespace
{
// Every call's results (or its error) in one text; run alike in the engine's own string library
// and in the script environment.
const char* const kCalls = R"lua(
local out = {}
local function put(...)
  local n = select('#', ...)
  local t = {}
  for i = 1, n do t[#t + 1] = tostring((select(i, ...))) end
  out[#out + 1] = n .. ':' .. table.concat(t, ',')
end
local subjects = { '', 'hello world', '  trim me  ', 'key = value', 'a,b,,c', '(x(y)z)', 'THE (quick) fox',
  '2d6+3', 'x=1, y=22, z=333', 'abc\0def', 'aaa', 'one two  three', '[[link]]', 'caf\233' }
local patterns = { '', 'o', 'l+', 'l*', 'l-', 'l?', '^h', 'd$', '^%s*(.-)%s*$', '(%w+)%s*=%s*(%w+)',
  '[^,]*', '%b()', '%f[%w]%w+', '()ll()', '(%d+)d(%d+)([+-]?%d*)', '(a)%1', '[%a_][%w_]*', '.-',
  '[a-c]+', '[%]]', '%%', 'x', '%z', '[]]', '^(%u+)', '%s+', '(h)(e)(l)(l)(o)', '%d', '[^%s]+',
  '(', '%', '[a', '%1', '%b', '%f', '(()', ')' }
for _, s in ipairs(subjects) do
  for _, p in ipairs(patterns) do
    out[#out + 1] = '# ' .. s .. ' ~ ' .. p
    for _, init in ipairs({ 1, 3, -2, 100 }) do
      out[#out + 1] = tostring(pcall(string.find, s, p, init)) .. ':' .. tostring((select(2, pcall(string.find, s, p, init))))
      local ok, a, b, c, d = pcall(string.find, s, p, init)
      out[#out + 1] = tostring(ok) .. tostring(a) .. tostring(b) .. tostring(c) .. tostring(d)
      ok, a, b, c = pcall(string.match, s, p, init)
      out[#out + 1] = tostring(ok) .. tostring(a) .. tostring(b) .. tostring(c)
    end
    local ok, a, b = pcall(string.find, s, p, 1, true)
    out[#out + 1] = 'plain' .. tostring(ok) .. tostring(a) .. tostring(b)
    ok, a, b = pcall(string.gsub, s, p, '<%0>')
    out[#out + 1] = 'gsub' .. tostring(ok) .. tostring(a) .. tostring(b)
    ok, a, b = pcall(string.gsub, s, p, '%1', 2)
    out[#out + 1] = 'gsub1' .. tostring(ok) .. tostring(a) .. tostring(b)
    ok, a, b = pcall(string.gsub, s, p, function(x) return x and #tostring(x) end)
    out[#out + 1] = 'gsubf' .. tostring(ok) .. tostring(a) .. tostring(b)
    ok, a, b = pcall(string.gsub, s, p, { h = 'H', o = false })
    out[#out + 1] = 'gsubt' .. tostring(ok) .. tostring(a) .. tostring(b)
    ok, a = pcall(function()
      local t = {}
      for x, y in string.gmatch(s, p) do t[#t + 1] = tostring(x) .. '/' .. tostring(y) if #t > 50 then break end end
      return table.concat(t, '|')
    end)
    out[#out + 1] = 'gmatch' .. tostring(ok) .. tostring(a)
  end
end
result = table.concat(out, '\n')
)lua";

// Runs the same calls in a fresh state with Lua's stock libraries as the reference. Because ||
// short-circuits, a failed load skips the call. Any load or run error fails the EXPECT and shows
// the message left on the stack. A missing result reads as an empty string.
std::string RunInTheEngine()
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    EXPECT_EQ(luaL_loadbuffer(L, kCalls, std::strlen(kCalls), "test") || lua_pcall(L, 0, 0, 0), 0)
        << lua_tostring(L, -1);
    lua_getglobal(L, "result");
    std::string result = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_close(L);
    return result;
}
} // namespace

TEST(ScriptPatterns, AnswerAsTheEnginesOwn)
{
    qvtest::ScriptFixtureState state;
    qvtest::ScriptEnv env(state.L());
    // The script environment's own pattern functions answer here; RunInTheEngine gives the stock
    // answers.
    ASSERT_EQ(env.Run(kCalls), 0);
    std::string ours = env.Get("result");
    std::string engine = RunInTheEngine();
    // Requiring over 10,000 characters keeps an empty or truncated reference from passing the
    // comparison trivially.
    ASSERT_GT(engine.size(), 10000u);
    std::istringstream a(ours), b(engine);
    std::string lineA, lineB, last;
    while (std::getline(b, lineB))
    {
        ASSERT_TRUE(std::getline(a, lineA)) << "ends before: " << lineB;
        // Remembers the last "# subject ~ pattern" header, so a mismatch reports which subject and
        // pattern it came from.
        if (lineB.rfind("# ", 0) == 0)
            last = lineB;
        ASSERT_EQ(lineA, lineB) << last;
    }
    // The script environment's output must not run on past the reference's last line.
    EXPECT_FALSE(std::getline(a, lineA));
}

TEST(ScriptPatterns, DepthWithinTheLimitStillMatches)
{
    qvtest::ScriptFixtureState state;
    qvtest::ScriptEnv env(state.L());
    // 150 optional items: deep, but within the limit.
    ASSERT_EQ(env.Run("r = select(2, string.find(string.rep('a', 150), string.rep('a?', 150)))"), 0);
    // string.find returns start and end, and select(2, ...) keeps the end. All 150 optional items
    // matched an 'a', so the end is 150.
    EXPECT_EQ(env.Get("r"), "150");
}
