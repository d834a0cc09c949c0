// A push button: a normal button, a latched tab (drawn pressed while latched) or the close "x".
#pragma once

#include "platform/ui/UiControl.h"

namespace qv::ui
{
class CUiButton : public CUiControl
{
public:
    enum Kind
    {
        Normal,
        Tab,
        Close,
    };
    CUiButton(int id, gfx::Rect rect, std::string text, Kind kind = Normal)
        : CUiControl(id, rect, std::move(text)), m_kind(kind)
    {
    }
    bool TakesFocus() const override { return true; }
    void Draw(IUiPainter& painter, bool focused) const override;
    bool OnKey(unsigned key, bool shift) override;
    void OnPress(int x, int y) override;
    void OnRelease(int x, int y, bool inside) override;

    bool Latched() const { return m_latched; }
    void SetLatched(bool on) { m_latched = on; }
    bool Pressed() const { return m_pressed; }

private:
    Kind m_kind;
    bool m_latched = false;
    bool m_pressed = false;
};
} // namespace qv::ui
