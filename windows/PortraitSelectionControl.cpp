// The portrait selection control.
#include "windows/PortraitSelectionControl.h"

#include "database/DataBaseNetRole.h"
#include "database/DataFile.h"
#include "database/DataFileLookup.h"
#include "database/DataNode.h"
#include "render/Bitmap.h"
#include "render/Graphics.h"
#include "render/PortraitComposite.h"
#include "windows/ControlPicture.h"
#include "windows/ControlWindow.h"

#include <lua.hpp>

namespace
{
// One sender is shared by every portrait selection control and is kept in a function-local static.
// It stays empty until SetPortraitSender is called, and until then activate sends nothing.
CPortraitSelectionControl::PortraitSender& Sender()
{
    static CPortraitSelectionControl::PortraitSender sender;
    return sender;
}
} // namespace

void CPortraitSelectionControl::SetPortraitSender(PortraitSender sender)
{
    Sender() = std::move(sender);
}

CPortraitSelectionControl::CPortraitSelectionControl(CControlWindow* window) : CWindowControl(window)
{
    kind = kKind;
}

CPortraitSelectionControl::~CPortraitSelectionControl()
{
    ReleaseScriptTable();
}

// The record argument is ignored, and the result is always 0. The control joins its window only
// when it has one.
int CPortraitSelectionControl::ReadDefinition(CDataNode* definition, CDataBaseNode*)
{
    ReadName(definition);
    ReadParameters(definition);
    if (definition)
    {
        if (const char* base = definition->GetChildText("base"))
            m_base = base;
        if (const char* mask = definition->GetChildText("mask"))
            m_mask = mask;
    }
    if (Window())
        Window()->AddControl(this);
    return 0;
}

void CPortraitSelectionControl::RegisterMethods(lua_State* L)
{
    CWindowControl::RegisterMethods(L);
    static const CScriptMethod methods[] = {
        ScriptMethod<&CPortraitSelectionControl::ScriptSetFile>("setFile"),
        ScriptMethod<&CPortraitSelectionControl::ScriptGetFile>("getFile"),
        ScriptMethod<&CPortraitSelectionControl::ScriptActivate>("activate"),
    };
    RegisterMethodList(L, methods);
}

void CPortraitSelectionControl::SetFile(const std::string& path)
{
    // Everything up to the last '/', '\' or ':' is dropped, so "C:\art\face.png" keeps "face.png".
    const size_t cut = path.find_last_of("/\\:");
    std::string file = cut == std::string::npos ? path : path.substr(cut + 1);
    CBitmap* mask = FindRulesetIcon(m_mask);
    CBitmap* base = FindRulesetIcon(m_base);
    // The file name is stored before any composing. On the early returns below, getFile and
    // activate see the new name while the previous composite is still drawn.
    m_file = file;
    // Without the mask icon nothing is composed, and the previous composite stays.
    if (!mask)
        return;
    const PortraitLayout layout = MeasurePortrait(*mask, base);
    auto composite = std::make_unique<CBitmap>();
    // If the bitmap cannot be created, the old composite is dropped, so Draw shows nothing.
    if (!composite->Create(layout.width, layout.height, false, false))
    {
        m_composite.reset();
        return;
    }
    // The new bitmap is cleared only when it can be locked.
    if (composite->Lock(nullptr))
    {
        composite->ClearPixels();
        composite->Unlock();
    }
    CBitmap portrait;
    bool loaded = false;
    // A missing or unreadable portrait file is not an error: ComposePortrait is given no portrait.
    if (std::unique_ptr<CDataFile> data = OpenPortraitFile(file, false))
        loaded = portrait.LoadFromMemory(data->GetContents(), data->View().size(), false);
    // If composing fails, the earlier composite and the display are kept unchanged.
    if (!ComposePortrait(*composite, *mask, base, loaded ? &portrait : nullptr))
        return;
    m_composite = std::move(composite);
    Invalidate();
}

void CPortraitSelectionControl::Draw(CGraphics& graphics, const RECT* clip)
{
    if (!m_composite)
        return;
    POINT at = CentredInControl(*this, m_composite->GetWidth(), m_composite->GetHeight());
    graphics.DrawBitmap(m_composite.get(), at.x, at.y, 0xFFFFFFFFu, clip);
}

int CPortraitSelectionControl::ScriptSetFile(lua_State* L)
{
    // Only a real string is accepted. A number, which lua_tostring could convert, raises the
    // error.
    if (lua_type(L, 1) != LUA_TSTRING)
        return luaL_error(L, "Invalid parameter to setFile");
    SetFile(lua_tostring(L, 1));
    return 0;
}

int CPortraitSelectionControl::ScriptGetFile(lua_State* L)
{
    // No file gives nil to the script rather than an empty string.
    if (m_file.empty())
        lua_pushnil(L);
    else
        lua_pushstring(L, m_file.c_str());
    return 1;
}

int CPortraitSelectionControl::ScriptActivate(lua_State*)
{
    // Sending happens only in the client role, with a file chosen and a sender plugged in;
    // otherwise activate quietly does nothing.
    if (NetIsClientRole() && !m_file.empty() && Sender())
        Sender()(m_file);
    return 0;
}
