// HTML views.
#include "platform/ui/UiHtmlView.h"

#include "platform/Html/HtmlLayout.h"
#include "platform/input/WindowMessages.h"

#include <algorithm>

namespace qv::ui
{
namespace
{
// Space around the text and around the bar.
constexpr int kMargin = 4;
constexpr int kBarWidth = 6;
constexpr int kMinimumThumb = 12;
} // namespace

void CUiHtmlView::SetHtml(const std::string& html)
{
    // Scrolling restarts at the top; the line count only changes at the next Draw.
    m_blocks = html::ParseHtml(html);
    m_first = 0;
}

void CUiHtmlView::Draw(IUiPainter& painter, bool focused) const
{
    const gfx::Rect& r = Rect();
    if (m_background)
        painter.FillRect(r, m_background);
    if (focused)
        painter.FrameRect(r, 0x80FFFFFF);
    auto measure = [&](const std::string& text, bool) { return painter.TextWidth(text); };
    const int height = std::max(1, painter.LineHeight());
    // A 100-pixel view with 16-pixel lines holds (100 - 8) / 16 = 5 lines, never fewer than 1.
    m_visibleLines = std::max(1, (r.Height() - 2 * kMargin) / height);
    // The layout runs at full width to see if a bar is needed, then again narrower by kMargin +
    // kBarWidth. The narrower layout may only add lines, so the bar stays needed.
    auto lines = html::LayoutHtml(m_blocks, r.Width() - 2 * kMargin, measure);
    // A text longer than the view makes room for the bar beside it.
    m_barShown = static_cast<int>(lines.size()) > m_visibleLines;
    if (m_barShown)
        lines = html::LayoutHtml(m_blocks, r.Width() - 3 * kMargin - kBarWidth, measure);
    m_lineCount = static_cast<int>(lines.size());
    int y = r.top + kMargin;
    // Lines are drawn from m_first while a whole line fits above the bottom margin.
    for (size_t i = static_cast<size_t>(std::max(0, m_first));
         i < lines.size() && y + height <= r.bottom - kMargin; ++i, y += height)
        for (const html::HtmlPiece& piece : lines[i].pieces)
        {
            painter.DrawText(r.left + kMargin + piece.x, y, piece.text, m_colour);
            // Bold is drawn twice, one pixel apart.
            if (piece.bold)
                painter.DrawText(r.left + kMargin + 1 + piece.x, y, piece.text, m_colour);
        }
    if (!m_barShown)
        return;
    const gfx::Rect bar = BarRect();
    painter.FillRect(bar, 0x40FFFFFF);
    // The thumb's share of the bar is visible over total lines: a 92-pixel bar, 5 visible and 20
    // lines give 23 pixels, never below 12. With range 15 and m_first 15 the thumb's top sits 69
    // pixels down.
    const int thumb = std::max(kMinimumThumb, bar.Height() * m_visibleLines / m_lineCount);
    const int range = std::max(1, m_lineCount - m_visibleLines);
    const int top = bar.top + (bar.Height() - thumb) * std::min(m_first, range) / range;
    painter.FillRect({bar.left, top, bar.right, top + thumb}, 0xC0FFFFFF);
}

gfx::Rect CUiHtmlView::BarRect() const
{
    const gfx::Rect& r = Rect();
    return {r.right - kMargin - kBarWidth, r.top + kMargin, r.right - kMargin, r.bottom - kMargin};
}

void CUiHtmlView::ScrollToBarPoint(int y)
{
    // The thumb's middle goes to the point.
    const gfx::Rect bar = BarRect();
    const int line = (y - bar.top) * m_lineCount / std::max(1, bar.Height());
    Scroll(line - m_visibleLines / 2 - m_first);
}

void CUiHtmlView::OnPress(int x, int y)
{
    // The bar is hit from kMargin left of it, a wider target than drawn, and only when the last
    // drawing showed it.
    m_draggingBar = m_barShown && x >= BarRect().left - kMargin;
    if (m_draggingBar)
        ScrollToBarPoint(y);
}

void CUiHtmlView::OnDrag(int, int y)
{
    if (m_draggingBar)
        ScrollToBarPoint(y);
}

void CUiHtmlView::OnRelease(int, int, bool)
{
    // Any release ends a bar drag, wherever the pointer is.
    m_draggingBar = false;
}

void CUiHtmlView::Scroll(int lines)
{
    // Uses counts from the last Draw: m_first stays between 0 and lines less visible ones, and
    // stays 0 before any drawing.
    m_first = std::clamp(m_first + lines, 0, std::max(0, m_lineCount - m_visibleLines));
}

bool CUiHtmlView::OnWheel(int notches)
{
    // Three lines a notch.
    Scroll(notches * 3);
    return true;
}

bool CUiHtmlView::OnKey(unsigned key, bool)
{
    switch (key)
    {
    case kVkUp:
        Scroll(-1);
        return true;
    case kVkDown:
        Scroll(1);
        return true;
    case kVkPrior:
        Scroll(-m_visibleLines);
        return true;
    case kVkNext:
        Scroll(m_visibleLines);
        return true;
    default:
        return false;
    }
}
} // namespace qv::ui
