// The script side of one database node: the script object of type "databasenode", its
// methods and its events. Made on demand by CDataBaseScriptBinding, kept on the node and
// destroyed with it.
#pragma once

#include "database/DataBaseScriptHook.h"
#include "script/ScriptBase.h"

class CDataBaseNode;

class CDataBaseNodeScript : public CScriptBase, public IDataBaseNodeScriptPart
{
public:
    static constexpr const char* kTypeName = "databasenode";

    explicit CDataBaseNodeScript(CDataBaseNode* node) : CScriptBase(kTypeName), m_node(node) {}
    CDataBaseNode* GetNode() const { return m_node; }

    // The node of a script argument, when it is a live "databasenode"; else nullptr.
    static CDataBaseNode* NodeArgument(lua_State* L, int index);

    // The type code of a script's type name (compared without regard to case); 0 for any
    // other name.
    static unsigned TypeFromScriptName(const char* name);

protected:
    void RegisterMethods(lua_State* L) override;
    void DeclareEvents(lua_State* L) override;

private:
    int GetNodeName(lua_State* L);
    int GetName(lua_State* L);
    int GetVersion(lua_State* L);
    int UpdateVersion(lua_State* L);
    int GetRulesetVersion(lua_State* L);
    int GetParent(lua_State* L);
    int GetChild(lua_State* L);
    int CreateChild(lua_State* L);
    int GetChildren(lua_State* L);
    int GetChildCount(lua_State* L);
    int GetType(lua_State* L);
    int Delete(lua_State* L);
    int GetValue(lua_State* L);
    int SetValue(lua_State* L);
    int GetHolders(lua_State* L);
    int AddHolder(lua_State* L);
    int RemoveHolder(lua_State* L);
    int GetOwner(lua_State* L);
    int IsOwner(lua_State* L);
    int IsStatic(lua_State* L);
    int GetCategory(lua_State* L);
    int SetCategory(lua_State* L);

    CDataBaseNode* m_node;
};
