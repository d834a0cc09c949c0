// The methods and events of database nodes as scripts see them.
#include "database/DataBaseNodeScript.h"

#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseNodeType.h"
#include "database/DataBaseScriptBinding.h"
#include "database/DiceValue.h"
#include "database/NumberValue.h"
#include "database/PlayerNodeAccess.h"
#include "database/StringValue.h"
#include "database/TokenValue.h"
#include "net/NetUser.h"
#include "net/ProgramMode.h"
#include "platform/ConsoleLog.h"
#include "script/ScriptObject.h"

#include <lua.hpp>
#include <strings.h>
#include <type_traits>
#include <typeinfo>

namespace
{
// Every method that hands a node to a script goes through the binding singleton here. GetParent
// and GetChild may pass nullptr, and what a script then receives is up to the binding.
void PushNode(lua_State* L, CDataBaseNode* node)
{
    CDataBaseScriptBinding::Instance().PushNode(L, node);
}

// Host-only operations: the host itself, not local mode and not a client.
bool IsHost()
{
    // Only ModeHost counts as host. This gates getHolders, addHolder and removeHolder, and whether
    // getOwner reveals a name.
    return ProgramMode == ModeHost;
}

// Expects the target table on the stack top. The pushed string moves it to -2, and lua_setfield
// pops the string again. Passing the length keeps any embedded zero bytes of the text.
void PushCategoryField(lua_State* L, const char* field, const std::string& text)
{
    lua_pushlstring(L, text.data(), text.size());
    lua_setfield(L, -2, field);
}

// Numbers are accepted and converted by lua_tostring, so a field of 12 reads as "12". Nil or any
// other type gives the empty string. The pop leaves the stack as it was, so SetCategory can read
// several fields with the same table index.
std::string TextField(lua_State* L, int table, const char* field)
{
    lua_getfield(L, table, field);
    std::string text;
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)
        text = lua_tostring(L, -1);
    lua_pop(L, 1);
    return text;
}

// The value when it is of that class: for a class without subclasses one compare of the type,
// where a dynamic_cast walks the class tree.
template <class T> T* ValueOf(CDataBaseValue* value)
{
    // With a final class, equal typeid means exactly "is a T". Without the assert, a subclass
    // object would quietly fail the test.
    static_assert(std::is_final_v<T>, "an exact type test needs a class without subclasses");
    // The value must be non-null, since typeid of a dereferenced null polymorphic pointer throws.
    // GetValue returns before this when the node has no value.
    return typeid(*value) == typeid(T) ? static_cast<T*>(value) : nullptr;
}

// Only true numbers count: a numeric string such as "3" gives 0 here, unlike TextField. Fractions
// are cut toward zero by the int conversion, so 2.9 gives 2.
int NumberField(lua_State* L, int table, const char* field)
{
    lua_getfield(L, table, field);
    int number = lua_type(L, -1) == LUA_TNUMBER ? int(lua_tonumber(L, -1)) : 0;
    lua_pop(L, 1);
    return number;
}
} // namespace

CDataBaseNode* CDataBaseNodeScript::NodeArgument(lua_State* L, int index)
{
    // Yields nullptr when the argument is not a "databasenode" script object. It also yields
    // nullptr when it is one whose part has no node.
    auto* part = GetScriptArgument<CDataBaseNodeScript>(L, index, kTypeName);
    return part ? part->m_node : nullptr;
}

// The comparison ignores case, so "Number" and "NUMBER" both give NodeTypeNumber. A null name,
// "node" or any unknown name falls back to NodeTypePlain.
unsigned CDataBaseNodeScript::TypeFromScriptName(const char* name)
{
    static const struct
    {
        const char* name;
        unsigned type;
    } kTypes[] = {
        {"number", NodeTypeNumber}, {"string", NodeTypeString}, {"formattedtext", NodeTypeFormattedText},
        {"dice", NodeTypeDice},     {"token", NodeTypeToken},   {"windowreference", NodeTypeWindowReference},
        {"image", NodeTypeImage},
    };
    if (!name)
        return NodeTypePlain;
    for (const auto& entry : kTypes)
        if (strcasecmp(entry.name, name) == 0)
            return entry.type;
    return NodeTypePlain;
}

