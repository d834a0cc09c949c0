// The text field's layout, keys, edits, clipboard, drawing and script methods.
#include "desktop/TextField.h"

#include "database/DataNode.h"
#include "desktop/ClipboardPaste.h"
#include "platform/input/Clipboard.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"
#include "render/Graphics.h"
#include "render/ParseColor.h"
#include "render/TextState.h"
#include "ruleset/AssetManager.h"
#include "script/ScriptBudget.h"
#include "script/ScriptNumber.h"
#include "script/ScriptState.h"

#include <algorithm>
#include <climits>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <lua.hpp>

namespace
{
// Only spaces and carriage returns count here. They end words for Ctrl+Left and Ctrl+Right, and
// they are trimmed from a line's end for the cursor. Tabs do not count.
bool IsBreak(char c)
{
    return c == ' ' || c == '\r';
}

// Reads "%x" after one optional '#'; digits tells how many hexadecimal digits were given.
uint32_t ReadHex(const char* text, size_t* digits)
{
    *digits = 0;
    // A null text yields 0 with zero digits.
    if (!text)
        return 0;
    if (*text == '#')
        ++text;
    unsigned value = 0;
    if (std::sscanf(text, "%x", &value) != 1)
        return 0;
    // Digits are counted from the start of the text after the '#'. For example, "#80FF0000" counts
    // 8 and "#FF0000" counts 6.
    while (std::isxdigit(static_cast<unsigned char>(text[*digits])))
        ++*digits;
    return value;
}

bool ReadUnsigned(const char* text, int* out)
{
    unsigned value = 0;
    // On failure *out is left unchanged, so the caller's earlier value survives.
    if (!text || std::sscanf(text, "%u", &value) != 1)
        return false;
    *out = int(value);
    return true;
}
} // namespace

ITextField::ITextField() = default;

ITextField::~ITextField() = default;

// A field without text reads as the empty string.
std::string ITextField::TextCopy()
{
    const char* text = GetText(false);
    return text ? text : "";
}

int ITextField::Length()
{
    const char* text = GetText(false);
    return text ? int(std::strlen(text)) : 0;
}

void ITextField::SetFontName(const std::string& name)
{
    // The cached lookup is dropped, so the next Font() call searches the new name.
    m_fontName = name.substr(0, kMaxFontName);
    m_fontLooked = false;
    m_font = nullptr;
}

CTextState* ITextField::Font()
{
    // The lookup result is cached even when it is null, so a missing font is not searched again
    // until the name changes.
    if (!m_fontLooked)
    {
        m_font = TheAssetManager().Fonts().FindObject<CTextState>(m_fontName);
        m_fontLooked = true;
    }
    return m_font;
}

int ITextField::ReadParameters(CDataNode* element)
{
    if (!element)
        return 0;
    // The "multilinespacing" element is read after the "multiline" spacing and overrides it when
    // present. A failed read leaves the previous spacing.
    if (CDataNode* multi = element->FindChild("multiline"))
        ReadUnsigned(multi->GetChildTextOrAttribute("spacing"), &lineSpacing);
    ReadUnsigned(element->GetChildText("multilinespacing"), &lineSpacing);
    // The presence of "center" alone sets centring. Nothing here clears it.
    if (element->FindChild("center"))
        centred = true;
    if (CDataNode* font = element->FindChild("font"))
        if (const char* name = font->GetTextOrAttribute("name"))
            SetFontName(name);
    if (CDataNode* colour = element->FindChild("color"))
    {
        // With eight digits the value is taken as is, alpha included. An unreadable or empty
        // colour gives 0, yet colourGiven is still set.
        size_t digits = 0;
        uint32_t value = ReadHex(colour->GetText(), &digits);
        // Six digits are an opaque colour, as in a font.
        textColour = digits == 8 ? value : digits ? 0xFF000000u | (value & 0x00FFFFFFu) : 0;
        colourGiven = true;
    }
    ReadSelectionColour(element, selectionColour);
    return 0;
}

