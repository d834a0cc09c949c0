// Helpers for the script tests: a fresh script state per test, captured log lines, running
// snippets of script text in a package-like environment.
#pragma once

#include "platform/ConsoleLog.h"
#include "tests/support/TestSupport.h"

#include <string>
#include <vector>

struct lua_State;
class CScriptBase;
class CScriptValueRef;

namespace qvtest
{
// Captures console log lines while alive.
class LogCapture : public IConsoleSink
{
public:
    LogCapture();
    ~LogCapture() override;
    bool IsOpen() const override { return true; }
    bool Open() override { return true; }
    void AddLine(const std::string& line, uint32_t) override { lines.push_back(line); }
    // True when a line contains the text.
    bool Contains(const std::string& text) const;
    size_t Count(const std::string& text) const;
    std::vector<std::string> lines;
};

// A data folder, a fresh script state and a log capture for one test; the state is closed
// (without saving) at the end.
class ScriptFixtureState
{
public:
    ScriptFixtureState();
    ~ScriptFixtureState();
    lua_State* L() const;
    ScopedDataFolder data;
    LogCapture log;
};

// Runs text into the table on top through the program's loading path: compiled once and
// cached under a key of its own, as a ruleset's script element is.
int LoadCachedScript(lua_State* L, const std::string& text, const char* chunkName = "test");
// Loads text as a script into a new filled environment table (like a package after onInit)
// and leaves that table on the stack; returns LoadScript's result.
int RunInNewEnvironment(lua_State* L, const std::string& text, const char* chunkName = "test");
// One script environment (a filled table, as a package has after its onInit) kept alive for a
// test: bind objects into it, run script text in it, read its globals.
class ScriptEnv
{
public:
    explicit ScriptEnv(lua_State* L);
    ~ScriptEnv();
    ScriptEnv& Bind(const char* name, CScriptBase& object);
    // LoadScript's result: 0, or -1 when the text failed (the error is logged).
    int Run(const std::string& text, const char* chunkName = "test");
    // A global as text (see EnvField).
    std::string Get(const char* name);
    void Push();

private:
    lua_State* m_L;
    CScriptValueRef* m_table;
};

// Compiles the source and dumps it as bytecode (the native side can; scripts cannot).
std::string Bytecode(lua_State* L, const char* source);

// Reads a global of the environment table on top as text (tostring), "nil" when absent.
std::string EnvField(lua_State* L, const char* name);
} // namespace qvtest
