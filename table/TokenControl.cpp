// The token control: binding its token value, drawing the prototype's picture, drags and drops
// of tokens, and its script methods.
#include "table/TokenControl.h"

#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseNodeType.h"
#include "database/DataBaseScriptBinding.h"
#include "database/DataNode.h"
#include "database/TokenValue.h"
#include "desktop/CursorId.h"
#include "desktop/DragDropToken.h"
#include "desktop/MouseCursor.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "render/Graphics.h"
#include "ruleset/AssetManager.h"
#include "ruleset/TokenPrototype.h"
#include "table/TokenContainer.h"
#include "table/TokenInstance.h"
#include "windows/ControlFactory.h"
#include "windows/ControlValueBinding.h"
#include "windows/ControlWindow.h"
#include "windows/WindowInstance.h"
#include "windows/XmlValues.h"

#include <algorithm>
#include <lua.hpp>

CTokenControl::CTokenControl(CControlWindow* window) : CWindowControl(window, "tokencontrol") {}

CTokenControl::~CTokenControl()
{
    // Ends the use begun in ReadDefinition or OnNodeDeleted before the node is unwatched.
    if (m_value)
        m_value->EndUse();
    Unbind();
    ReleaseScriptTable();
}

void CTokenControl::Unbind()
{
    // Used both on destruction and when the bound node is deleted.
    UnwatchValueNode(m_node, *this, *this);
}

void CTokenControl::OnNodeDeleted(CDataBaseNode*)
{
    // The control keeps showing the same prototype, now from a value it owns that is tied to no
    // node.
    const std::string name = m_value->GetPrototypeName();
    m_value->EndUse();
    Unbind();
    auto own = std::make_unique<CTokenValue>(nullptr);
    own->SetPrototypeName(name.c_str());
    own->BeginUse();
    m_value = own.get();
    // m_owned keeps the new value alive as long as the control, and m_value points at it.
    m_owned = std::move(own);
    Invalidate();
}

int CTokenControl::ReadDefinition(CDataNode* definition, CDataBaseNode* record)
{
    // A name that cannot be read fails the definition only when there is a record to bind to.
    if (ReadName(definition) != 0 && record)
        return -1;
    // The bound value must be a CTokenValue; anything else fails the definition.
    m_value = dynamic_cast<CTokenValue*>(BindControlValue(definition, name, record, NodeTypeToken, m_owned));
    if (!m_value)
        return -1;
    m_node = WatchValueNode(*m_value, *this, *this);
    ReadParameters(definition);
    // The empty icon's name is cut to 1023 characters and looked up only at the first draw.
    m_emptyIconName = qv::xmlvalues::Cut(definition->GetChildText("empty"), 1023);
    m_value->BeginUse();
    if (Window())
        Window()->AddControl(this);
    return 0;
}

void CTokenControl::NotifyChanged()
{
    // With no value, or when the value reports a change, OnValueChanged runs. A value that reports
    // 0 changes nothing.
    if (!m_value || m_value->NotifyChanged(false) != 0)
        OnValueChanged();
}

void CTokenControl::SetChanged()
{
    // Only a window instance records the change.
    if (auto* window = dynamic_cast<CWindowInstance*>(Window()))
        window->SetChanged();
}

MouseResult CTokenControl::OnDrop(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data)
{
    // The base handler comes first; only kMouseNoHandler lets this control act.
    const MouseResult base = CWindowControl::OnDrop(message, keys, point, data);
    if (base != kMouseNoHandler)
        return base;
    if (!data || !data->HasType("token") || !m_value)
        return kMouseNotHandled;
    // A node this side may not change takes the drop and stays as it is.
    if (m_node && !m_node->IsWritable())
        return kMouseHandled;
    data->SelectType("token");
    const std::string* name = data->GetTokenPrototypeName();
    // A dragged token with no prototype name clears the value.
    m_value->SetPrototypeName(name ? name->c_str() : nullptr);
    NotifyChanged();
    return kMouseHandled;
}

MouseResult CTokenControl::OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current)
{
    const MouseResult base = CWindowControl::OnDrag(message, keys, press, current);
    if (base != kMouseNoHandler)
        return base;
    // Any message other than a mouse move ends the drag, so the next move may start a new one.
    if (message != qv::kWmMouseMove)
    {
        m_dragStarted = false;
        return kMouseHandled;
    }
    // One drag per press; an empty control starts none.
    if (m_dragStarted || !m_value || !m_value->GetPrototype())
        return kMouseHandled;
    auto token = std::make_unique<CDragDropToken>();
    token->SetType("token");
    token->SetTokenPrototype(CTokenPrototypeRef(m_value->GetPrototype()));
    MouseCursor().SetDragData(std::move(token));
    m_dragStarted = true;
    return kMouseHandled;
}

void CTokenControl::OnHover(bool entering)
{
    CWindowControl::OnHover(entering);
    MouseCursor().SetCursor(entering ? kCursorGrab : kCursorArrow);
    Invalidate();
}

