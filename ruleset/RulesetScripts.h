// What ruleset loading needs of the script state: a fresh state per load, the script packages
// of `script` elements, their onInit after the data and their onClose at unload.
#pragma once

#include <string>

class IRulesetScripts
{
public:
    virtual ~IRulesetScripts() = default;
    // A new state with the built-in packages registered; an earlier state is closed first.
    virtual void CreateState() = 0;
    // Runs every package's onClose (name order) and closes the state; nothing survives it.
    virtual void CloseState() = 0;
    // One `script` element's code as a package of that name (empty: unnamed, not registered).
    virtual void LoadPackage(const std::string& name, const std::string& code,
                             const std::string& chunkName) = 0;
    // Runs the packages' onInit in load order.
    virtual void InitPackages() = 0;
    virtual bool HasPackage(const std::string& name) const = 0;
    virtual bool HasState() const = 0;
};