void ITextField::ReadSelectionColour(CDataNode* element, uint32_t& colour)
{
    if (CDataNode* selection = element ? element->FindChild("selectioncolor") : nullptr)
    {
        size_t digits = 0;
        uint32_t value = ReadHex(selection->GetTextOrAttribute("value"), &digits);
        // Unlike the text colour, six digits keep alpha zero here. "#3399FF" gives 0x003399FF.
        // Without the element the caller's colour is untouched.
        colour = digits == 8 ? value : (value & 0x00FFFFFFu);
    }
}

// Layout --------------------------------------------------------------------------------

int ITextField::EdgeBefore(const Line& line, int index) const
{
    // edges[k-1] is the right edge of the k-th character, which is the caret x before the index.
    // For example, start 5 and index 8 give k 3, so edges[2]. An index at the line start, or one
    // with no measured edges, gives 0.
    int k = std::min(index - line.start, kMeasuredCharacters);
    if (k <= 0 || line.edges.empty())
        return 0;
    return line.edges[size_t(std::min(k, int(line.edges.size()))) - 1];
}

void ITextField::LayoutLines(CGraphics& graphics, int width)
{
    // The lines are rebuilt from scratch, and cursorLine, cursorX, anchorLine and anchorX are
    // found again from cursor and anchor.
    m_layoutWidth = width;
    m_lines.clear();
    const std::string text = TextCopy();
    const int length = int(text.size());
    // Empty text still gets one empty line. The cursor is placed at its origin only while the
    // field has focus.
    if (length == 0)
    {
        m_lines.push_back(Line{});
        if (HasFocus())
        {
            cursorLine = 0;
            cursorX = 0;
            if (rememberedX == -1)
                rememberedX = cursorX;
        }
        return;
    }
    // A single-line field fits against a width of 10000, and its one line always spans the whole
    // text.
    const int maxWidth = MultiLine() ? width : 10000;
    int s = 0;
    do
    {
        Line line;
        line.start = s;
        // Each pass fits at most kMeasuredCharacters characters from s.
        const int rest = std::min(length - s, kMeasuredCharacters);
        int fitted = 0;
        graphics.FitText(text.data() + s, rest, maxWidth, &fitted, nullptr, nullptr);
        if (!MultiLine())
            line.end = line.next = length;
        else
        {
            const char* begin = text.data() + s;
            // A carriage return within the fitted part ends the line there, and next skips past it
            // so the return belongs to no line's drawn text.
            const char* cr = std::find(begin, begin + fitted, '\r');
            if (cr != begin + fitted)
            {
                line.end = s + int(cr - begin);
                line.next = line.end + 1;
            }
            else if (s + fitted < length)
            {
                // The search goes back for the last tab, newline, return or space within the
                // fitted part, and that break stays on this line. For example, fitted 9 of "hello
                // world" breaks after "hello ". With no break the fitted count is cut, at least 1,
                // so each pass advances.
                int brk = -1;
                for (int i = fitted - 1; i >= 0 && brk < 0; --i)
                    if (std::strchr("\t\n\r ", begin[i]))
                        brk = i;
                line.end = line.next = s + (brk >= 0 ? brk + 1 : std::max(fitted, 1));
            }
            else
                line.end = line.next = length;
        }
        // The edges hold per-character right edges for at most kMeasuredCharacters characters,
        // while the width measures the whole line.
        const int measured = std::min(line.end - s, kMeasuredCharacters);
        line.edges.resize(size_t(std::max(measured, 0)));
        graphics.FitText(text.data() + s, measured, 0, nullptr, line.edges.data(), nullptr);
        SIZE size;
        graphics.MeasureText(text.data() + s, line.end - s, &size);
        line.width = size.cx;
        m_lines.push_back(std::move(line));
        s = m_lines.back().next;
    } while (s < length);
    // A text that ends with a carriage return has an empty last line for the cursor.
    if (MultiLine() && text.back() == '\r')
        m_lines.push_back(Line{length, length, length, 0, {}});

    for (size_t i = 0; i < m_lines.size(); ++i)
    {
        const Line& line = m_lines[i];
        const bool last = i + 1 == m_lines.size();
        auto inLine = [&](int index) {
            // The last line also owns the index equal to its next, so a cursor after the final
            // character still finds a line.
            return index >= line.start && (index < line.next || (last && index == line.next));
        };
        if (cursor != -1 && inLine(cursor))
        {
            cursorLine = int(i);
            cursorX = EdgeBefore(line, cursor);
            // rememberedX is set only when it was cleared. Up and Down therefore keep the column
            // where vertical movement began.
            if (rememberedX == -1)
                rememberedX = cursorX;
        }
        // The anchor is located only while there is a cursor.
        if (cursor != -1 && anchor != -1 && inLine(anchor))
        {
            anchorLine = int(i);
            anchorX = EdgeBefore(line, anchor);
        }
    }
}

