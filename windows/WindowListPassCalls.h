// The calls a window list makes to its own script functions during one pass: the list's script
// object and the name of the function are pushed once per pass rather than once per call.
#pragma once

struct lua_State;
class CScriptBase;

class CWindowListPassCalls
{
public:
    static constexpr int kMissing = -1;

    // Holds the list's script object (when it has one) on the stack until the pass ends.
    explicit CWindowListPassCalls(CScriptBase& list);
    ~CWindowListPassCalls();
    CWindowListPassCalls(const CWindowListPassCalls&) = delete;
    CWindowListPassCalls& operator=(const CWindowListPassCalls&) = delete;

    // Whether the list's script table answers the name with a function.
    bool Exists(const char* function);
    // Calls the function with the script objects of the windows: 1 for a true result, 0 for any
    // other, or kMissing when the function is missing or the call failed (the error is logged).
    int Call(const char* function, CScriptBase& window);
    int Call(const char* function, CScriptBase& a, CScriptBase& b);

private:
    // Pushes the function by name from the list's current script object (false: none).
    bool PushFunction(const char* function);
    int Finish(int arguments);

    CScriptBase& m_list;
    lua_State* L;
    int m_top = 0;
    // Stack places of the list's script object and of the name of the last function looked up
    // (a script string, so that it is made once).
    int m_listIndex = 0;
    int m_nameIndex = 0;
    const char* m_name = nullptr;
};
