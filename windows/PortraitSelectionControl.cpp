// The portrait selection control.
#include "windows/PortraitSelectionControl.h"

#include "database/DataBaseNetRole.h"
#include "database/DataFile.h"
#include "database/DataFileLookup.h"
#include "database/DataNode.h"
#include "render/Bitmap.h"
#include "render/Graphics.h"
#include "windows/ControlPicture.h"
#include "windows/ControlWindow.h"

#include <algorithm>
#include <lua.hpp>

namespace
{
CPortraitSelectionControl::PortraitSender& Sender()
{
    static CPortraitSelectionControl::PortraitSender sender;
    return sender;
}

// Holds a picture's pixels locked for the scope.
class CPixelLock
{
public:
    explicit CPixelLock(CBitmap* bitmap) : m_bitmap(bitmap), m_locked(bitmap && bitmap->Lock(nullptr)) {}
    ~CPixelLock()
    {
        if (m_locked)
            m_bitmap->Unlock();
    }
    bool Locked() const { return m_locked; }

private:
    CBitmap* m_bitmap;
    bool m_locked;
};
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
    const size_t cut = path.find_last_of("/\\:");
    std::string file = cut == std::string::npos ? path : path.substr(cut + 1);
    CBitmap* mask = FindRulesetIcon(m_mask);
    CBitmap* base = FindRulesetIcon(m_base);
    m_file = file;
    if (!mask)
        return;
    const int mw = mask->GetWidth(), mh = mask->GetHeight();
    int width = mw, height = mh, ox = 0, oy = 0;
    if (base && base->GetWidth() > mw)
    {
        width = base->GetWidth();
        ox = (base->GetWidth() - mw) / 2;
    }
    if (base && base->GetHeight() > mh)
    {
        height = base->GetHeight();
        oy = (base->GetHeight() - mh) / 2;
    }
    auto composite = std::make_unique<CBitmap>();
    if (!composite->Create(width, height, false, false))
    {
        m_composite.reset();
        return;
    }
    CPixelLock target(composite.get());
    if (!target.Locked())
        return;
    composite->ClearPixels();
    uint8_t pixel[4];
    if (base)
    {
        CPixelLock source(base);
        if (source.Locked())
            for (int y = 0; y < std::min(height, base->GetHeight()); ++y)
                for (int x = 0; x < std::min(width, base->GetWidth()); ++x)
                {
                    base->GetPixel(pixel, x, y, true);
                    composite->SetColor(x, y, uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2]);
                    composite->SetAlpha(x, y, pixel[3]);
                }
    }
    CBitmap portrait;
    bool loaded = false;
    if (std::unique_ptr<CDataFile> data = OpenPortraitFile(file, false))
        loaded = portrait.LoadFromMemory(data->GetContents(), data->View().size(), false) &&
                 portrait.Resize(mw, mh);
    if (loaded)
    {
        CPixelLock source(&portrait);
        CPixelLock masking(mask);
        if (source.Locked() && masking.Locked())
            for (int y = 0; y < mh; ++y)
                for (int x = 0; x < mw; ++x)
                {
                    const int a = mask->GetAlpha(x, y);
                    uint8_t under[4];
                    portrait.GetPixel(pixel, x, y, false);
                    composite->GetPixel(under, x + ox, y + oy, true);
                    uint32_t mixed[3];
                    for (int c = 0; c < 3; ++c)
                        mixed[c] = (uint32_t(pixel[c]) * a + uint32_t(under[c]) * (255 - a)) / 256;
                    composite->SetColor(x + ox, y + oy, mixed[0] << 16 | mixed[1] << 8 | mixed[2]);
                    composite->SetAlpha(x + ox, y + oy, uint8_t(std::min(255, a + under[3])));
                }
    }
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
    if (lua_type(L, 1) != LUA_TSTRING)
        return luaL_error(L, "Invalid parameter to setFile");
    SetFile(lua_tostring(L, 1));
    return 0;
}

int CPortraitSelectionControl::ScriptGetFile(lua_State* L)
{
    if (m_file.empty())
        return 0;
    lua_pushstring(L, m_file.c_str());
    return 1;
}

int CPortraitSelectionControl::ScriptActivate(lua_State*)
{
    if (NetIsClientRole() && !m_file.empty() && Sender())
        Sender()(m_file);
    return 0;
}
