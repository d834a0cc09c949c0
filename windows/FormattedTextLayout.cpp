// The formatted-text walks: element rules, line breaking, draw items, hit tests and line positions.
#include "windows/FormattedTextLayout.h"

#include "render/Bitmap.h"
#include "render/Graphics.h"
#include "render/TextState.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{
// The characters a line may wrap after; LayoutRun breaks just past the last of them that still
// fits.
bool IsBreak(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Shrinks r to its overlap with clip, in place. The result is false when nothing is left, and r
// then holds the empty or inverted rectangle.
bool Intersect(RECT& r, const RECT& clip)
{
    r.left = std::max(r.left, clip.left);
    r.top = std::max(r.top, clip.top);
    r.right = std::min(r.right, clip.right);
    r.bottom = std::min(r.bottom, clip.bottom);
    return r.left < r.right && r.top < r.bottom;
}
} // namespace

// Climbs from a node, itself included, to the nearest node with inline content. The result is null
// when there is none or when node is null.
CFormattedTextNode* CFormattedTextLayout::BlockOf(CFormattedTextNode* node)
{
    while (node && !node->inlineContent)
        node = node->GetParent();
    return node;
}

// A table's width in columns is its widest row. Each cell counts its COLSPAN when that is above 1,
// capped at kMaxColumns, and counts 1 otherwise. For example, a row holding a COLSPAN 3 cell and a
// plain cell gives 4 when kMaxColumns allows it. A table with no rows gives 0, which StartElement
// clamps to 1.
int CFormattedTextLayout::CountColumns(const CFormattedTextNode& table)
{
    int columns = 0;
    for (const auto& row : table.Children())
    {
        // Each row's sum is kept as a long and capped only once the row is done.
        long sum = 0;
        for (const auto& cell : row->Children())
            sum += cell->GetNumber("COLSPAN") > 1 ? std::min(cell->GetNumber("COLSPAN"), kMaxColumns) : 1;
        columns = std::max(columns, int(std::min<long>(sum, kMaxColumns)));
    }
    return columns;
}

// Walks ----------------------------------------------------------------------------------

void CFormattedTextLayout::Begin(Mode mode, int walkWidth)
{
    // Every walk starts here, so hit results, positions and run numbers from the previous walk
    // never carry over.
    m_mode = mode;
    m_width = walkWidth;
    m_state = SFormattedLayoutState{};
    // SelectFont assigns only when it finds a font. Clearing the font first means that with no
    // fonts at all it stays null and LineHeight gives 0, rather than keeping the last walk's font.
    m_font = nullptr;
    SelectFont();
    m_runNumber = 0;
    m_hitRun = nullptr;
    m_hitFound = false;
    m_hitLink = nullptr;
    m_lastRun = nullptr;
    m_positions.clear();
}

// Numbers runs depth first in document order, the order the walk meets them. It notes the numbers
// of the cursor's and anchor's runs, so that Segment can test whether a run lies in the selection
// by comparing numbers.
void CFormattedTextLayout::NumberRuns(const CFormattedTextNode& element, int& counter)
{
    for (const auto& child : element.Children())
    {
        if (child->kind == FormattedRun)
        {
            if (child.get() == cursorRun)
                m_cursorRunNumber = counter;
            if (child.get() == anchorRun)
                m_anchorRunNumber = counter;
            ++counter;
        }
        NumberRuns(*child, counter);
    }
}

int CFormattedTextLayout::LayoutTree(const RECT& clip, const CFormattedTextNode& root)
{
    // Drawing uses the public width member, not a parameter.
    Begin(Drawing, width);
    m_clip = clip;
    m_items.clear();
    // The selection in document order.
    m_cursorRunNumber = m_anchorRunNumber = -1;
    int counter = 0;
    NumberRuns(root, counter);
    m_selFirstRun = m_selLastRun = -1;
    if (m_cursorRunNumber >= 0 && m_anchorRunNumber >= 0)
    {
        // Within one run the offsets decide. For example, cursor at run 4 offset 2 and anchor at
        // run 4 offset 5 make the selection (4,2) to (4,5). Equal positions give an empty range,
        // which Segment never fills.
        bool cursorFirst = m_cursorRunNumber < m_anchorRunNumber ||
                           (m_cursorRunNumber == m_anchorRunNumber && cursorOffset <= anchorOffset);
        m_selFirstRun = cursorFirst ? m_cursorRunNumber : m_anchorRunNumber;
        m_selFirstOffset = cursorFirst ? cursorOffset : anchorOffset;
        m_selLastRun = cursorFirst ? m_anchorRunNumber : m_cursorRunNumber;
        m_selLastOffset = cursorFirst ? anchorOffset : cursorOffset;
    }
    // The cursor goes into the first segment whose span holds its offset. An offset at a wrap
    // point therefore shows at the end of the earlier line.
    m_cursorPlaced = false;
    WalkChildren(root);
    return ContentBottom();
}

