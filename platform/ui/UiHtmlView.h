// An HTML view: simple HTML laid out into the control's width, scrolled with the arrow keys,
// Page Up/Down and the wheel.
#pragma once

#include "platform/Html/HtmlText.h"
#include "platform/ui/UiControl.h"

namespace qv::ui
{
class CUiHtmlView : public CUiControl
{
public:
    CUiHtmlView(int id, gfx::Rect rect, uint32_t textColour = 0xFF000000, uint32_t background = 0)
        : CUiControl(id, rect, std::string()), m_colour(textColour), m_background(background)
    {
    }
    void SetHtml(const std::string& html);
    bool TakesFocus() const override { return true; }
    void Draw(IUiPainter& painter, bool focused) const override;
    bool OnKey(unsigned key, bool shift) override;
    bool OnWheel(int notches) override;
    void Scroll(int lines);
    int FirstLine() const { return m_first; }

private:
    std::vector<html::HtmlBlock> m_blocks;
    uint32_t m_colour, m_background;
    int m_first = 0;
    mutable int m_lineCount = 0, m_visibleLines = 1;
};
} // namespace qv::ui
