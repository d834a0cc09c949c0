// The script package "DB": findNode and createNode on the campaign tree.
#pragma once

#include "script/ScriptBase.h"

class CDataBasePackage : public CScriptBase
{
public:
    static constexpr const char* kPackageName = "DB";

    static CDataBasePackage& Instance();
    // Registers the package "DB" with the current script state and plugs the node binding
    // into the database. Called once the state is made, with the other built-in packages.
    static void Register();

protected:
    void RegisterMethods(lua_State* L) override;

private:
    CDataBasePackage() : CScriptBase(kPackageName) {}
    int FindNode(lua_State* L);
    int CreateNode(lua_State* L);
};
