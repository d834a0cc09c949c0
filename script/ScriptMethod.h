// One entry of a script type's method table and the glue that calls a member function.
#pragma once

#include <lua.hpp>
#include <span>

class CScriptBase;

struct CScriptMethod
{
    const char* name;
    lua_CFunction function;
};

namespace scriptdetail
{
template <class M> struct MemberClass;
template <class C> struct MemberClass<int (C::*)(lua_State*)>
{
    using Type = C;
};

// A method closure: upvalue 1 is the object's script part (nil once released), upvalue 2 the
// method table. A released object answers nothing.
template <auto Method> int MethodThunk(lua_State* L)
{
    using Class = typename MemberClass<decltype(Method)>::Type;
    auto* part = static_cast<CScriptBase*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (!part)
        return 0;
    return (static_cast<Class*>(part)->*Method)(L);
}
} // namespace scriptdetail

// An entry of a method table: ScriptMethod<&CDataBaseNode::ScriptGetName>("getName").
template <auto Method> constexpr CScriptMethod ScriptMethod(const char* name)
{
    return {name, &scriptdetail::MethodThunk<Method>};
}

// True when no two entries share a name.
bool ScriptMethodNamesAreUnique(std::span<const CScriptMethod> methods);