void ITextField::RefreshLayout()
{
    // This repeats the last layout width with a measuring graphics on the field's font. Nothing
    // happens while the stored width is negative.
    if (m_layoutWidth < 0)
        return;
    CGraphics measuring;
    measuring.SetFont(Font());
    LayoutLines(measuring, m_layoutWidth);
}

int ITextField::FirstShownLine() const
{
    const int visible = MultiLine() ? std::max(1, textArea.Height() / lineSpacing) : 1;
    return const_cast<ITextField*>(this)->HasFocus() && cursorLine >= visible ? cursorLine - visible + 1 : 0;
}

int ITextField::LineOffset(const Line& line) const
{
    const int W = textArea.Width();
    const bool focusedSingle = !MultiLine() && const_cast<ITextField*>(this)->HasFocus();
    if (centred)
    {
        // A centred line narrower than the area is centred. With W 100 and width 60 the offset is
        // 20. A wider one shifts left only for a focused single line whose cursor lies beyond W.
        if (line.width <= W)
            return (W - line.width) / 2;
        return focusedSingle && cursorX > W ? W - cursorX : 0;
    }
    if (focusedSingle)
        return std::min(std::max(W / 2 - cursorX, W - line.width), 0);
    return 0;
}

int ITextField::LineEndForCursor(const Line& line, const std::string& text) const
{
    // A trailing space or return is left out, so End or a click past the line keeps the cursor on
    // this line.
    int end = line.end;
    if (end > line.start && IsBreak(text[size_t(end) - 1]))
        --end;
    return end;
}

int ITextField::IndexInLine(const Line& line, int x, const std::string& text) const
{
    // The cursor goes before the first character whose right edge lies past x. Beyond the measured
    // characters, or past all edges, it falls to the line end.
    for (size_t i = 0; i < line.edges.size(); ++i)
        if (line.edges[i] > x)
            return line.start + int(i);
    return LineEndForCursor(line, text);
}

int ITextField::GetIndexAt(int x, int y, bool* pastEnd)
{
    if (pastEnd)
        *pastEnd = false;
    // Any negative x gives index 0 without marking pastEnd.
    if (x < 0)
        return 0;
    const std::string text = TextCopy();
    if (text.empty() || m_lines.empty())
    {
        if (pastEnd)
            *pastEnd = true;
        return 0;
    }
    // A single-line field ignores y, and a multi-line one picks the line by y divided by
    // lineSpacing below the first shown line.
    const int line = FirstShownLine() + (MultiLine() ? y / lineSpacing : 0);
    if (line < 0 || (MultiLine() && y < 0))
    {
        if (pastEnd)
            *pastEnd = true;
        return 0;
    }
    // A point below the last line maps to the text length.
    if (line >= int(m_lines.size()))
    {
        if (pastEnd)
            *pastEnd = true;
        return int(text.size());
    }
    const Line& at = m_lines[size_t(line)];
    return IndexInLine(at, x - LineOffset(at), text);
}

// Editing -------------------------------------------------------------------------------

void ITextField::ClearSelection()
{
    // anchorX -1 makes the next layout recompute it. Ending typingRun makes the next typed
    // character start a new undo step.
    anchor = cursor;
    anchorLine = cursorLine;
    anchorX = -1;
    typingRun = false;
}

void ITextField::SelectAll()
{
    anchor = 0;
    cursor = Length();
    rememberedX = -1;
    anchorX = -1;
    typingRun = false;
}

