// Static text.
#include "platform/ui/UiLabel.h"

#include <algorithm>

namespace qv::ui
{
// The text splits at '\n' before wrapping. The loop runs while start <= size, so a trailing "\n"
// adds an empty line and an empty text gives one empty line.
std::vector<std::string> CUiLabel::Lines(const std::string& text, int width, IUiPainter& painter)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string rest = text.substr(start, end - start);
        // The longest run of whole words that fits; a word wider than the label stands alone.
        while (painter.TextWidth(rest) > width)
        {
            // Searches back for the last space whose prefix fits. If none fits, the cut is at the
            // first space so a long word stands alone; with no space left, the rest stays as one
            // over-wide line.
            size_t cut = rest.size();
            do
                cut = cut == 0 ? std::string::npos : rest.rfind(' ', cut - 1);
            while (cut != std::string::npos && cut > 0 && painter.TextWidth(rest.substr(0, cut)) > width);
            if (cut == std::string::npos || cut == 0)
            {
                cut = rest.find(' ');
                if (cut == std::string::npos)
                    break;
            }
            lines.push_back(rest.substr(0, cut));
            // Spaces after the cut are dropped from the next line's start.
            rest = rest.substr(rest.find_first_not_of(' ', cut) == std::string::npos ? rest.size()
                                                                                       : rest.find_first_not_of(' ', cut));
        }
        lines.push_back(rest);
        start = end + 1;
    }
    return lines;
}

std::string CUiLabel::TooltipAt(int, int) const
{
    // Only a label cut at its last drawing offers its whole text.
    return m_cut ? Text() : std::string();
}

void CUiLabel::Draw(IUiPainter& painter, bool) const
{
    std::vector<std::string> lines = Lines(Text(), Rect().Width(), painter);
    // Trailing empty lines are dropped so they don't count against the height.
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    // At least one line is kept: 40 pixels with 16-pixel lines hold 2.
    const size_t fit = static_cast<size_t>(std::max(1, Rect().Height() / std::max(1, painter.LineHeight())));
    m_cut = m_cutToHeight && lines.size() > fit;
    if (m_cut)
    {
        lines.resize(fit);
        std::string& last = lines.back();
        // The last line loses a byte at a time until it fits with "..." appended.
        while (!last.empty() && painter.TextWidth(last + "...") > Rect().Width())
            last.pop_back();
        last += "...";
    }
    int y = Rect().top;
    for (const std::string& line : lines)
    {
        int x = m_right ? Rect().right - painter.TextWidth(line) : Rect().left;
        painter.DrawText(x, y, line, m_colour);
        y += painter.LineHeight();
    }
}
} // namespace qv::ui
