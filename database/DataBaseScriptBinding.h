// Binds database nodes to the script engine through the database's script hook: gives each node
// that scripts have seen one script part (kept on the node), fires the node events, and drops the
// part (and with it every link from scripts) when the node's memory is released.
#pragma once

#include "database/DataBaseScriptHook.h"

struct lua_State;
class CDataBaseNodeScript;

class CDataBaseScriptBinding : public IDataBaseScriptHook
{
public:
    static CDataBaseScriptBinding& Instance();
    ~CDataBaseScriptBinding() override;

    // Plugs the binding into the database (idempotent).
    void Install();

    // Pushes the node's script object (nil for nullptr or without a state).
    void PushNode(lua_State* L, CDataBaseNode* node);
    // The node's script part, made when create is set; nullptr otherwise.
    CDataBaseNodeScript* Part(CDataBaseNode* node, bool create);

    void OnUpdate(CDataBaseNode* node) override;
    void OnChildUpdate(CDataBaseNode* node) override;
    void OnDelete(CDataBaseNode* node) override;
    void OnObserverUpdate(CDataBaseNode* node) override;
    void OnChildAdded(CDataBaseNode* node, CDataBaseNode* child) override;
    void OnNodeReleased(CDataBaseNode* node) override;

private:
    CDataBaseScriptBinding() = default;
    // Fires an event of a node that has a script object (no script object: no handlers).
    void Fire(CDataBaseNode* node, const char* name, CDataBaseNode* argument = nullptr);
};