int CFormattedTextLayout::MeasureTree(int measureWidth, const CFormattedTextNode& root)
{
    // Measuring makes no draw items and no hit state; only the height for that width comes back.
    Begin(Measuring, measureWidth);
    WalkChildren(root);
    return ContentBottom();
}

// For example, if nested blocks moved the block top on by 40 and the last line is empty, the
// result is 40 plus the line offset. An element with nothing nested still counts one line height,
// even when it is empty.
int CFormattedTextLayout::NestedHeight(const SFormattedLayoutState& saved) const
{
    // Blocks inside the element (a paragraph in a frame, a list in a list item) moved the block
    // top on: their height stays with the element when its state is restored. The element's
    // last line counts when it holds text, or when nothing else does.
    const int nested = m_state.blockTop - saved.blockTop;
    const bool lastLine = nested == 0 || m_state.x > m_state.lineStart;
    return nested + m_state.lineOffset + (lastLine ? LineHeight() : 0);
}

int CFormattedTextLayout::ContentBottom()
{
    // Text after the last block that ends a line (or outside any block) left its lines in the
    // line offset and the line it stopped on.
    return m_state.blockTop + m_state.lineOffset + (m_state.x > m_state.lineStart ? LineHeight() : 0);
}

CFormattedTextNode* CFormattedTextLayout::HitTestTree(const CFormattedTextNode& root, POINT point,
                                                      int scrollOffset, bool linkIcons, int* offset)
{
    // The block top starts at the scroll offset, so the point is matched against the scrolled
    // layout.
    Begin(HitTesting, width);
    m_state.blockTop = scrollOffset;
    m_point = point;
    m_linkIcons = linkIcons;
    WalkChildren(root);
    // A link icon hit wins over any text hit and reports offset 0.
    if (m_hitLink)
    {
        if (offset)
            *offset = 0;
        return m_hitLink;
    }
    // m_hitRun may come from an exact hit. It may also come from a point right of a line's end, or
    // from the end of the last run once a block ends below the point.
    if (!m_hitRun)
        return nullptr;
    if (offset)
        *offset = m_hitOffset;
    return m_hitRun;
}

std::vector<SFormattedLinePosition> CFormattedTextLayout::CollectPositions(const CFormattedTextNode& root,
                                                                           POINT point, int kind)
{
    Begin(Collecting, width);
    m_point = point;
    m_positionKind = kind;
    WalkChildren(root);
    // Moving out leaves m_positions empty or unspecified; the next Begin clears it in either case.
    return std::move(m_positions);
}

// Picks one position out of CollectPositions' list. Up takes the lowest line above the point and
// Down the highest line below it, with ties broken by nearest x. For example, with (10,20),
// (50,40) and (90,40) and point.x 80, Up picks (90,40). LineStart and LineEnd take the smallest or
// largest x among the positions in the given block. The result is false only for an empty list.
bool CFormattedTextLayout::FindNearestPosition(const std::vector<SFormattedLinePosition>& positions, int kind,
                                               POINT point, const CFormattedTextNode* block,
                                               SFormattedLinePosition& out)
{
    if (positions.empty())
        return false;
    out = positions.front();
    for (const SFormattedLinePosition& p : positions)
    {
        const bool nearerX = std::abs(p.x - point.x) < std::abs(out.x - point.x);
        switch (kind)
        {
        case PositionUp:
            if (p.y > out.y || (p.y == out.y && nearerX))
                out = p;
            break;
        case PositionDown:
            if (p.y < out.y || (p.y == out.y && nearerX))
                out = p;
            break;
        case PositionLineStart:
            if (BlockOf(p.run) == block && p.x < out.x)
                out = p;
            break;
        case PositionLineEnd:
            if (BlockOf(p.run) == block && p.x > out.x)
                out = p;
            break;
        default:
            break;
        }
    }
    return true;
}

// A false from any child stops the whole walk; hit testing uses this once it has its answer.
bool CFormattedTextLayout::WalkChildren(const CFormattedTextNode& element)
{
    for (const auto& child : element.Children())
        if (!Walk(*child))
            return false;
    return true;
}

