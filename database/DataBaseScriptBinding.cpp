// Database nodes as script objects, bound through the database's script hook.
#include "database/DataBaseScriptBinding.h"

#include "database/DataBaseNode.h"
#include "database/DataBaseNodeScript.h"

#include <lua.hpp>
#include <memory>

CDataBaseScriptBinding& CDataBaseScriptBinding::Instance()
{
    static CDataBaseScriptBinding binding;
    return binding;
}

CDataBaseScriptBinding::~CDataBaseScriptBinding()
{
    if (DataBaseScriptHook() == this)
        SetDataBaseScriptHook(nullptr);
}

void CDataBaseScriptBinding::Install()
{
    SetDataBaseScriptHook(this);
}

CDataBaseNodeScript* CDataBaseScriptBinding::Part(CDataBaseNode* node, bool create)
{
    if (!node)
        return nullptr;
    // Only this binding sets a node's part.
    if (IDataBaseNodeScriptPart* part = node->GetScriptPart())
        return static_cast<CDataBaseNodeScript*>(part);
    if (!create)
        return nullptr;
    auto part = std::make_unique<CDataBaseNodeScript>(node);
    CDataBaseNodeScript* raw = part.get();
    node->SetScriptPart(std::move(part));
    return raw;
}

void CDataBaseScriptBinding::PushNode(lua_State* L, CDataBaseNode* node)
{
    if (!node)
    {
        lua_pushnil(L);
        return;
    }
    Part(node, true)->PushScriptObject();
}

void CDataBaseScriptBinding::Fire(CDataBaseNode* node, const char* name, CDataBaseNode* argument)
{
    CDataBaseNodeScript* part = Part(node, false);
    if (!part || !part->HasScriptObject())
        return;
    if (argument)
        part->FireScriptEvent(name, {part, Part(argument, true)});
    else
        part->FireScriptEvent(name, {part});
}

void CDataBaseScriptBinding::OnUpdate(CDataBaseNode* node)
{
    Fire(node, "onUpdate");
}

void CDataBaseScriptBinding::OnChildUpdate(CDataBaseNode* node)
{
    Fire(node, "onChildUpdate");
}

void CDataBaseScriptBinding::OnDelete(CDataBaseNode* node)
{
    Fire(node, "onDelete");
}

void CDataBaseScriptBinding::OnObserverUpdate(CDataBaseNode* node)
{
    Fire(node, "onObserverUpdate");
}

void CDataBaseScriptBinding::OnChildAdded(CDataBaseNode* node, CDataBaseNode* child)
{
    Fire(node, "onChildAdded", child);
}

void CDataBaseScriptBinding::OnNodeReleased(CDataBaseNode* node)
{
    // Destroying the part releases its script object: the userdata and every method closure
    // scripts still hold lose the node, and the handlers set on it go.
    node->TakeScriptPart().reset();
}
