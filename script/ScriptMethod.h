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

// A method closure: upvalue 1 is the object's script object, upvalue 2 the method's name. The
// closure finds its object through the script object, whose pointer release clears, so a
// method kept anywhere (a local, a registry, a wrapper in the object's own script) reaches a
// live object or none.
CScriptBase* MethodObject(lua_State* L);

template <auto Method> int MethodThunk(lua_State* L)
{
    using Class = typename MemberClass<decltype(Method)>::Type;
    CScriptBase* part = MethodObject(L);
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