void ITextField::PushUndo()
{
    // No snapshot is pushed when its text equals the newest one. The oldest entries are dropped
    // beyond kMaxUndo.
    Snapshot snapshot{TextCopy(), cursor, anchor};
    if (m_history.empty() || m_history.front().text != snapshot.text)
        m_history.push_front(std::move(snapshot));
    while (m_history.size() > kMaxUndo)
        m_history.pop_back();
}

void ITextField::Undo()
{
    if (m_history.empty())
        return;
    // The newest snapshot is consumed, and nothing is kept for redo.
    Snapshot snapshot = std::move(m_history.front());
    m_history.pop_front();
    SetText(snapshot.text.c_str(), true);
    cursor = snapshot.cursor;
    anchor = snapshot.anchor;
    rememberedX = -1;
    // The line and x fields are cleared so the next layout places cursor and anchor for the
    // restored text.
    cursorLine = -1;
    anchorX = -1;
    anchorLine = -1;
    // Typing after an undo is a step of its own.
    typingRun = false;
}

void ITextField::CopySelection()
{
    if (!HasSelection())
        return;
    const std::string text = TextCopy();
    // Both ends are clamped to the text, since a script can leave cursor or anchor past it.
    const int lo = std::max(0, std::min(cursor, anchor));
    const int hi = std::min(int(text.size()), std::max(cursor, anchor));
    if (lo < hi)
        qv::SetClipboardText(std::string_view(text).substr(size_t(lo), size_t(hi - lo)));
}

void ITextField::DeleteSelection(bool notify)
{
    std::string text = TextCopy();
    if (!HasSelection() || text.empty())
        return;
    // The snapshot is taken before erasing, so Undo brings back the deleted text with its cursor
    // and anchor.
    PushUndo();
    const int lo = std::max(0, std::min(cursor, anchor));
    const int hi = std::min(int(text.size()), std::max(cursor, anchor));
    text.erase(size_t(lo), size_t(std::max(hi - lo, 0)));
    cursor = lo;
    rememberedX = -1;
    ClearSelection();
    SetText(text.c_str(), notify);
}

void ITextField::InsertTyped(char c, bool notify)
{
    std::string text = TextCopy();
    // The cursor may be -1 or past the end, and the clamp puts the insertion inside the text.
    cursor = std::clamp(cursor, 0, int(text.size()));
    text.insert(size_t(cursor), 1, c);
    ++cursor;
    rememberedX = -1;
    ClearSelection();
    SetText(text.c_str(), notify);
}

void ITextField::TypeCharacter(char c)
{
    // The selection is removed without notifying, because the insertion below notifies once.
    DeleteSelection(false);
    // Consecutive typed characters share one snapshot, taken before the first of them.
    if (!typingRun)
        PushUndo();
    InsertTyped(c, true);
    typingRun = true;
}

void ITextField::Paste()
{
    if (cursor < 0)
        return;
    // The insertion happens when the paste helper hands its text to this callback.
    m_paste.Start([this](const std::string& pasted) { InsertPasted(pasted); });
}

void ITextField::InsertPasted(const std::string& pasted)
{
    // The field may have let its cursor go while the text came.
    if (cursor < 0)
        return;
    // One snapshot covers the whole paste. Characters below 32, returns included, are dropped, and
    // each kept character notifies on its own.
    PushUndo();
    for (char c : pasted)
        if (static_cast<unsigned char>(c) >= 32)
            InsertTyped(c, true);
}

// Keys ----------------------------------------------------------------------------------

