// An HTML view: simple HTML laid out into the control's width, scrolled with the arrow keys,
// Page Up/Down and the wheel. A text longer than the view shows a bar at its right edge, whose
// thumb says how much there is and where the view stands; a press or drag on the bar scrolls
// there.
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
    void OnPress(int x, int y) override;
    void OnDrag(int x, int y) override;
    void OnRelease(int x, int y, bool inside) override;
    void Scroll(int lines);
    int FirstLine() const { return m_first; }
    // Whether the last drawing showed the bar: the text was longer than the view.
    bool ShowsBar() const { return m_barShown; }

private:
    gfx::Rect BarRect() const;
    void ScrollToBarPoint(int y);

    std::vector<html::HtmlBlock> m_blocks;
    uint32_t m_colour, m_background;
    int m_first = 0;
    bool m_draggingBar = false;
    mutable int m_lineCount = 0, m_visibleLines = 1;
    mutable bool m_barShown = false;
};
} // namespace qv::ui