bool CFormattedTextLayout::Walk(const CFormattedTextNode& element)
{
    if (element.kind == FormattedRun)
        return LayoutRun(element);
    // A block nested after text on the same line (a list inside a list item) starts below it.
    if (element.endsLine && m_state.x > m_state.lineStart)
    {
        m_state.blockTop += m_state.lineOffset + LineHeight();
        m_state.lineOffset = 0;
        m_state.x = m_state.lineStart;
    }
    // The state from before StartElement; EndElement restores all or part of it.
    SFormattedLayoutState saved = m_state;
    StartElement(element, saved);
    // A hit on a link icon ends the walk at once, before the link's text is walked.
    if (m_mode == HitTesting && m_hitLink)
        return false;
    if (!WalkChildren(element))
        return false;
    // The x reached by the element's own content; a frame id uses it to place the text that
    // follows its label.
    const int labelEnd = m_state.x;
    if (!EndElement(element, saved, labelEnd))
        return false;
    // The element's lines are folded into the block top, so the next block starts below it.
    if (element.endsLine)
    {
        m_state.blockTop += m_state.lineOffset;
        // Text that follows inside the enclosing block starts at its line start.
        m_state.x = m_state.lineStart;
        m_state.lineOffset = 0;
        // Once a block ends below the point, no later content can hold it. Without an exact hit,
        // the end of the last run laid out is taken instead.
        if (m_mode == HitTesting && m_point.y < m_state.blockTop)
        {
            if (!m_hitRun && m_lastRun)
            {
                m_hitRun = const_cast<CFormattedTextNode*>(m_lastRun);
                m_hitOffset = int(m_lastRun->text.size());
            }
            if (m_hitRun)
                return false;
        }
    }
    return true;
}

// Sets the state for an element's content. Style kinds only set flags, while block kinds move the
// line start, margins and offsets.
void CFormattedTextLayout::StartElement(const CFormattedTextNode& element, SFormattedLayoutState& saved)
{
    saved = m_state;
    const int lh = LineHeight();
    switch (element.kind)
    {
    case FormattedHeading:
        m_state.title = true;
        break;
    case FormattedFrame:
        // A frame insets its content by 7 on the left, the right and the top. The line start is
        // set to 7 outright, not relative to the enclosing block.
        m_state.lineOffset += 7;
        m_state.x = m_state.lineStart = m_state.rightMargin = 7;
        break;
    case FormattedListItem:
    {
        int indent = element.GetNumber("INDENT");
        // INDENT values below 2 count as 1 and larger ones are capped at kMaxIndent. The bullet is
        // a small filled square just left of the text, centred on the first line. With a line
        // height of 16 it runs from 7 to 10 below the block top.
        indent = indent >= 2 ? std::min(indent, kMaxIndent) : 1;
        m_state.x = m_state.lineStart = kListIndent * indent;
        if (m_mode == Drawing)
            AddRectangle(m_state.x - 9, m_state.blockTop + (lh - 4) / 2 + 1, m_state.x - 6,
                         m_state.blockTop + (lh + 4) / 2, TextToLineColour(FontColour()), true);
        break;
    }
    case FormattedLink:
    {
        // With an icon, the text moves down by half the gap between icon and line height, plus 1;
        // EndElement adds the same below.
        if (linkIcon)
            m_state.lineOffset += (linkIcon->GetHeight() - lh) / 2 + 1;
        m_state.x = m_state.lineStart = kListIndent;
        if (!linkIcon)
            break;
        const int iconLeft = kListIndent - linkIcon->GetWidth() - 5;
        if (m_mode == Drawing)
        {
            // A link with an empty CLASS shows the empty-link icon. No picture item is made when
            // that icon is null.
            const CBitmap* icon = element.GetText("CLASS").empty() ? emptyLinkIcon : linkIcon;
            if (icon)
            {
                SFormattedDrawItem item;
                item.kind = SFormattedDrawItem::Picture;
                item.x = origin.x + iconLeft;
                item.y = origin.y + m_state.blockTop;
                item.picture = icon;
                item.colour = 0xFFFFFFFFu;
                item.clip = m_clip;
                item.clipped = true;
                m_items.push_back(item);
            }
        }
        else
        {
            // Outside drawing, the icon's rectangle is kept in the state, and hit testing checks
            // the point against it when link icons are enabled.
            const int top = m_state.blockTop + (lh - linkIcon->GetHeight()) / 2;
            m_state.linkIcon =
                RECT{iconLeft, top, iconLeft + linkIcon->GetWidth(), top + linkIcon->GetHeight()};
            if (m_mode == HitTesting && m_linkIcons && m_point.x >= m_state.linkIcon.left &&
                m_point.x < m_state.linkIcon.right && m_point.y >= m_state.linkIcon.top &&
                m_point.y < m_state.linkIcon.bottom)
                m_hitLink = const_cast<CFormattedTextNode*>(&element);
        }
        break;
    }
    case FormattedTable:
        // An inner table sets its own column count; EndElement gives the outer one back.
        m_state.columns = std::clamp(CountColumns(element), 1, kMaxColumns);
        break;
    case FormattedCell:
        // LayoutCell narrows the line start and right margin to the cell's columns. Resetting x
        // and the line offset makes every cell start at the row's top.
        LayoutCell(element);
        m_state.x = m_state.lineStart;
        m_state.lineOffset = 0;
        break;
    case FormattedBold:
        m_state.bold = true;
        break;
    case FormattedItalic:
        m_state.italic = true;
        break;
    case FormattedUnderline:
        m_state.underline = true;
        break;
    default:
        break;
    }
}