void ITextField::Navigate(uint32_t key)
{
    // Without Shift the selection collapses at the end. With Shift the anchor stays and the
    // selection grows.
    const bool shift = qv::InputState().IsDown(qv::kVkShift);
    const bool ctrl = qv::InputState().IsDown(qv::kVkControl);
    // These keys work on lines, so the layout is refreshed to match the current text first.
    if (key == qv::kVkHome || key == qv::kVkEnd || key == qv::kVkUp || key == qv::kVkDown)
        RefreshLayout();
    const std::string text = TextCopy();
    const int length = int(text.size());
    // Without a valid cursor line, Home and End go to the text's ends and Up and Down only fire
    // events.
    const bool multi = MultiLine() && cursorLine >= 0 && cursorLine < int(m_lines.size());
    switch (key)
    {
    case qv::kVkHome:
        cursor = multi ? m_lines[size_t(cursorLine)].start : 0;
        break;
    case qv::kVkEnd:
        cursor = multi ? LineEndForCursor(m_lines[size_t(cursorLine)], text) : length;
        break;
    case qv::kVkLeft:
        // Ctrl+Left steps over one break, then back to a word start. From the end of "ab cd" it
        // stops at 3, and from 3 it goes to 0. Without Shift, a selection collapses to its start.
        if (ctrl)
        {
            if (cursor > 0 && IsBreak(text[size_t(cursor) - 1]))
                --cursor;
            while (cursor > 0 && !IsBreak(text[size_t(cursor) - 1]))
                --cursor;
        }
        else if (!shift && HasSelection())
            cursor = std::min(cursor, anchor);
        else if (cursor > 0)
            --cursor;
        else
            FireTextEvent("onNavigateLeft", false);
        break;
    case qv::kVkRight:
        if (ctrl)
        {
            // Ctrl+Right moves to the next break and then one past it. At either end of the text a
            // plain arrow fires an event for the script instead.
            while (cursor < length && !IsBreak(text[size_t(cursor)]))
                ++cursor;
            if (cursor < length)
                ++cursor;
        }
        else if (!shift && HasSelection())
            cursor = std::max(cursor, anchor);
        else if (cursor < length)
            ++cursor;
        else
            FireTextEvent("onNavigateRight", false);
        break;
    // Up and Down place the cursor at rememberedX on the neighbouring line, so the column survives
    // short lines. The first or last line fires an event instead.
    case qv::kVkUp:
        if (!multi || cursorLine == 0)
            FireTextEvent("onNavigateUp", false);
        else
            cursor = IndexInLine(m_lines[size_t(cursorLine) - 1], rememberedX, text);
        break;
    case qv::kVkDown:
        if (!multi || cursorLine + 1 >= int(m_lines.size()))
            FireTextEvent("onNavigateDown", false);
        else
            cursor = IndexInLine(m_lines[size_t(cursorLine) + 1], rememberedX, text);
        break;
    default:
        return;
    }
    // Any horizontal move forgets the remembered column.
    if (key != qv::kVkUp && key != qv::kVkDown)
        rememberedX = -1;
    if (!shift)
        ClearSelection();
}

int ITextField::OnKeyMessage(uint32_t message, uint32_t key, uint32_t)
{
    const int length = Length();
    // A missing cursor, or empty text, becomes 0. A cursor past the end is pulled back to the
    // length.
    cursor = (cursor < 0 || length == 0) ? 0 : std::min(cursor, length);
    // An unset anchor adopts the cursor, giving an empty selection.
    if (anchor == -1)
        anchor = cursor;
    if (message == qv::kWmKeyDown)
    {
        // Delete at the end of the text fires onDeleteDown instead of editing.
        if (key == qv::kVkDelete)
        {
            if (HasSelection())
                DeleteSelection(true);
            else if (cursor >= length)
                FireTextEvent("onDeleteDown", false);
            else
            {
                PushUndo();
                std::string text = TextCopy();
                text.erase(size_t(cursor), 1);
                SetText(text.c_str(), true);
                rememberedX = -1;
            }
        }
        else
            Navigate(key);
        return 0;
    }
    if (message != qv::kWmChar)
        return 0;
    switch (key)
    {
    // The character codes are the control-letter codes: 3 copies (Ctrl+C), 8 is Backspace, 22
    // pastes (Ctrl+V), 24 cuts (Ctrl+X) and 26 undoes (Ctrl+Z).
    case 1: // Ctrl+A
        SelectAll();
        break;
    case 3:
        CopySelection();
        break;
    // Backspace at position 0 fires onDeleteUp for the script.
    case 8:
        if (HasSelection())
            DeleteSelection(true);
        else if (cursor == 0)
            FireTextEvent("onDeleteUp", false);
        else
        {
            PushUndo();
            std::string text = TextCopy();
            text.erase(size_t(cursor) - 1, 1);
            --cursor;
            rememberedX = -1;
            ClearSelection();
            SetText(text.c_str(), true);
        }
        break;
    case 13:
        // A script's onEnter returning true consumes the key.
        if (FireTextEvent("onEnter", true))
            break;
        // A single-line field gives up focus on Enter, while a multi-line one types a carriage
        // return that becomes a line break.
        if (!MultiLine())
            SetFocus(false);
        else
            TypeCharacter('\r');
        break;
    // Pasting replaces the selection. The deletion does not notify, since the pasted characters
    // do.
    case 22:
        DeleteSelection(false);
        Paste();
        break;
    // Cut copies the selection first, then deletes it with a notification.
    case 24:
        CopySelection();
        DeleteSelection(true);
        break;
    case 26:
        Undo();
        break;
    default:
        if (key >= 32 && key <= 255)
            TypeCharacter(static_cast<char>(key));
        break;
    }
    // This runs for every character message, and the event filters to printable codes itself.
    FireCharEvent(message, key);
    return 0;
}

