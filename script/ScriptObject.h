// The script object: the one Lua userdata that stands for one native object, and the checks
// that turn a script value back into a native object.
#pragma once

#include <cstring>

struct lua_State;
class CScriptBase;

// Pushes a new script object block (tag "qvo1", the native object, the type name) without a
// metatable, marked as a script object by its environment. Only blocks made here are ever read
// back as script objects: a userdata is recognised by that mark, not by its bytes.
void NewScriptUserdata(lua_State* L, const char* typeName, CScriptBase* object);

// True when the value at index is a script object made by NewScriptUserdata.
bool IsScriptObject(lua_State* L, int index);
// The native object of a script object; null for anything else and for a released object.
CScriptBase* GetScriptUserdataObject(lua_State* L, int index);
// The type name of a script object (released ones included); null for anything else.
const char* GetScriptUserdataTypeName(lua_State* L, int index);
// The native object of a block known to be a script object block (a method's own upvalue).
CScriptBase* ScriptObjectOfBlock(void* block);
// Cuts the pointer of a script object to its native object (release).
void ClearScriptUserdataObject(lua_State* L, int index);

// The native object of an argument when it is a live script object of exactly that type name
// and of that native class; null otherwise.
template <class T> T* GetScriptArgument(lua_State* L, int index, const char* typeName)
{
    const char* name = GetScriptUserdataTypeName(L, index);
    if (!name || std::strcmp(name, typeName) != 0)
        return nullptr;
    return dynamic_cast<T*>(GetScriptUserdataObject(L, index));
}
