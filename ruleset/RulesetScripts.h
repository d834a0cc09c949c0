// What ruleset loading needs of the script state: a fresh state per load with the built-in
// packages, the script packages of `script` elements, their onInit after the data and their
// onClose at unload.
#pragma once

#include <string>

class CDataNode;

class IRulesetScripts
{
public:
    virtual ~IRulesetScripts() = default;
    // A new state with the built-in packages registered; an earlier state is closed first.
    virtual void CreateState() = 0;
    // Runs every package's onClose (name order) and closes the state; nothing survives it.
    virtual void CloseState() = 0;
    // One `script` element as a package named by its `name` (none: run and dropped).
    virtual void LoadPackage(CDataNode& element) = 0;
    // Runs the packages' onInit in load order.
    virtual void InitPackages() = 0;
    virtual bool HasPackage(const std::string& name) const = 0;
    virtual bool HasState() const = 0;
};
