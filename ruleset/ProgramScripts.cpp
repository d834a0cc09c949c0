// The program's script state as ruleset loading uses it.
#include "ruleset/ProgramScripts.h"

#include "database/DataBasePackage.h"
#include "database/ScriptElement.h"
#include "script/ScriptPackageRegistry.h"
#include "script/ScriptState.h"

CProgramScripts::CProgramScripts()
{
    AddPackageObject([] { CDataBasePackage::Instance().CreateFreshScriptObject(); });
    AddPackageRegistration([] { CDataBasePackage::Register(); });
}

void CProgramScripts::AddPackageObject(std::function<void()> createScriptObject)
{
    // "DB" comes last of the five: later parts go before it.
    m_createObjects.insert(m_createObjects.empty() ? m_createObjects.end() : m_createObjects.end() - 1,
                           std::move(createScriptObject));
}

void CProgramScripts::AddPackageRegistration(std::function<void()> registerPackage)
{
    m_registrations.insert(m_registrations.empty() ? m_registrations.end() : m_registrations.end() - 1,
                           std::move(registerPackage));
}

void CProgramScripts::CreateState()
{
    CreateScriptState();
    for (auto& create : m_createObjects)
        create();
    for (auto& registration : m_registrations)
        registration();
}

void CProgramScripts::CloseState()
{
    // The registries were written by the shell before the unload; nothing is saved here.
    CloseScriptState();
}

void CProgramScripts::LoadPackage(CDataNode& element)
{
    LoadScriptPackageElement(&element);
}

void CProgramScripts::InitPackages()
{
    InitScriptPackages();
}

bool CProgramScripts::HasPackage(const std::string& name) const
{
    return ScriptState() && CScriptPackageRegistry::Instance().IsRegistered(name);
}

bool CProgramScripts::HasState() const
{
    return ScriptState() != nullptr;
}