// Drawing -------------------------------------------------------------------------------

void ITextField::Draw(CGraphics& graphics, const RECT* clip, int dx, int dy, bool underline,
                      int underlineOffset, int* widest)
{
    graphics.PushFont();
    graphics.SetFont(Font());
    // Layout is redone on every draw, with the drawing font and the area's width.
    LayoutLines(graphics, textArea.Width());
    const std::string text = TextCopy();
    RECT area{textArea.left + dx, textArea.top + dy, textArea.right + dx, textArea.bottom + dy};
    // Selection, text, underline and caret are all clipped to the text area, narrowed further by
    // any clip given.
    const RECT cut = clip ? qv::gfx::Intersect(area, *clip) : area;
    const int lineHeight = graphics.GetLineHeight();
    const uint32_t fontColour = graphics.GetFontColor();
    const bool focused = HasFocus();
    const bool selection = HasSelection() && cursorLine >= 0 && anchorLine >= 0;
    // pad centres the selection band in the line spacing. For example, spacing 20 and line height
    // 14 give 3.
    const int pad = MultiLine() ? (lineSpacing - lineHeight) / 2 : 0;
    int wide = 0;
    const int first = FirstShownLine();
    for (int i = first; i < int(m_lines.size()); ++i)
    {
        const Line& line = m_lines[size_t(i)];
        const int x = area.left + LineOffset(line);
        const int y = area.top + (i - first) * lineSpacing;
        wide = std::max(wide, line.width);
        if (selection)
        {
            // Whichever of cursor and anchor comes first is the low end. The low line is filled
            // from its x to the line's end, the high line from 0 to its x, and the lines between
            // in full.
            const bool cursorFirst = cursorLine < anchorLine || (cursorLine == anchorLine && cursor < anchor);
            const int lowLine = cursorFirst ? cursorLine : anchorLine;
            const int highLine = cursorFirst ? anchorLine : cursorLine;
            const int lowX = cursorFirst ? cursorX : anchorX;
            const int highX = cursorFirst ? anchorX : cursorX;
            int from = -1, to = -1;
            if (i == lowLine && i == highLine)
                from = lowX, to = highX;
            else if (i == lowLine)
                from = lowX, to = line.width;
            else if (i == highLine)
                from = 0, to = highX;
            else if (i > lowLine && i < highLine)
                from = 0, to = line.width;
            if (from >= 0 && to > from)
            {
                RECT r = qv::gfx::Intersect(RECT{x + from, y - pad, x + to, y + lineHeight + pad}, cut);
                if (!r.IsEmpty())
                    graphics.DrawRect(r.left, r.top, r.right, r.bottom, selectionColour, true);
            }
        }
        const char* start = text.data() + line.start;
        const int count = line.end - line.start;
        // A given colour overrides the graphics' font colour for the text only.
        if (colourGiven)
            graphics.DrawTextClippedColor(x, y, &cut, start, count, textColour);
        else
            graphics.DrawTextClipped(x, y, &cut, start, count);
        if (underline)
            graphics.DrawLine(x, y + lineHeight + underlineOffset, x + line.width, y + lineHeight + underlineOffset,
                              SwapRedBlue(fontColour), 1.0f, &cut);
        if (focused && i == cursorLine)
            graphics.DrawLine(x + cursorX, y, x + cursorX, y + lineHeight, SwapRedBlue(fontColour), 1.0f, &cut);
        // A single-line field draws only its first shown line.
        if (!MultiLine())
            break;
    }
    // The widest width among the lines walked is reported.
    if (widest)
        *widest = wide;
    graphics.PopFont();
}