// Closes an element: gaps after blocks, restored state and the height it leaves behind. It returns
// true in every case shown.
bool CFormattedTextLayout::EndElement(const CFormattedTextNode& element, const SFormattedLayoutState& saved,
                                      int labelEnd)
{
    const int lh = LineHeight();
    switch (element.kind)
    {
    case FormattedParagraph:
        // A paragraph or heading ends with one more line height and a gap of 10.
        m_state.lineOffset += lh + 10;
        break;
    case FormattedHeading:
        m_state.title = saved.title;
        m_state.lineOffset += lh + 10;
        break;
    case FormattedFrame:
    {
        // The frame's height is its content plus a bottom inset of 7. After the state is restored,
        // the outline is drawn from the block top over that height, between the enclosing line
        // start and right margin.
        const int lineOffset = NestedHeight(saved) + 7;
        m_state = saved;
        m_state.lineOffset = lineOffset;
        if (m_mode == Drawing)
            AddRectangle(m_state.lineStart, m_state.blockTop, m_width - m_state.rightMargin,
                         m_state.blockTop + m_state.lineOffset, TextToLineColour(FontColour()), false);
        m_state.blockTop += 10;
        break;
    }
    case FormattedFrameId:
        m_state = saved;
        // The label's state is dropped, and the text after it starts 5 past the label's end.
        m_state.lineStart = m_state.x = labelEnd + 5;
        break;
    case FormattedList:
    case FormattedLinkList:
        m_state.blockTop += 10;
        break;
    case FormattedListItem:
    case FormattedLink:
    {
        // The item's whole height stays as the line offset of the restored state, so the enclosing
        // walk moves on by it.
        int lineOffset = NestedHeight(saved);
        if (element.kind == FormattedLink && linkIcon)
            lineOffset += (linkIcon->GetHeight() - lh) / 2 + 1;
        m_state = saved;
        m_state.lineOffset = lineOffset;
        break;
    }
    case FormattedTable:
        m_state.blockTop += 10;
        m_state.columns = saved.columns; // an inner table leaves the outer one's columns
        break;
    case FormattedRow:
        // An underlined row gets a line across its full width at its bottom. The row's line offset
        // there is the tallest cell's, set as each cell ends.
        if (m_mode == Drawing && element.GetText("DECORATION") == "underline")
        {
            SFormattedDrawItem item;
            item.kind = SFormattedDrawItem::Line;
            item.x = origin.x + m_state.lineStart;
            item.y = item.y2 = origin.y + m_state.blockTop + m_state.lineOffset;
            item.x2 = origin.x + m_width - m_state.rightMargin;
            item.colour = TextToLineColour(FontColour());
            m_items.push_back(item);
        }
        break;
    case FormattedCell:
    {
        // A row is as tall as its tallest cell. For example, cells of 32 and 48 leave a line
        // offset of 48.
        const int bottom = NestedHeight(saved);
        m_state = saved;
        m_state.lineOffset = std::max(m_state.lineOffset, bottom);
        break;
    }
    case FormattedBold:
        m_state.bold = saved.bold;
        break;
    case FormattedItalic:
        m_state.italic = saved.italic;
        break;
    case FormattedUnderline:
        m_state.underline = saved.underline;
        break;
    default:
        break;
    }
    return true;
}

