// A small Lua 5.1 state for ruleset script packages, used until the program's script state is
// plugged in: restricted environment, no bytecode, a budget against runaway scripts.
#pragma once

#include "ruleset/RulesetScripts.h"

#include <map>
#include <string>
#include <vector>

struct lua_State;

class CInterimScriptHost : public IRulesetScripts
{
public:
    CInterimScriptHost() = default;
    ~CInterimScriptHost() override;

    void CreateState() override;
    void CloseState() override;
    void LoadPackage(const std::string& name, const std::string& code, const std::string& chunkName) override;
    void InitPackages() override;
    bool HasPackage(const std::string& name) const override;
    bool HasState() const override { return m_state != nullptr; }

    // Runs a text in the environment of a package (tests look at what scripts did); the
    // result of the chunk as text, empty on error.
    std::string Evaluate(const std::string& package, const std::string& code);

    static constexpr int kInstructionBudget = 10000000;

private:
    void FillEnvironment(int tableIndex);
    bool CallProtected(int arguments, int results, const std::string& where);

    lua_State* m_state = nullptr;
    std::vector<std::string> m_loadOrder;
    std::map<std::string, int> m_packages; // name to registry reference
};
