// Die shapes read from the ruleset, and a custom die's onValue handler.
#include "chat/DieShape.h"

#include "chat/DieType.h"
#include "database/DataNode.h"
#include "database/ScriptElement.h"
#include "render/Bitmap.h"
#include "ruleset/AssetManager.h"
#include "script/ScriptBudget.h"
#include "script/ScriptNumber.h"
#include "script/ScriptState.h"

#include <cstdio>
#include <lua.hpp>

namespace
{
// Turns a null pointer into an empty string and keeps at most the first kMaxName (255) characters,
// so a 300-character name is stored as its first 255.
std::string Cut(const char* text)
{
    return std::string(text ? text : "").substr(0, CDieShape::kMaxName);
}

// A missing child and a child with empty text both give an empty string, so callers cannot tell
// the two apart.
std::string ChildText(CDataNode& element, const char* name)
{
    CDataNode* child = element.FindChild(name);
    return child ? Cut(child->GetText()) : std::string();
}
} // namespace

CDieShape::CDieShape() : CScriptBase("customdie") {}

// m_shapes is stored before anything else, so GetRollType and GetIcon can walk model chains in
// this map later.
int CDieShape::ReadDefinition(CDataNode& element, bool custom, const CAssetMap& shapes)
{
    m_shapes = &shapes;
    const char* name = element.GetAttribute("name");
    if (!name)
        return -1;
    m_name = Cut(name);
    m_custom = custom;
    if (custom)
    {
        const std::string model = ChildText(element, "model");
        // The model is kept only if a shape of that name is already in the map, so a model defined
        // later in the ruleset leaves m_baseModel empty.
        if (!model.empty() && FindDieShape(shapes, model))
            m_baseModel = model;
        m_menuIcon = ChildText(element, "menuicon");
        // The script is loaded only when the model was found; without one, ApplyValueHandler
        // returns the value untouched anyway.
        if (CDataNode* script = element.FindChild("script"); script && !m_baseModel.empty())
            LoadScript(*script);
        // A custom die returns before the type, icon and position are read, so m_type stays 0 and
        // m_iconName stays empty, and GetIcon falls back to the model's icon.
        return 0;
    }
    m_type = GetDieTypeIndex(m_name.c_str());
    m_iconName = ChildText(element, "icon");
    if (CDataNode* position = element.FindChild("position"))
    {
        const char* text = position->GetText();
        // An empty or missing element text falls back to the "point" attribute.
        if (!text || !*text)
            text = position->GetAttribute("point");
        unsigned x = 0, y = 0;
        // "%u" takes "-80" as the unsigned wrap of -80: read back as signed it is -80 again.
        if (text && std::sscanf(text, "%u,%u", &x, &y) == 2)
        {
            m_configuredX = static_cast<int>(x);
            m_configuredY = static_cast<int>(y);
        }
    }
    return 0;
}

void CDieShape::LoadScript(CDataNode& script)
{
    lua_State* L = ScriptState();
    if (!L)
        return;
    // The stack top is saved and restored, so the method table and anything loading leaves behind
    // are popped.
    const int top = lua_gettop(L);
    PushMethodTable();
    if (lua_istable(L, -1))
        LoadScriptElement(&script, m_name.c_str());
    lua_settop(L, top);
}

int CDieShape::GetRollType() const
{
    // A custom die may be modelled on another custom die; a chain that does not end in a plain
    // die within a few links rolls as a d20.
    const CDieShape* shape = this;
    // At most 8 lookups are made, however the chain runs; if it is still on custom shapes after
    // that, the result is the d20.
    for (int link = 0; link < 8 && shape; ++link)
    {
        if (!shape->m_custom)
            return shape->m_type;
        // A model name that is no longer in the map ends the chain, which also gives the d20.
        shape = shape->m_baseModel.empty() || !m_shapes ? nullptr : FindDieShape(*m_shapes, shape->m_baseModel);
    }
    return DieTypeD20;
}

void CDieShape::UpdateScreenPosition(int clientWidth, int clientHeight)
{
    // While following, the tray projection owns the position, so the configured one must not
    // overwrite it.
    if (m_custom || m_following)
        return;
    // Negative values count from the far edge: x = -80 in a 1024-wide client gives 944, while x =
    // 100 stays 100.
    m_screenX = m_configuredX < 0 ? m_configuredX + clientWidth : m_configuredX;
    m_screenY = m_configuredY < 0 ? m_configuredY + clientHeight : m_configuredY;
}

void CDieShape::FollowTrayDie(bool follow, float projectedX, float projectedY, int clientWidth,
                              int clientHeight)
{
    if (m_custom)
        return;
    if (!follow)
    {
        m_following = false;
        // The flag is cleared first, because UpdateScreenPosition does nothing while m_following
        // is set.
        UpdateScreenPosition(clientWidth, clientHeight);
        return;
    }
    m_following = true;
    // The cast truncates toward zero: 12.7 gives 12, and -0.5 gives 0.
    m_screenX = static_cast<int>(projectedX);
    m_screenY = static_cast<int>(projectedY);
}

CBitmap* CDieShape::GetIcon() const
{
    const CDieShape* shape = this;
    for (int link = 0; link < 8 && shape; ++link)
    {
        // A name that the icon registry does not hold falls through to the model's icon, the same
        // as an empty name.
        if (!shape->m_iconName.empty())
            if (CBitmap* icon = TheAssetManager().Icons().FindObject<CBitmap>(shape->m_iconName))
                return icon;
        shape = shape->m_baseModel.empty() || !m_shapes ? nullptr : FindDieShape(*m_shapes, shape->m_baseModel);
    }
    return nullptr;
}

int CDieShape::ApplyValueHandler(int value)
{
    if (m_baseModel.empty())
        return value;
    lua_State* L = ScriptState();
    if (!L || !HasScriptObject())
        return value;
    // The saved top is restored at the end, which drops the script object, the field and any
    // result.
    const int top = lua_gettop(L);
    PushScriptObject();
    lua_getfield(L, -1, "onValue");
    if (lua_isfunction(L, -1))
    {
        // One argument in and one result out; a result that is not a number leaves value as it
        // was.
        lua_pushnumber(L, value);
        if (ScriptProtectedCall(L, 1, 1) == 0 && lua_type(L, -1) == LUA_TNUMBER)
            value = ScriptNumberToInt(lua_tonumber(L, -1), -kValueLimit, kValueLimit).value_or(value);
    }
    lua_settop(L, top);
    return value;
}

CDieShape* FindDieShape(const CAssetMap& shapes, const std::string& name)
{
    return shapes.FindObject<CDieShape>(name);
}