void CDataBaseNodeScript::RegisterMethods(lua_State* L)
{
    // Built once on first call. The quoted strings are the names scripts call; the member each is
    // bound to does the work.
    static const CScriptMethod methods[] = {
        ScriptMethod<&CDataBaseNodeScript::GetNodeName>("getNodeName"),
        ScriptMethod<&CDataBaseNodeScript::GetName>("getName"),
        ScriptMethod<&CDataBaseNodeScript::GetVersion>("getVersion"),
        ScriptMethod<&CDataBaseNodeScript::UpdateVersion>("updateVersion"),
        ScriptMethod<&CDataBaseNodeScript::GetRulesetVersion>("getRulesetVersion"),
        ScriptMethod<&CDataBaseNodeScript::GetParent>("getParent"),
        ScriptMethod<&CDataBaseNodeScript::GetChild>("getChild"),
        ScriptMethod<&CDataBaseNodeScript::CreateChild>("createChild"),
        ScriptMethod<&CDataBaseNodeScript::GetChildren>("getChildren"),
        ScriptMethod<&CDataBaseNodeScript::GetChildCount>("getChildCount"),
        ScriptMethod<&CDataBaseNodeScript::GetType>("getType"),
        ScriptMethod<&CDataBaseNodeScript::Delete>("delete"),
        ScriptMethod<&CDataBaseNodeScript::GetValue>("getValue"),
        ScriptMethod<&CDataBaseNodeScript::SetValue>("setValue"),
        ScriptMethod<&CDataBaseNodeScript::GetHolders>("getHolders"),
        ScriptMethod<&CDataBaseNodeScript::AddHolder>("addHolder"),
        ScriptMethod<&CDataBaseNodeScript::RemoveHolder>("removeHolder"),
        ScriptMethod<&CDataBaseNodeScript::GetOwner>("getOwner"),
        ScriptMethod<&CDataBaseNodeScript::IsOwner>("isOwner"),
        ScriptMethod<&CDataBaseNodeScript::IsStatic>("isStatic"),
        ScriptMethod<&CDataBaseNodeScript::GetCategory>("getCategory"),
        ScriptMethod<&CDataBaseNodeScript::SetCategory>("setCategory"),
    };
    RegisterMethodList(L, methods);
}

void CDataBaseNodeScript::DeclareEvents(lua_State* L)
{
    // These five event names are declared for every node script object.
    for (const char* name : {"onUpdate", "onChildUpdate", "onDelete", "onObserverUpdate", "onChildAdded"})
        DeclareEvent(L, name);
}

int CDataBaseNodeScript::GetNodeName(lua_State* L)
{
    // The path uses the same GetPathString(true) form that the sharing code writes into DATAR and
    // deletion messages.
    lua_pushstring(L, m_node->GetPathString(true).c_str());
    return 1;
}

int CDataBaseNodeScript::GetName(lua_State* L)
{
    // The root is hidden from scripts: it has no name, matching getParent, which reports no parent
    // for the root's children.
    if (m_node->IsRoot())
        lua_pushnil(L);
    else
        lua_pushstring(L, m_node->GetName().c_str());
    return 1;
}

int CDataBaseNodeScript::GetVersion(lua_State* L)
{
    // The stored version packs two numbers as major*1000+minor, and scripts get them as two
    // results. For example, 3012 is returned as 3 and 12.
    lua_pushnumber(L, m_node->GetVersion() / 1000);
    lua_pushnumber(L, m_node->GetVersion() % 1000);
    return 2;
}

int CDataBaseNodeScript::UpdateVersion(lua_State*)
{
    // Resets the node to CDataBaseNode::kDefaultVersion and returns no results.
    m_node->SetVersion(CDataBaseNode::kDefaultVersion);
    return 0;
}

int CDataBaseNodeScript::GetRulesetVersion(lua_State* L)
{
    // Split the same way as getVersion: 2005 gives 2 and 5.
    lua_pushnumber(L, m_node->GetRulesetVersion() / 1000);
    lua_pushnumber(L, m_node->GetRulesetVersion() % 1000);
    return 2;
}

int CDataBaseNodeScript::GetParent(lua_State* L)
{
    CDataBaseNode* parent = m_node->GetParent();
    // A parent that is the root is reported as no parent.
    PushNode(L, parent && !parent->IsRoot() ? parent : nullptr);
    return 1;
}

int CDataBaseNodeScript::GetChild(lua_State* L)
{
    // lua_tostring converts a number argument to its text, so getChild(5) looks up the child named
    // "5".
    if (lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TNUMBER)
        return luaL_error(L, "Invalid argument to getChild");
    PushNode(L, m_node->FindNode(lua_tostring(L, 1), true));
    return 1;
}

