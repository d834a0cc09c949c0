// The program's script state as ruleset loading uses it: created per load with the built-in
// package objects, the ruleset's script packages, onInit and onClose.
#pragma once

#include "ruleset/RulesetScripts.h"

#include <functional>
#include <vector>

class CProgramScripts : public IRulesetScripts
{
public:
    CProgramScripts();

    void CreateState() override;
    void CloseState() override;
    void LoadPackage(CDataNode& element) override;
    void InitPackages() override;
    bool HasPackage(const std::string& name) const override;
    bool HasState() const override;

    // The built-in package objects: each part that owns one adds the making of its fresh
    // script object ("Module", "User", "Interface", "Input", "DB" in that order) and its
    // registration ("Input", "User", "Interface", "Module", "DB" in that order). "DB" is there
    // from the start.
    void AddPackageObject(std::function<void()> createScriptObject);
    void AddPackageRegistration(std::function<void()> registerPackage);

private:
    std::vector<std::function<void()>> m_createObjects;
    std::vector<std::function<void()>> m_registrations;
};