// Finds the cell's column from the spans of the cells before it, capped, then clamps it to the
// last column. The span is clamped to the columns left. Columns share the width by integer
// division. For example, width 300 with 3 columns gives cellWidth 100. A cell after a COLSPAN 2
// cell then gets column 2, line start 200 and right margin 300 - 100 - 200 = 0. Any remainder of
// the division ends up in the right margin.
void CFormattedTextLayout::LayoutCell(const CFormattedTextNode& cell)
{
    const CFormattedTextNode* row = cell.GetParent();
    if (!row)
        return;
    // A cell outside any table counts as one column.
    const int columns = std::clamp(m_state.columns, 1, kMaxColumns);
    int column = 0;
    for (const auto& sibling : row->Children())
    {
        if (sibling.get() == &cell)
            break;
        const int colspan = sibling->GetNumber("COLSPAN");
        column += colspan >= 2 ? std::min(colspan, kMaxColumns) : 1;
        column = std::min(column, kMaxColumns);
    }
    const int colspan = cell.GetNumber("COLSPAN");
    column = std::min(column, columns - 1);
    const int span = std::clamp(colspan >= 2 ? colspan : 1, 1, columns - column);
    const int cellWidth = (m_width - m_state.lineStart - m_state.rightMargin) / columns;
    const int lineStart = m_state.lineStart + cellWidth * column;
    m_state.rightMargin = m_width - span * cellWidth - lineStart;
    m_state.lineStart = lineStart;
}

// Fonts ----------------------------------------------------------------------------------

void CFormattedTextLayout::SelectFont()
{
    // The title font wins only when it exists. Bold and italic together accept only the
    // bold-italic font. Other styles fall back through the listed slots, and plain text takes the
    // first font that exists.
    CTextState* chosen = nullptr;
    auto first = [this](std::initializer_list<int> slots) -> CTextState*
    {
        for (int slot : slots)
            if (fonts[slot])
                return fonts[slot];
        return nullptr;
    };
    if (m_state.title && fonts[TitleFont])
        chosen = fonts[TitleFont];
    else if (m_state.bold && m_state.italic)
        chosen = first({BoldItalicFont});
    else if (m_state.bold)
        chosen = first({BoldFont, BoldItalicFont});
    else if (m_state.italic)
        chosen = first({ItalicFont, BoldItalicFont});
    else
        chosen = first({NormalFont, BoldFont, ItalicFont, BoldItalicFont});
    // When no slot fits, the previous font stays in use.
    if (chosen)
        m_font = chosen;
}

int CFormattedTextLayout::LineHeight() const
{
    // Without a font every line height is 0, so no walk moves down.
    return m_font ? m_font->GetLineHeight() : 0;
}

uint32_t CFormattedTextLayout::FontColour() const
{
    return m_font ? m_font->GetColor() : 0xFF000000u;
}

// Rectangles are stored in layout coordinates shifted by origin; DrawItems later adds the window
// origin and scroll.
void CFormattedTextLayout::AddRectangle(int left, int top, int right, int bottom, uint32_t colour,
                                        bool filled)
{
    SFormattedDrawItem item;
    item.kind = SFormattedDrawItem::Rectangle;
    item.x = origin.x + left;
    item.y = origin.y + top;
    item.x2 = origin.x + right;
    item.y2 = origin.y + bottom;
    item.colour = colour;
    item.filled = filled;
    m_items.push_back(item);
}

// Runs -----------------------------------------------------------------------------------

