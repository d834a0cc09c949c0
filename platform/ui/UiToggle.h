// An on/off toggle: an indicator and a caption ("Use password").
#pragma once

#include "platform/ui/UiControl.h"

namespace qv::ui
{
class CUiToggle : public CUiControl
{
public:
    CUiToggle(int id, gfx::Rect rect, std::string text) : CUiControl(id, rect, std::move(text)) {}
    bool TakesFocus() const override { return true; }
    void Draw(IUiPainter& painter, bool focused) const override;
    bool OnKey(unsigned key, bool shift) override;
    void OnRelease(int x, int y, bool inside) override;

    bool On() const { return m_on; }
    void SetOn(bool on) { m_on = on; }

private:
    void Flip();
    bool m_on = false;
};
} // namespace qv::ui