void CTokenControl::Draw(CGraphics& graphics, const RECT* clip)
{
    DrawFrames(graphics, clip);
    // The icon is looked up once. A missing name or icon stays null and is not searched again.
    if (!m_emptyIconLooked)
    {
        m_emptyIconLooked = true;
        if (!m_emptyIconName.empty())
            m_emptyIcon = TheAssetManager().Icons().FindObject<CBitmap>(m_emptyIconName);
    }
    CTokenPrototype* prototype = m_value ? m_value->GetPrototype() : nullptr;
    const CBitmap* picture = prototype ? prototype->GetBitmap() : nullptr;
    // Only a real prototype picture gets a shadow; the empty icon does not.
    const bool shadowed = picture != nullptr;
    if (!picture)
        picture = m_emptyIcon;
    const POINT origin = Window() ? Window()->Position() : POINT{0, 0};
    const RECT area{rect.left + origin.x, rect.top + origin.y, rect.right + origin.x, rect.bottom + origin.y};
    if (picture && picture->GetWidth() > 0 && picture->GetHeight() > 0)
    {
        const int width = area.right - area.left, height = area.bottom - area.top;
        float scale = 1.0f;
        int x = area.left, y = area.top;
        // A picture larger than the area is scaled down to fit, keeping its proportions, at the
        // top left. For example, 200×100 in 100×100 gives scale 0.5. A smaller picture is centred
        // at full size: 40×20 in 100×100 sits 30 and 40 pixels in.
        if (picture->GetWidth() > width || picture->GetHeight() > height)
            scale = std::min(float(width) / float(picture->GetWidth()),
                             float(height) / float(picture->GetHeight()));
        else
        {
            x += (width - picture->GetWidth()) / 2;
            y += (height - picture->GetHeight()) / 2;
        }
        if (shadowed)
        {
            // The shadow is drawn 1 right and 2 down, then the picture 1 left and 1 up, so the two
            // sit 2 and 3 pixels apart.
            graphics.DrawBitmapScaled(picture, x + 1, y + 2, scale, 0x7F000000, clip);
            --x, --y;
        }
        graphics.DrawBitmapScaled(picture, x, y, scale, 0xFFFFFFFF, clip);
    }
    DrawWidgets(graphics, area, clip);
}

// Script --------------------------------------------------------------------------------

void CTokenControl::RegisterMethods(lua_State* L)
{
    CWindowControl::RegisterMethods(L);
    // The table is built once and registered for each Lua state.
    static const CScriptMethod methods[] = {
        ScriptMethod<&CTokenControl::ScriptGetPrototype>("getPrototype"),
        ScriptMethod<&CTokenControl::ScriptSetPrototype>("setPrototype"),
        ScriptMethod<&CTokenControl::ScriptPopulateFromImageNode>("populateFromImageNode"),
        ScriptMethod<&CTokenControl::ScriptGetDatabaseNode>("getDatabaseNode"),
    };
    RegisterMethodList(L, methods);
}

int CTokenControl::ScriptGetPrototype(lua_State* L)
{
    // Gives an empty string when there is no value.
    lua_pushstring(L, m_value ? m_value->GetPrototypeName().c_str() : "");
    return 1;
}

int CTokenControl::ScriptSetPrototype(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TSTRING)
        return luaL_error(L, "Invalid parameter to setPrototype");
    const char* name = lua_tostring(L, 1);
    // A name with no known prototype clears the value.
    m_value->SetPrototypeName(FindTokenPrototype(name) ? name : nullptr);
    NotifyChanged();
    SetChanged();
    return 0;
}

int CTokenControl::ScriptPopulateFromImageNode(lua_State* L)
{
    // Wrong argument types return nothing instead of raising an error, unlike setPrototype.
    if (lua_type(L, 1) != LUA_TSTRING || lua_type(L, 2) != LUA_TNUMBER)
        return 0;
    CDataBaseNode* node = CampaignRoot().FindNode(lua_tostring(L, 1), false);
    if (!node || node->GetType() != NodeTypeImage)
        return 0;
    CTokenContainer* container = FindTokenContainer(node);
    // The number is truncated to an int id.
    CTokenInstance* token = container ? container->FindToken(int(lua_tonumber(L, 2))) : nullptr;
    if (!token)
        return 0;
    m_value->SetPrototypeName(token->GetPrototypeName().c_str());
    NotifyChanged();
    SetChanged();
    // The found token's script object is the one result.
    token->PushScriptObject();
    return 1;
}

int CTokenControl::ScriptGetDatabaseNode(lua_State* L)
{
    // With no value, a null node is pushed.
    CDataBaseScriptBinding::Instance().PushNode(L, m_value ? m_value->GetNode() : nullptr);
    return 1;
}

void RegisterTokenControlMakers()
{
    // Both names make the same control class.
    CControlFactory::Instance().SetMaker("tokencontrol", CControlFactory::MakerOf<CTokenControl>());
    CControlFactory::Instance().SetMaker("tokenfield", CControlFactory::MakerOf<CTokenControl>());
}