bool CFormattedTextLayout::LayoutRun(const CFormattedTextNode& run)
{
    // The font is chosen per run because style elements change between runs. In drawing, a Font
    // item switches the font before the run's text.
    SelectFont();
    if (m_mode == Drawing)
    {
        SFormattedDrawItem item;
        item.kind = SFormattedDrawItem::Font;
        item.font = m_font;
        m_items.push_back(item);
    }
    // The last run laid out is the hit-test fallback when a block ends below the point.
    m_lastRun = &run;
    m_currentRun = m_runNumber++;
    m_runPositionTaken = false;
    const std::string& text = run.text;
    const int length = int(text.size());
    // Right edges of every character from the run's start.
    m_edges.resize(size_t(length));
    int edge = 0;
    for (int i = 0; i < length; ++i)
    {
        edge += m_font ? m_font->Advance(static_cast<unsigned char>(text[size_t(i)])) : 0;
        m_edges[size_t(i)] = edge;
    }
    auto widthOf = [this](int from, int to)
    {
        if (to <= from)
            return 0;
        return m_edges[size_t(to - 1)] - (from > 0 ? m_edges[size_t(from - 1)] : 0);
    };
    bool go = true;
    // An empty run still gets one zero-width segment, so it can hold the cursor, be hit and give
    // positions.
    if (length == 0)
        go = Segment(run, 0, 0, m_edges.data());
    int i = 0;
    while (go && i < length)
    {
        // The characters from i that fit in the rest of the current line are counted; fits ends
        // one past the last of them.
        const int available = m_width - m_state.rightMargin - m_state.x;
        const int base = i > 0 ? m_edges[size_t(i - 1)] : 0;
        int fits = i;
        while (fits < length && m_edges[size_t(fits)] - base <= available)
            ++fits;
        // The rest of the run fits, so x moves on and the line stays open for the next run.
        if (fits == length)
        {
            go = Segment(run, i, length, m_edges.data());
            m_state.x += widthOf(i, length);
            break;
        }
        // Every line takes at least one character, however narrow it is.
        if (fits == i && m_state.x <= m_state.lineStart)
            fits = i + 1;
        int end = fits, next = fits;
        if (fits > i)
        {
            // Spaces past the fit point are looked past. If only spaces remain, the run ends on
            // this line. Otherwise the break falls after the last break character before the next
            // word. For example, "hello world" with 7 characters fitting breaks after the space at
            // 5, so "hello " stays and "world" wraps. With no break character the line ends at
            // fits, mid-word.
            int spaces = fits;
            while (spaces < length && text[size_t(spaces)] == ' ')
                ++spaces;
            if (spaces == length)
                end = next = length;
            else
            {
                for (int k = spaces; k > i; --k)
                    if (IsBreak(text[size_t(k)]))
                    {
                        end = next = k + 1;
                        break;
                    }
            }
            // When nothing fit on a line that already held text, no segment is made and the same
            // characters are tried on the next line.
            go = Segment(run, i, end, m_edges.data());
        }
        // Spaces at a wrap are skipped, so the next line does not start with them.
        while (next < length && text[size_t(next)] == ' ')
            ++next;
        // Only spaces remain. x moves on by the part that fit, so trailing spaces never push it
        // past the margin.
        if (next >= length)
        {
            m_state.x += widthOf(i, fits);
            break;
        }
        m_state.x = m_state.lineStart;
        m_state.lineOffset += LineHeight();
        i = next;
    }
    return go;
}

