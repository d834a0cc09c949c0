// A reference that keeps one script value alive in the script registry, keyed by the address of
// this object; the entry goes when the reference does.
#pragma once

#include <cstdint>

struct lua_State;

class CScriptValueRef
{
public:
    CScriptValueRef() = default;
    ~CScriptValueRef();
    CScriptValueRef(const CScriptValueRef&) = delete;
    CScriptValueRef& operator=(const CScriptValueRef&) = delete;

    // Stores the value on top of the stack (and pops it), replacing the one held.
    void Set(lua_State* L);
    // Pushes the value (nil when none, or when the state it was set in is gone).
    void Push(lua_State* L) const;
    // Drops the value.
    void Clear();

private:
    bool Live() const;
    uint64_t m_generation = 0;
};

// Counts script states: a reference set in a closed state holds nothing in a later one.
uint64_t ScriptStateGeneration();
void AdvanceScriptStateGeneration();