int CDataBaseNodeScript::CreateChild(lua_State* L)
{
    // With no arguments, a plain child with a fresh name from MakeUniqueChildName is created.
    if (lua_gettop(L) == 0)
    {
        std::string name = m_node->MakeUniqueChildName();
        PushNode(L, m_node->FindOrCreateNode(name, true, NodeTypePlain));
        return 1;
    }
    // The name may be a string or number, and the optional type must be a string when given.
    if (!lua_isstring(L, 1) || (!lua_isnoneornil(L, 2) && !lua_isstring(L, 2)))
        return luaL_error(L, "Invalid argument to createChild");
    std::string name = lua_tostring(L, 1);
    // An existing child is returned unchanged, whatever its type. After
    // createChild("hp","number"), createChild("hp","dice") gives back the same number node.
    if (CDataBaseNode* existing = m_node->FindNode(name, true))
    {
        PushNode(L, existing);
        return 1;
    }
    // A missing or unknown type name makes a plain node.
    unsigned type = TypeFromScriptName(lua_isstring(L, 2) ? lua_tostring(L, 2) : nullptr);
    PushNode(L, m_node->FindOrCreateNode(name, true, type));
    return 1;
}

int CDataBaseNodeScript::GetChildren(lua_State* L)
{
    // The nodes are gathered first: pushing a node's script object runs no script, but the
    // list must not depend on that.
    std::vector<CDataBaseNode*> children;
    for (const auto& child : m_node->Children())
        children.push_back(child.get());
    // Names become hash keys, so the table is pre-sized in its hash part, and pairs() order is not
    // the child order.
    lua_createtable(L, 0, int(children.size()));
    for (CDataBaseNode* child : children)
    {
        lua_pushstring(L, child->GetName().c_str());
        PushNode(L, child);
        // lua_rawset stores without invoking any metamethods.
        lua_rawset(L, -3);
    }
    return 1;
}

int CDataBaseNodeScript::GetChildCount(lua_State* L)
{
    lua_pushnumber(L, double(m_node->GetChildCount()));
    return 1;
}

int CDataBaseNodeScript::GetType(lua_State* L)
{
    // Unlisted codes come back as "node".
    lua_pushstring(L, DataBaseNodeTypeName(m_node->GetType()));
    return 1;
}

int CDataBaseNodeScript::Delete(lua_State*)
{
    // Deleting may release this very part (once the notification ends): nothing of it is
    // touched afterwards.
    CDataBaseNode* node = m_node;
    // A delete issued while the node is already being deleted does nothing.
    if (!node->IsDeleting())
        node->Delete();
    return 0;
}

int CDataBaseNodeScript::GetValue(lua_State* L)
{
    CDataBaseValue* value = m_node->GetValue();
    // No value, or a value of the wrong class, gives zero results rather than nil.
    if (!value)
        return 0;
    switch (m_node->GetType())
    {
    case NodeTypeNumber:
        // Number and string use an exact type test; dice and token accept any subclass through
        // dynamic_cast.
        if (auto* number = ValueOf<CNumberValue>(value))
        {
            lua_pushnumber(L, number->Get());
            return 1;
        }
        return 0;
    case NodeTypeString:
        if (auto* text = ValueOf<CStringValue>(value))
        {
            lua_pushlstring(L, text->Text().data(), text->Text().size());
            return 1;
        }
        return 0;
    case NodeTypeDice:
        if (auto* dice = dynamic_cast<CDiceValue*>(value))
        {
            // An empty dice list is returned as nil, not as an empty table.
            if (dice->Dice().empty())
            {
                lua_pushnil(L);
                return 1;
            }
            lua_createtable(L, int(dice->Dice().size()), 0);
            int index = 1;
            for (const std::string& die : dice->Dice())
            {
                lua_pushstring(L, die.c_str());
                // Dice go to indices 1, 2, 3 and so on, in the value's own order.
                lua_rawseti(L, -2, index++);
            }
            return 1;
        }
        return 0;
    case NodeTypeToken:
        if (auto* token = dynamic_cast<CTokenValue*>(value))
        {
            lua_pushstring(L, token->GetPrototypeName().c_str());
            return 1;
        }
        return 0;
    case NodeTypeFormattedText:
    case NodeTypeImage:
        // Formatted text and image give one nil result, while unlisted types such as window
        // reference give none.
        lua_pushnil(L);
        return 1;
    default:
        // The window reference value belongs to the window system and is not built here.
        return 0;
    }
}

