// HTML views.
#include "platform/ui/UiHtmlView.h"

#include "platform/Html/HtmlLayout.h"
#include "platform/input/WindowMessages.h"

#include <algorithm>

namespace qv::ui
{
void CUiHtmlView::SetHtml(const std::string& html)
{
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
    auto lines = html::LayoutHtml(m_blocks, r.Width() - 8,
                                  [&](const std::string& text, bool) { return painter.TextWidth(text); });
    int height = std::max(1, painter.LineHeight());
    m_lineCount = static_cast<int>(lines.size());
    m_visibleLines = std::max(1, (r.Height() - 8) / height);
    int y = r.top + 4;
    for (size_t i = static_cast<size_t>(std::max(0, m_first)); i < lines.size() && y + height <= r.bottom - 4;
         ++i, y += height)
        for (const html::HtmlPiece& piece : lines[i].pieces)
        {
            painter.DrawText(r.left + 4 + piece.x, y, piece.text, m_colour);
            // Bold is drawn twice, one pixel apart.
            if (piece.bold)
                painter.DrawText(r.left + 5 + piece.x, y, piece.text, m_colour);
        }
}

void CUiHtmlView::Scroll(int lines)
{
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