bool CFormattedTextLayout::Segment(const CFormattedTextNode& run, int from, int to, const int* rightEdges)
{
    const int lh = LineHeight();
    const int lineTop = m_state.blockTop + m_state.lineOffset;
    const int base = from > 0 ? rightEdges[from - 1] : 0;
    // Maps an offset in the run to its x on this line, measured from the segment's start.
    auto xAt = [&](int offset) { return m_state.x + (offset > from ? rightEdges[offset - 1] - base : 0); };
    const int right = xAt(to);
    const int runNumber = m_currentRun;

    switch (m_mode)
    {
    case Drawing:
    {
        // Inner runs of the selection are filled over the whole segment. The first and last runs
        // are cut at the selection's offsets.
        if (runNumber >= m_selFirstRun && runNumber <= m_selLastRun && m_selFirstRun >= 0)
        {
            const int selFrom = std::max(from, runNumber == m_selFirstRun ? m_selFirstOffset : 0);
            const int selTo =
                std::min(to, runNumber == m_selLastRun ? m_selLastOffset : int(run.text.size()));
            if (selFrom < selTo)
                AddRectangle(xAt(selFrom), lineTop, xAt(selTo), lineTop + lh, selectionColour, true);
        }
        if (to > from)
        {
            SFormattedDrawItem item;
            item.kind = SFormattedDrawItem::Text;
            item.x = origin.x + m_state.x;
            item.y = origin.y + lineTop;
            // The item points into the run's own string, so the drawn text depends on the tree's
            // text not changing after LayoutTree.
            item.text = run.text.data() + from;
            item.length = to - from;
            item.font = m_font;
            item.clip = m_clip;
            item.clipped = true;
            m_items.push_back(item);
        }
        // The underline is a filled rectangle one pixel high along the line's bottom, reaching one
        // pixel past the text.
        if (m_state.underline)
            AddRectangle(m_state.x, lineTop + lh - 1, right + 1, lineTop + lh, TextToLineColour(FontColour()),
                         true);
        if (&run == cursorRun && !m_cursorPlaced && cursorOffset >= from && cursorOffset <= to)
        {
            m_cursorPlaced = true;
            cursorX = xAt(cursorOffset);
            cursorY = (2 * lineTop + lh) / 2;
            cursorRect = RECT{cursorX, lineTop, cursorX + 1, lineTop + lh};
            // Remembered values below 0 mean cleared. The first drawing after clearing stores the
            // cursor's place there, and it stays until cleared again.
            if (rememberedX < 0)
                rememberedX = cursorX;
            if (rememberedY < 0)
                rememberedY = lineTop + lh / 2;
        }
        return true;
    }
    case Measuring:
        return true;
    case HitTesting:
    {
        // Segments on other lines are passed over, and the walk goes on.
        if (m_point.y < lineTop || m_point.y >= lineTop + lh)
            return true;
        if (m_point.x >= m_state.x && m_point.x < right)
        {
            // The offset moves past each character whose right edge is at or left of the point.
            // For example, with 5-pixel characters starting at x 100, a point at 107 gives offset
            // from + 1.
            int offset = from;
            while (offset < to && xAt(offset + 1) <= m_point.x)
                ++offset;
            m_hitRun = const_cast<CFormattedTextNode*>(&run);
            m_hitOffset = offset;
            m_hitFound = true;
            return false;
        }
        // A point right of the text but inside the line gives a tentative hit at the segment's
        // end. A later segment on the same line can still replace it.
        if (m_point.x >= right && m_point.x < m_width - m_state.rightMargin)
        {
            m_hitRun = const_cast<CFormattedTextNode*>(&run);
            m_hitOffset = to;
        }
        return true;
    }
    case Collecting:
    {
        SFormattedLinePosition position;
        position.run = const_cast<CFormattedTextNode*>(&run);
        position.y = lineTop + lh / 2;
        auto offsetAtX = [&]()
        {
            int offset = from;
            while (offset < to && xAt(offset + 1) <= m_point.x)
                ++offset;
            return offset;
        };
        switch (m_positionKind)
        {
        // Each run keeps only its lowest line lying wholly above the point; an earlier line of the
        // same run is overwritten.
        case PositionUp:
            if (lineTop + lh <= m_point.y)
            {
                position.offset = offsetAtX();
                position.x = xAt(position.offset);
                if (m_runPositionTaken)
                    m_positions.back() = position;
                else
                    m_positions.push_back(position);
                m_runPositionTaken = true;
            }
            break;
        case PositionDown:
            // Each run gives its first line starting below the point; lines that hold the point
            // are left out.
            if (!m_runPositionTaken && lineTop > m_point.y)
            {
                position.offset = offsetAtX();
                position.x = xAt(position.offset);
                m_positions.push_back(position);
                m_runPositionTaken = true;
            }
            break;
        case PositionLineStart:
        case PositionLineEnd:
            // The segment on the point's line gives its start or end offset, once per run.
            if (!m_runPositionTaken && m_point.y >= lineTop && m_point.y < lineTop + lh)
            {
                position.offset = m_positionKind == PositionLineStart ? from : to;
                position.x = xAt(position.offset);
                m_positions.push_back(position);
                m_runPositionTaken = true;
            }
            break;
        default:
            break;
        }
        return true;
    }
    }
    return true;
}

// Drawing --------------------------------------------------------------------------------

