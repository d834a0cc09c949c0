// Laying HTML text blocks out into lines of a width: words wrap, list items get a bullet and
// an indent, a blank line follows each block but a list item followed by another.
#pragma once

#include "platform/Html/HtmlText.h"

#include <functional>

namespace qv::html
{
struct HtmlPiece
{
    int x = 0;
    std::string text;
    bool bold = false;
};

struct HtmlLine
{
    std::vector<HtmlPiece> pieces;
    std::string Text() const;
};

// measure(text, bold) gives a text's width in pixels.
std::vector<HtmlLine> LayoutHtml(const std::vector<HtmlBlock>& blocks, int width,
                                 const std::function<int(const std::string&, bool)>& measure);
} // namespace qv::html
