// A widget that shows an icon of the ruleset, optionally tinted (script type "bitmapwidget").
#pragma once

#include "desktop/WidgetBase.h"

class CBitmap;

class CBitmapWidget : public CWidgetBase
{
public:
    explicit CBitmapWidget(CWidgetContainer& container) : CWidgetBase("bitmapwidget", container) {}

    void DrawContent(CGraphics& graphics, const RECT& content, const RECT* clip) override;
    SIZE GetSize() const override;

    // The icon of that name, or none (also for an empty name).
    void SetBitmap(const char* iconName);
    const CBitmap* GetBitmap() const { return m_bitmap; }
    void SetTint(bool on, uint32_t tint)
    {
        m_tinted = on;
        m_tint = tint;
    }

protected:
    void RegisterMethods(lua_State* L) override;

private:
    int ScriptSetBitmap(lua_State* L);
    int ScriptGetBitmap(lua_State* L);
    int ScriptGetBitmapName(lua_State* L);
    int ScriptSetColor(lua_State* L);

    CBitmap* m_bitmap = nullptr; // the asset registry's
    // Neither setBitmap nor addBitmapWidget fills it: getBitmapName answers "".
    std::string m_bitmapName;
    bool m_tinted = false;
    uint32_t m_tint = 0;
};