void CFormattedTextLayout::DrawItems(CGraphics& graphics, const RECT& clip, POINT windowOrigin,
                                     int scrollOffset) const
{
    // Items are shifted by the window origin plus the scroll offset.
    const int dx = windowOrigin.x, dy = windowOrigin.y + scrollOffset;
    // An item's clip moves with the window but not with the scroll, and never reaches past
    // the clip the control draws within.
    auto within = [&](const SFormattedDrawItem& item, RECT& r)
    {
        r = RECT{item.clip.left + windowOrigin.x, item.clip.top + windowOrigin.y,
                 item.clip.right + windowOrigin.x, item.clip.bottom + windowOrigin.y};
        return Intersect(r, clip);
    };
    RECT shown;
    for (const SFormattedDrawItem& item : m_items)
    {
        switch (item.kind)
        {
        case SFormattedDrawItem::Text:
            if (item.font && within(item, shown))
                item.font->DrawTextClipped(graphics, item.x + dx, item.y + dy, &shown, item.text,
                                           item.length);
            break;
        case SFormattedDrawItem::Picture:
            if (within(item, shown))
                graphics.DrawBitmap(item.picture, item.x + dx, item.y + dy, item.colour, &shown);
            break;
        case SFormattedDrawItem::Rectangle:
        {
            const RECT whole{item.x + dx, item.y + dy, item.x2 + dx, item.y2 + dy};
            RECT r = whole;
            // Rectangles entirely outside the clip are skipped.
            if (!Intersect(r, clip))
                break;
            if (item.filled)
            {
                graphics.DrawRect(r.left, r.top, r.right, r.bottom, item.colour, true);
                break;
            }
            // Only the edges still at their own place: a frame scrolled partly out shows the rest.
            if (r.top == whole.top)
                graphics.DrawLine(r.left, r.top, r.right, r.top, item.colour, 1.0f, nullptr);
            if (r.bottom == whole.bottom)
                graphics.DrawLine(r.left, r.bottom, r.right, r.bottom, item.colour, 1.0f, nullptr);
            if (r.left == whole.left)
                graphics.DrawLine(r.left, r.top, r.left, r.bottom, item.colour, 1.0f, nullptr);
            if (r.right == whole.right)
                graphics.DrawLine(r.right, r.top, r.right, r.bottom, item.colour, 1.0f, nullptr);
            break;
        }
        case SFormattedDrawItem::Line:
        {
            int x1 = item.x + dx, y1 = item.y + dy, x2 = item.x2 + dx, y2 = item.y2 + dy;
            // A horizontal line is drawn only when its row lies inside the clip. Other lines have
            // both y values clamped to the clip and are dropped when nothing is left; x is never
            // clipped.
            if (y1 == y2)
            {
                if (y1 >= clip.top && y1 < clip.bottom)
                    graphics.DrawLine(x1, y1, x2, y2, item.colour, item.lineWidth, nullptr);
            }
            else
            {
                y1 = std::clamp(y1, int(clip.top), int(clip.bottom));
                y2 = std::clamp(y2, int(clip.top), int(clip.bottom));
                if (y1 != y2)
                    graphics.DrawLine(x1, y1, x2, y2, item.colour, item.lineWidth, nullptr);
            }
            break;
        }
        case SFormattedDrawItem::Font:
            // The graphics font follows each Font item in list order. Text items draw with their
            // own font.
            graphics.SetFont(item.font);
            break;
        default:
            break;
        }
    }
}

// Lists the draw items as text, one per line, in layout coordinates without window origin or
// scroll. Each line is cut at 160 characters, except the text of a Text item, which is appended
// whole.
std::string CFormattedTextLayout::DumpItems() const
{
    std::string out;
    char line[160];
    for (const SFormattedDrawItem& item : m_items)
    {
        switch (item.kind)
        {
        case SFormattedDrawItem::Text:
            std::snprintf(line, sizeof line, "text %d,%d \"", item.x, item.y);
            out += line;
            out.append(item.text, size_t(item.length));
            out += "\"\n";
            break;
        case SFormattedDrawItem::Picture:
            std::snprintf(line, sizeof line, "picture %d,%d %dx%d\n", item.x, item.y,
                          item.picture ? item.picture->GetWidth() : 0,
                          item.picture ? item.picture->GetHeight() : 0);
            out += line;
            break;
        case SFormattedDrawItem::Rectangle:
            std::snprintf(line, sizeof line, "%s %d,%d-%d,%d #%08X\n", item.filled ? "fill" : "outline",
                          item.x, item.y, item.x2, item.y2, item.colour);
            out += line;
            break;
        case SFormattedDrawItem::Line:
            std::snprintf(line, sizeof line, "line %d,%d-%d,%d #%08X\n", item.x, item.y, item.x2, item.y2,
                          item.colour);
            out += line;
            break;
        case SFormattedDrawItem::Font:
        {
            static const char* const kSlotNames[] = {"normal", "bold", "italic", "bolditalic", "title"};
            const char* name = "none";
            // A Font item is named after the first slot holding the same font pointer, or "none"
            // when no slot matches.
            for (int slot = 0; slot < FontSlots; ++slot)
                if (item.font && fonts[size_t(slot)] == item.font)
                {
                    name = kSlotNames[slot];
                    break;
                }
            out += "font ";
            out += name;
            out += "\n";
        }
        break;
        default:
            break;
        }
    }
    return out;
}