// Script events -------------------------------------------------------------------------

bool ITextField::FireTextEvent(const char* name, bool wantsResult, std::optional<bool> argument)
{
    lua_State* L = ScriptState();
    if (!L)
        return false;
    // The stack is restored to this height on every path, whether the call ran or not.
    const int top = lua_gettop(L);
    PushHostObject(L);
    if (lua_isnil(L, -1))
    {
        lua_settop(L, top);
        return false;
    }
    lua_getfield(L, -1, name);
    if (argument)
        lua_pushboolean(L, *argument);
    bool result = false;
    // The function sits below the argument when one is pushed. The result counts only when the
    // caller wants one and the protected call succeeded.
    if (lua_isfunction(L, argument ? -2 : -1) && ScriptProtectedCall(L, argument ? 1 : 0, 1) == 0)
        result = wantsResult && lua_toboolean(L, -1);
    lua_settop(L, top);
    return result;
}

void ITextField::FireCharEvent(uint32_t message, uint32_t character)
{
    lua_State* L = ScriptState();
    // Only character messages with codes 32 to 255 reach onChar.
    if (!L || message != qv::kWmChar || character < 32 || character > 255)
        return;
    const int top = lua_gettop(L);
    PushHostObject(L);
    if (!lua_isnil(L, -1))
    {
        lua_getfield(L, -1, "onChar");
        if (lua_isfunction(L, -1))
        {
            lua_pushinteger(L, lua_Integer(character));
            ScriptProtectedCall(L, 1, 0);
        }
    }
    lua_settop(L, top);
}

// Script methods ------------------------------------------------------------------------

// Each method finds its field through the script object of its host (a script type that is
// also a text field); a released object answers nothing.
struct TextFieldMethods
{
    template <int (*Method)(lua_State*, ITextField*)> static int Bound(lua_State* L)
    {
        // A host that is not a text field, or a released object, returns no values.
        ITextField* f = dynamic_cast<ITextField*>(scriptdetail::MethodObject(L));
        return f ? Method(L, f) : 0;
    }
    // A coordinate a script gives: none when it is not finite or lies beyond any screen.
    static std::optional<int> Coordinate(lua_State* L, int index)
    {
        // 1 << 20 is 1048576, the bound on either side.
        constexpr int kFar = 1 << 20;
        return ScriptNumberToInt(luaL_checknumber(L, std::max(index, 1)), -kFar, kFar);
    }