int CDataBaseNodeScript::SetValue(lua_State* L)
{
    // While the node's update guard is set, the call is only logged and changes nothing.
    if (m_node->IsUpdateGuarded())
    {
        LogConsoleMessage("A recursive update invoked by setValue terminated", LogScript, LogWarning);
        return 0;
    }
    CDataBaseValue* value = m_node->GetValue();
    if (!value)
        return 0;
    switch (m_node->GetType())
    {
    case NodeTypeNumber:
        if (auto* number = dynamic_cast<CNumberValue*>(value))
        {
            // lua_tonumber turns a non-number into 0, and the value is narrowed to float.
            number->Set(float(lua_tonumber(L, 1)));
            number->NotifyChanged(false);
        }
        break;
    case NodeTypeString:
        if (auto* text = dynamic_cast<CStringValue*>(value))
        {
            size_t length = 0;
            // Numbers pass lua_isstring and are stored as their text. Any other type stores the
            // empty string, and the explicit length keeps embedded zeros.
            const char* chars = lua_isstring(L, 1) ? lua_tolstring(L, 1, &length) : nullptr;
            text->SetText(std::string_view(chars ? chars : "", length));
            text->NotifyChanged(false);
        }
        break;
    case NodeTypeDice:
        // A non-table argument leaves the dice untouched.
        if (auto* dice = dynamic_cast<CDiceValue*>(value); dice && lua_istable(L, 1))
        {
            // The old dice are cleared first and only string entries are added. lua_next follows
            // no set order, so the dice need not follow the table's indices.
            dice->Clear();
            lua_pushnil(L);
            while (lua_next(L, 1))
            {
                if (lua_type(L, -1) == LUA_TSTRING)
                    dice->AddDie(lua_tostring(L, -1));
                lua_pop(L, 1);
            }
            dice->NotifyChanged(false);
        }
        break;
    case NodeTypeToken:
        if (auto* token = dynamic_cast<CTokenValue*>(value))
        {
            // Anything that is not a string or number passes nullptr as the name.
            token->SetPrototypeName(lua_isstring(L, 1) ? lua_tostring(L, 1) : nullptr);
            token->NotifyChanged(false);
        }
        break;
    // Plain, formatted text, image and window reference nodes ignore setValue.
    default:
        break;
    }
    return 0;
}

int CDataBaseNodeScript::GetHolders(lua_State* L)
{
    // Off the host, nothing is returned, not even nil.
    if (!IsHost())
        return 0;
    const auto& holders = m_node->GetHolders();
    lua_createtable(L, int(holders.size()), 0);
    int index = 1;
    for (CNetUser* user : holders)
    {
        lua_pushstring(L, user->GetName().c_str());
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

int CDataBaseNodeScript::AddHolder(lua_State* L)
{
    if (!IsHost() || !lua_isstring(L, 1))
        return 0;
    // The second argument counts as true unless it is nil, false or absent.
    m_node->AddHolder(lua_tostring(L, 1), lua_toboolean(L, 2) != 0, false);
    return 0;
}

int CDataBaseNodeScript::RemoveHolder(lua_State* L)
{
    if (!IsHost() || !lua_isstring(L, 1))
        return 0;
    m_node->RemoveHolder(lua_tostring(L, 1));
    return 0;
}

int CDataBaseNodeScript::GetOwner(lua_State* L)
{
    CNetUser* owner = m_node->GetOwner();
    // Off the host, the owner is reported as nil even when the node has one.
    if (IsHost() && owner)
        lua_pushstring(L, owner->GetName().c_str());
    else
        lua_pushnil(L);
    return 1;
}

int CDataBaseNodeScript::IsOwner(lua_State* L)
{
    // Unlike getOwner, this answer is not limited to the host.
    lua_pushboolean(L, CPlayerNodeAccess::IsOwnedHere(*m_node));
    return 1;
}

int CDataBaseNodeScript::IsStatic(lua_State* L)
{
    lua_pushboolean(L, m_node->IsStatic());
    return 1;
}

int CDataBaseNodeScript::GetCategory(lua_State* L)
{
    const CNodeCategory& category = m_node->GetCategory();
    // Four hash slots are reserved for the name, mergeid, base and decal fields.
    lua_createtable(L, 0, 4);
    PushCategoryField(L, "name", category.GetName());
    PushCategoryField(L, "mergeid", category.GetMergeId());
    lua_pushnumber(L, category.GetBaseIcon());
    lua_setfield(L, -2, "base");
    lua_pushnumber(L, category.GetDecalIcon());
    lua_setfield(L, -2, "decal");
    return 1;
}

int CDataBaseNodeScript::SetCategory(lua_State* L)
{
    if (!lua_istable(L, 1))
        return luaL_error(L, "Invalid argument to setCategory");
    // Missing fields become "" or 0, so setCategory({}) sets an all-empty category. A table from
    // getCategory round-trips.
    CNodeCategory category(TextField(L, 1, "name"), TextField(L, 1, "mergeid"), NumberField(L, 1, "base"),
                           NumberField(L, 1, "decal"));
    m_node->SetCategory(category);
    return 0;
}
