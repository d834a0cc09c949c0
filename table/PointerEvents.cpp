// The script handlers of pointers.
#include "table/PointerEvents.h"

#include "script/ScriptBase.h"
#include "script/ScriptBudget.h"
#include "script/ScriptState.h"

#include <cmath>
#include <lua.hpp>

namespace
{
// Calls the control's function of that name with the ends and the word; true with its results
// on the stack above top, false (stack as found) without a handler or when it failed.
bool CallHandler(CScriptBase& control, const char* name, const PointerEnds* ends, int length,
                 const std::string& word, int results, int& top)
{
    // Without a script state or a script object for the control, there is nothing to call.
    lua_State* L = ScriptState();
    if (!L || !control.HasScriptObject())
        return false;
    // The stack height before the call; every path that fails, and the callers, return the stack
    // to it.
    top = lua_gettop(L);
    control.PushScriptObject();
    lua_getfield(L, -1, name);
    if (!lua_isfunction(L, -1))
    {
        lua_settop(L, top);
        return false;
    }
    // The object under the function is removed, so the handler gets only the values pushed below,
    // not the object itself.
    lua_remove(L, -2);
    int count = 0;
    // Arguments are either the four ends or the length, followed by the word, so count + 1 values
    // are passed.
    if (ends)
    {
        for (int32_t value : {ends->startX, ends->startY, ends->endX, ends->endY})
            lua_pushinteger(L, value);
        count = 4;
    }
    else
    {
        lua_pushinteger(L, length);
        count = 1;
    }
    lua_pushlstring(L, word.data(), word.size());
    // A failed call leaves the stack as it was found, and the caller sees no answer.
    if (ScriptProtectedCall(L, count + 1, results) != 0)
    {
        lua_settop(L, top);
        return false;
    }
    return true;
}

// A number at the index fit for a picture coordinate.
bool Coordinate(lua_State* L, int index, double& out)
{
    if (lua_type(L, index) != LUA_TNUMBER)
        return false;
    out = lua_tonumber(L, index);
    // NaN, infinities and values beyond 2^24 are refused: 2e7 fails, while -16777216 passes.
    return std::isfinite(out) && std::fabs(out) <= kMaxPointerCoordinate;
}

// The table at index holds coordinates at 1 and 2 (read raw: no script runs while reading).
bool Pair(lua_State* L, int index, double& x, double& y)
{
    if (!lua_istable(L, index))
        return false;
    // Both entries are pushed before checking, so the pop below always removes two.
    lua_rawgeti(L, index, 1);
    lua_rawgeti(L, index, 2);
    const bool ok = Coordinate(L, -2, x) && Coordinate(L, -1, y);
    lua_pop(L, 2);
    return ok;
}

bool ReadCurves(lua_State* L, int index, std::vector<PointerCurve>& curves)
{
    // lua_next walks the table in Lua's own order, which need not follow the indices. The index
    // must be absolute, because the key and value pushed here would shift a relative one.
    lua_pushnil(L);
    while (lua_next(L, index) != 0)
    {
        const int entry = lua_gettop(L);
        // A non-table entry, or one past kMaxCustomCurves, makes the whole list malformed.
        if (!lua_istable(L, entry) || curves.size() >= CPointerInstance::kMaxCustomCurves)
        {
            // Pops the value and the key, which ends the lua_next walk and leaves the table on
            // top.
            lua_pop(L, 2);
            return false;
        }
        PointerCurve curve;
        for (int i = 0; i < 4; ++i)
        {
            // Each curve entry holds four points, each a pair at 1 and 2.
            lua_rawgeti(L, entry, i + 1);
            double x = 0, y = 0;
            const bool ok = Pair(L, lua_gettop(L), x, y);
            lua_pop(L, 1);
            if (!ok)
            {
                lua_pop(L, 2);
                return false;
            }
            curve.x[i] = static_cast<float>(x);
            curve.y[i] = static_cast<float>(y);
        }
        curves.push_back(curve);
        // Only the value is popped; the key stays for the next lua_next.
        lua_pop(L, 1);
    }
    return true;
}
} // namespace

bool SnapPointerEvent(CScriptBase& control, PointerEnds& ends, const std::string& typeWord)
{
    int top = 0;
    // Four results are asked for, so the answers sit at top + 1 to top + 4.
    if (!CallHandler(control, "onPointerSnap", &ends, 0, typeWord, 4, top))
        return false;
    lua_State* L = ScriptState();
    double values[4] = {};
    bool ok = true;
    // Stops at the first answer that is not a fit coordinate; any bad answer leaves the ends
    // unchanged.
    for (int i = 0; i < 4 && ok; ++i)
        ok = Coordinate(L, top + 1 + i, values[i]);
    lua_settop(L, top);
    if (!ok)
        return false;
    // The casts truncate toward zero: 12.9 becomes 12 and -3.7 becomes -3.
    ends = PointerEnds{static_cast<int32_t>(values[0]), static_cast<int32_t>(values[1]),
                       static_cast<int32_t>(values[2]), static_cast<int32_t>(values[3])};
    return true;
}

std::string MeasurePointerEvent(CScriptBase& control, int length, const std::string& typeWord)
{
    int top = 0;
    if (!CallHandler(control, "onMeasurePointer", nullptr, length, typeWord, 1, top))
        return std::string();
    lua_State* L = ScriptState();
    std::string text;
    // A number answer is taken as its string form; any other type gives the empty label.
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)
    {
        size_t size = 0;
        const char* chars = lua_tolstring(L, -1, &size);
        text.assign(chars, size);
    }
    lua_settop(L, top);
    return text;
}

CustomPointerShape BuildCustomPointerEvent(CScriptBase& control, const PointerEnds& ends,
                                           const std::string& customType)
{
    CustomPointerShape shape;
    int top = 0;
    if (!CallHandler(control, "onBuildCustomPointer", &ends, 0, customType, 3, top))
        return shape;
    lua_State* L = ScriptState();
    // The first answer must be a table; otherwise the shape stays empty.
    if (lua_istable(L, top + 1))
    {
        shape.hasCurves = ReadCurves(L, top + 1, shape.curves);
        // Curves read before a bad entry are dropped, so a malformed list gives no curves at all.
        if (!shape.hasCurves)
            shape.curves.clear();
        else
        {
            double x = 0, y = 0;
            // The offset and the head are only read when the curves were good.
            if (Pair(L, top + 2, x, y))
            {
                shape.hasOffset = true;
                shape.offsetX = static_cast<int32_t>(x);
                shape.offsetY = static_cast<int32_t>(y);
            }
            if (lua_type(L, top + 3) == LUA_TBOOLEAN)
            {
                shape.hasHead = true;
                shape.head = lua_toboolean(L, top + 3) != 0;
            }
        }
    }
    lua_settop(L, top);
    return shape;
}