    static int SetValue(lua_State* L, ITextField* f)
    {
        const int top = lua_gettop(L);
        // The topmost argument is taken, and nil clears the text.
        if (top < 1 || (!lua_isnil(L, top) && !lua_isstring(L, top)))
            return luaL_argerror(L, std::max(top, 1), "string expected");
        f->SetText(lua_isnil(L, top) ? nullptr : lua_tostring(L, top), true);
        // The change is announced to the host as well as through SetText.
        f->NotifyValueChanged();
        return 0;
    }
    static int GetValue(lua_State* L, ITextField* f)
    {
        const char* text = f->GetText(true);
        lua_pushstring(L, text ? text : "");
        return 1;
    }
    // The topmost argument as a 0-based position within the text, or -1 (also for a number that
    // is no position at all: NaN, infinite, huge).
    static int Position(lua_State* L, ITextField* f)
    {
        const double n = luaL_checknumber(L, std::max(lua_gettop(L), 1));
        const char* text = f->GetText(false);
        // Script positions are 1-based, and the text's length plus one stands for the end. For
        // "abc", 1 gives 0 and 4 gives 3.
        const std::optional<int> at =
            text ? ScriptNumberToInt(n, 1, int(std::min<size_t>(std::strlen(text), INT_MAX - 1)) + 1) : std::nullopt;
        return at ? *at - 1 : -1;
    }
    static int SetCursorPosition(lua_State* L, ITextField* f)
    {
        const int at = Position(L, f);
        // Clearing cursorLine and rememberedX makes the next layout place the cursor anew. A -1
        // position drops the anchor with it.
        f->cursorLine = -1;
        f->rememberedX = -1;
        f->cursor = at;
        if (at < 0)
            f->anchor = -1;
        return 0;
    }
    static int GetCursorPosition(lua_State* L, ITextField* f)
    {
        // Positions are 1-based for scripts, so a dropped cursor reads as 0.
        lua_pushinteger(L, f->cursor + 1);
        return 1;
    }
    static int SetSelectionPosition(lua_State* L, ITextField* f)
    {
        const int at = Position(L, f);
        f->anchorLine = -1;
        f->anchorX = -1;
        // A valid position sets only the anchor. An invalid one collapses the selection onto the
        // cursor.
        if (at >= 0)
            f->anchor = at;
        else
            f->ClearSelection();
        return 0;
    }
    static int GetSelectionPosition(lua_State* L, ITextField* f)
    {
        lua_pushinteger(L, f->anchor + 1);
        return 1;
    }
    static int GetIndexAt(lua_State* L, ITextField* f)
    {
        const int top = lua_gettop(L);
        // Two topmost arguments are used, x below y. Either coordinate failing gives nil.
        const std::optional<int> x = Coordinate(L, top - 1);
        const std::optional<int> y = Coordinate(L, top);
        if (x && y)
            lua_pushinteger(L, f->GetIndexAt(*x, *y, nullptr) + 1);
        else
            lua_pushnil(L);
        return 1;
    }
    static int GetFont(lua_State* L, ITextField* f)
    {
        lua_pushstring(L, f->FontName().c_str());
        return 1;
    }
    static int SetFont(lua_State* L, ITextField* f)
    {
        f->SetFontName(luaL_checkstring(L, std::max(lua_gettop(L), 1)));
        return 0;
    }
    static int SetColor(lua_State* L, ITextField* f)
    {
        const int top = lua_gettop(L);
        // nil as the last argument returns the text to the graphics' font colour.
        if (top >= 1 && lua_isnil(L, top))
        {
            f->colourGiven = false;
            return 0;
        }
        f->textColour = ParseOpaqueColor(luaL_checkstring(L, std::max(top, 1)));
        f->colourGiven = true;
        return 0;
    }
};

std::span<const CScriptMethod> ITextField::ScriptMethods()
{
    // The table is built once and shared by every field. Each entry binds one method through
    // Bound.
    static const CScriptMethod methods[] = {
        {"setValue", &TextFieldMethods::Bound<&TextFieldMethods::SetValue>},
        {"getValue", &TextFieldMethods::Bound<&TextFieldMethods::GetValue>},
        {"setCursorPosition", &TextFieldMethods::Bound<&TextFieldMethods::SetCursorPosition>},
        {"getCursorPosition", &TextFieldMethods::Bound<&TextFieldMethods::GetCursorPosition>},
        {"setSelectionPosition", &TextFieldMethods::Bound<&TextFieldMethods::SetSelectionPosition>},
        {"getSelectionPosition", &TextFieldMethods::Bound<&TextFieldMethods::GetSelectionPosition>},
        {"getIndexAt", &TextFieldMethods::Bound<&TextFieldMethods::GetIndexAt>},
        {"getFont", &TextFieldMethods::Bound<&TextFieldMethods::GetFont>},
        {"setFont", &TextFieldMethods::Bound<&TextFieldMethods::SetFont>},
        {"setColor", &TextFieldMethods::Bound<&TextFieldMethods::SetColor>},
    };
    return methods;
}
