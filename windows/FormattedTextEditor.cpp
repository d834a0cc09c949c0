// The formatted-text editor: keys, typing, deleting, joining and splitting blocks, block
// kinds, styles, the speaker label and the clipboard.
#include "windows/FormattedTextEditor.h"

#include "platform/input/WindowMessages.h"
#include "windows/FormattedTextLayout.h"

#include <algorithm>
#include <functional>

namespace
{
using Node = CFormattedTextNode;

// Appends every run below node in depth-first pre-order, so the vector's order is reading order.
// Runs nested in a run's own children follow that run.
void CollectRuns(Node& node, std::vector<Node*>& out)
{
    for (const auto& child : node.Children())
    {
        if (child->kind == FormattedRun)
            out.push_back(child.get());
        CollectRuns(*child, out);
    }
}

Node* BlockOf(const Node* node)
{
    // The const_cast only lets the layout's lookup take a const node; the editor then edits
    // through the block it returns.
    return CFormattedTextLayout::BlockOf(const_cast<Node*>(node));
}

bool IsContainerOf(int container, int item)
{
    // Only two pairs count: a list holds list items and a link list holds links.
    return (container == FormattedList && item == FormattedListItem) ||
           (container == FormattedLinkList && item == FormattedLink);
}

// Moves every child of from (starting at index first) to the end of to.
void MoveChildren(Node& from, Node& to, size_t first = 0)
{
    while (from.Children().size() > first)
        to.InsertChild(to.Children().size(), from.ReleaseChild(from.Children()[first].get()));
}

// True when node lies inside (or is) ancestor.
bool Contains(const Node& ancestor, const Node& node)
{
    for (const Node* at = &node; at; at = at->GetParent())
        if (at == &ancestor)
            return true;
    return false;
}

// Depth-first, like CollectRuns, but stops at the first run. Returns null when node has no run
// below it.
Node* FirstRunBelow(Node& node)
{
    for (const auto& child : node.Children())
    {
        if (child->kind == FormattedRun)
            return child.get();
        if (Node* run = FirstRunBelow(*child))
            return run;
    }
    return nullptr;
}

// Indexed by digit minus one for Ctrl+1 to Ctrl+5 in OnKey: for example, key 3 gives index 2,
// which is a frame.
constexpr int kBlockKinds[] = {FormattedParagraph, FormattedHeading, FormattedFrame, FormattedListItem,
                               FormattedLink};
} // namespace

// State ----------------------------------------------------------------------------------

std::vector<Node*> CFormattedTextEditor::Runs() const
{
    // A fresh list on each call, so callers can hold it across edits. Empty when there is no root.
    std::vector<Node*> runs;
    if (m_root)
        CollectRuns(*m_root, runs);
    return runs;
}

Node* CFormattedTextEditor::GetAdjacentRun(const Node* run, int direction) const
{
    // Finds the neighbour in reading order, across block boundaries. Returns null when run is not
    // in the tree or sits at either end.
    std::vector<Node*> runs = Runs();
    auto at = std::find(runs.begin(), runs.end(), run);
    if (at == runs.end())
        return nullptr;
    if (direction < 0)
        return at == runs.begin() ? nullptr : *(at - 1);
    return at + 1 == runs.end() ? nullptr : *(at + 1);
}

bool CFormattedTextEditor::CheckHandles()
{
    // Run after edits that may have released runs. A handle whose run is no longer in the tree is
    // cleared (offset -1). A live handle has its offset clamped into its run's text.
    std::vector<Node*> runs = Runs();
    bool intact = true;
    auto check = [&](Node*& run, int& offset)
    {
        if (!run)
            return;
        if (std::find(runs.begin(), runs.end(), run) == runs.end())
        {
            run = nullptr;
            offset = -1;
            intact = false;
            return;
        }
        offset = std::clamp(offset, 0, int(run->text.size()));
    };
    check(m_layout.cursorRun, m_layout.cursorOffset);
    check(m_layout.anchorRun, m_layout.anchorOffset);
    // False tells the caller that at least one handle was cleared.
    return intact;
}

bool CFormattedTextEditor::HasSelection() const
{
    // Both handles must be set and differ. An anchor at the cursor's exact position counts as no
    // selection.
    return m_layout.anchorRun && m_layout.cursorRun &&
           (m_layout.anchorRun != m_layout.cursorRun || m_layout.anchorOffset != m_layout.cursorOffset);
}

void CFormattedTextEditor::DropSelection()
{
    // Offset -1 goes with a null run, matching how CheckHandles and RemoveEmptyAncestors clear
    // handles.
    m_layout.anchorRun = nullptr;
    m_layout.anchorOffset = -1;
}

void CFormattedTextEditor::ClearRemembered()
{
    // -1 means no remembered point. MoveToPosition reads these coordinates for up, down, home and
    // end.
    m_layout.rememberedX = m_layout.rememberedY = -1;
}

bool CFormattedTextEditor::SelectionEnds(Node*& firstRun, int& firstOffset, Node*& lastRun,
                                         int& lastOffset) const
{
    // Orders the two handles in reading order: by offset within one run, otherwise by index in
    // Runs().
    if (!HasSelection())
        return false;
    bool cursorFirst;
    if (m_layout.cursorRun == m_layout.anchorRun)
        cursorFirst = m_layout.cursorOffset < m_layout.anchorOffset;
    else
    {
        std::vector<Node*> runs = Runs();
        cursorFirst = std::find(runs.begin(), runs.end(), m_layout.cursorRun) <
                      std::find(runs.begin(), runs.end(), m_layout.anchorRun);
    }
    firstRun = cursorFirst ? m_layout.cursorRun : m_layout.anchorRun;
    firstOffset = cursorFirst ? m_layout.cursorOffset : m_layout.anchorOffset;
    lastRun = cursorFirst ? m_layout.anchorRun : m_layout.cursorRun;
    lastOffset = cursorFirst ? m_layout.anchorOffset : m_layout.cursorOffset;
    return true;
}

// Keys -----------------------------------------------------------------------------------

void CFormattedTextEditor::SelectionStep(bool shift)
{
    // Plain movement drops any selection. Shift movement starts one at the cursor's current spot,
    // unless an anchor already exists.
    if (!shift)
        DropSelection();
    else if (!m_layout.anchorRun)
    {
        m_layout.anchorRun = m_layout.cursorRun;
        m_layout.anchorOffset = m_layout.cursorOffset;
    }
}

bool CFormattedTextEditor::OnKey(uint32_t message, uint32_t key, bool control, bool shift)
{
    // Without a root or a cursor run nothing is handled. The return value says only whether the
    // text was edited; movement returns false.
    if (!m_root || !m_layout.cursorRun)
        return false;
    bool changed = false;
    if (message == qv::kWmKeyDown || message == qv::kWmSysKeyDown)
    {
        switch (key)
        {
        case qv::kVkLeft:
            SelectionStep(shift);
            ClearRemembered();
            MoveLeft(control);
            break;
        case qv::kVkRight:
            SelectionStep(shift);
            ClearRemembered();
            MoveRight(control);
            break;
        case qv::kVkUp:
            // Up and down do not clear the remembered point, so repeated vertical moves keep
            // aiming at the same column.
            SelectionStep(shift);
            MoveToPosition(CFormattedTextLayout::PositionUp);
            break;
        case qv::kVkDown:
            SelectionStep(shift);
            MoveToPosition(CFormattedTextLayout::PositionDown);
            break;
        case qv::kVkHome:
            SelectionStep(shift);
            MoveToPosition(CFormattedTextLayout::PositionLineStart);
            break;
        case qv::kVkEnd:
            SelectionStep(shift);
            MoveToPosition(CFormattedTextLayout::PositionLineEnd);
            break;
        case qv::kVkDelete:
            if (HasSelection())
                DeleteSelection();
            else
                Delete();
            changed = true;
            break;
        default:
            // Digits 1 to 5 always drop the selection, even without Control. Only with Control do
            // they change the cursor's block kind.
            if (key >= qv::kVk0 + 1 && key <= qv::kVk0 + 5)
            {
                DropSelection();
                if (control)
                {
                    SetBlockKind(m_layout.cursorRun, kBlockKinds[key - qv::kVk0 - 1]);
                    changed = true;
                }
            }
            break;
        }
    }
    else if (message == qv::kWmChar || message == qv::kWmSysChar)
    {
        switch (key)
        {
        // Character codes here are control characters: 2 comes with Ctrl+B, 21 with Ctrl+U, 8 is
        // backspace, 13 is Enter and 27 is Escape.
        case 2:
            if (control && HasSelection())
                ApplyStyleToSelection(FormattedBold), changed = true;
            break;
        case 3:
            break; // copying is the control's (it owns the clipboard)
        case 8:
            if (HasSelection())
                DeleteSelection();
            else
                Backspace();
            changed = true;
            break;
        // Code 9 is both Tab and Ctrl+I. With Control and a selection it italicises; otherwise it
        // moves the cursor into the frame's speaker label.
        case 9:
            if (control && HasSelection())
                ApplyStyleToSelection(FormattedItalic);
            else
            {
                DropSelection();
                AssignSpeaker();
            }
            changed = true;
            break;
        case 13:
            SplitBlock();
            ClearRemembered();
            changed = true;
            break;
        case 21:
            if (control && HasSelection())
                ApplyStyleToSelection(FormattedUnderline), changed = true;
            break;
        case 22:
            break; // pasting is the control's
        case 27:
            DropSelection();
            break;
        default:
            // Any other byte from 32 to 255 is typed as one character, replacing a selection
            // first.
            if (key >= 32 && key <= 255)
            {
                InsertCharacter(char(key));
                changed = true;
            }
            break;
        }
    }
    // Key handling can release runs, so dangling handles are cleared or clamped before returning.
    CheckHandles();
    return changed;
}

void CFormattedTextEditor::InsertCharacter(char c)
{
    // A selection is replaced: it is deleted, which leaves the cursor at its start.
    if (HasSelection())
        DeleteSelection();
    DropSelection();
    Node* run = m_layout.cursorRun;
    if (!run)
        return;
    // Inserts at the cursor offset and steps past the new character, for example "ab" at offset 1
    // becomes "axb" with offset 2.
    run->text.insert(size_t(m_layout.cursorOffset), 1, c);
    ++m_layout.cursorOffset;
    ClearRemembered();
}

void CFormattedTextEditor::Paste(std::string_view text)
{
    DropSelection();
    // Ordinary characters gather in pending and go into the cursor run in one insert. They are
    // flushed before each block split, so text lands on the right side of the split.
    std::string pending;
    auto flush = [&]
    {
        if (pending.empty() || !m_layout.cursorRun)
            return;
        m_layout.cursorRun->text.insert(size_t(m_layout.cursorOffset), pending);
        m_layout.cursorOffset += int(pending.size());
        pending.clear();
    };
    for (char c : text)
    {
        if (c == '\n')
            continue;
        // The host reads a tab, a vertical tab or a form feed as a space: so does a paste, and
        // the words either side stay apart.
        if (c == '\t' || c == '\v' || c == '\f')
            c = ' ';
        // A carriage return ends a block, while line feeds are dropped. "a\r\nb" becomes "a" in
        // the current block and "b" in a new one.
        if (c == '\r')
        {
            flush();
            SplitBlock();
            continue;
        }
        pending += c;
    }
    flush();
    ClearRemembered();
}

std::string CFormattedTextEditor::SelectedText() const
{
    Node *firstRun, *lastRun;
    int firstOffset, lastOffset;
    if (!SelectionEnds(firstRun, firstOffset, lastRun, lastOffset))
        return {};
    std::string out;
    const Node* lastBlock = nullptr;
    bool inside = false;
    // Walks runs in reading order from the first selected run to the last. Partial offsets apply
    // only at the two ends.
    for (Node* run : Runs())
    {
        if (run == firstRun)
            inside = true;
        if (!inside)
            continue;
        const Node* block = BlockOf(run);
        // Text in speaker-label blocks is left out of the copied text.
        if (!(block && block->speakerLabel))
        {
            const int from = run == firstRun ? firstOffset : 0;
            const int to = run == lastRun ? lastOffset : int(run->text.size());
            // Starts a new line in the output each time the block changes, so each copied block
            // stays on its own line.
            if (lastBlock && block != lastBlock)
                out += "\r\n";
            if (to > from)
                out.append(run->text, size_t(from), size_t(to - from));
            lastBlock = block;
        }
        if (run == lastRun)
            break;
    }
    return out;
}

// Moving ---------------------------------------------------------------------------------

void CFormattedTextEditor::MoveLeft(bool control)
{
    // Expects a non-null cursor run; OnKey checks for one before calling.
    Node* run = m_layout.cursorRun;
    int& offset = m_layout.cursorOffset;
    const std::string& text = run->text;
    // True when the run holds a space somewhere before the cursor. Without one, Ctrl+Left goes
    // straight to the previous run.
    const bool spaceBefore = text.find(' ') < size_t(offset) && offset > 0;
    auto wordLeft = [&]
    {
        const std::string& t = m_layout.cursorRun->text;
        while (offset > 0 && t[size_t(offset - 1)] == ' ')
            --offset;
        while (offset > 0 && t[size_t(offset - 1)] != ' ')
            --offset;
    };
    // At the start of a run the cursor moves into the previous run. Within one block, the end of
    // the previous run is the same place as offset 0 here, so length-1 steps over one character.
    // Across blocks it lands at the end, which is the line break.
    if (offset == 0 || (control && !spaceBefore))
    {
        if (Node* previous = GetAdjacentRun(run, -1))
        {
            const int length = int(previous->text.size());
            m_layout.cursorRun = previous;
            offset = BlockOf(previous) == BlockOf(run) ? std::max(0, length - 1) : length;
            if (control && offset > 0)
                wordLeft();
        }
        else if (control)
            offset = 0;
        return;
    }
    // A word step skips spaces left of the cursor, then non-spaces, ending at the start of the
    // word.
    if (control)
        wordLeft();
    else
        --offset;
}

void CFormattedTextEditor::MoveRight(bool control)
{
    Node* run = m_layout.cursorRun;
    int& offset = m_layout.cursorOffset;
    const int length = int(run->text.size());
    // Mirrors MoveLeft: inside the run, either step one character or skip the rest of the word and
    // the spaces after it.
    if (offset < length)
    {
        if (!control)
        {
            ++offset;
            return;
        }
        while (offset < length && run->text[size_t(offset)] != ' ')
            ++offset;
        while (offset < length && run->text[size_t(offset)] == ' ')
            ++offset;
        // When the word skip reaches the run's end, the cursor goes on into the next run, past its
        // leading spaces.
        if (offset < length)
            return;
        if (Node* next = GetAdjacentRun(run, 1))
        {
            m_layout.cursorRun = next;
            offset = 0;
            while (offset < int(next->text.size()) && next->text[size_t(offset)] == ' ')
                ++offset;
        }
        return;
    }
    if (Node* next = GetAdjacentRun(run, 1))
    {
        m_layout.cursorRun = next;
        // Offset 0 of a following run in the same block equals the end of this run, so the cursor
        // lands on 1 to move one visible character. In a new block, 0 is the next line's start.
        offset = BlockOf(next) == BlockOf(run) ? std::min(1, int(next->text.size())) : 0;
    }
}

void CFormattedTextEditor::MoveToPosition(int kind)
{
    if (!m_root)
        return;
    // The remembered point is the reference: positions are gathered and the nearest one of the
    // requested kind is chosen, relative to the cursor's block.
    const POINT point{m_layout.rememberedX, m_layout.rememberedY};
    std::vector<SFormattedLinePosition> positions = m_layout.CollectPositions(*m_root, point, kind);
    SFormattedLinePosition found;
    if (!CFormattedTextLayout::FindNearestPosition(positions, kind, point, BlockOf(m_layout.cursorRun),
                                                   found))
        return;
    // Up and down keep to positions on the far side of the remembered line.
    if ((kind == CFormattedTextLayout::PositionUp && found.y >= point.y) ||
        (kind == CFormattedTextLayout::PositionDown && found.y <= point.y))
        return;
    // The remembered y moves to the found line. Line start and end then forget x, while up and
    // down keep it.
    m_layout.cursorRun = found.run;
    m_layout.cursorOffset = found.offset;
    m_layout.rememberedY = found.y;
    if (kind == CFormattedTextLayout::PositionLineStart || kind == CFormattedTextLayout::PositionLineEnd)
        m_layout.rememberedX = -1;
}

// Deleting and joining -------------------------------------------------------------------

void CFormattedTextEditor::RemoveEmptyAncestors(Node* node)
{
    // Climbs from node and releases it while it is empty: a run with no text and no children, or
    // any other node with no children. It stops at a node that still holds content, and the root
    // is never released.
    while (node && (node->kind != FormattedRun || node->text.empty()) && node->Children().empty() &&
           node->GetParent())
    {
        Node* parent = node->GetParent();
        // Handles pointing at a released node are cleared first, because the release destroys it.
        if (node == m_layout.cursorRun)
            m_layout.cursorRun = nullptr, m_layout.cursorOffset = -1;
        if (node == m_layout.anchorRun)
            m_layout.anchorRun = nullptr, m_layout.anchorOffset = -1;
        parent->ReleaseChild(node); // deleted here
        node = parent;
    }
}

bool CFormattedTextEditor::CanMergeBlocks(const Node* first, const Node* second) const
{
    const Node* a = BlockOf(first);
    const Node* b = BlockOf(second);
    // Both sides need a block that ends a line, and the two blocks must differ. Runs in one block
    // are never merged here.
    return a && b && a != b && a->endsLine && b->endsLine;
}

void CFormattedTextEditor::MergeBlocks(Node* first, Node* second)
{
    if (!CanMergeBlocks(first, second))
        return;
    Node* firstBlock = BlockOf(first);
    Node* secondBlock = BlockOf(second);
    // The second run's text joins the end of the first run. The emptied second run is pruned at
    // the end.
    first->text += second->text;
    second->text.clear();
    // One block may hold the other (a list item with a nested list, a frame with a paragraph):
    // only what follows in reading order joins the first block, and nothing moves into itself.
    Node* top = second;
    // Finds second's child directly under its block, so whole subtrees move rather than single
    // runs.
    while (top->GetParent() != secondBlock)
        top = top->GetParent();
    // When the first block sits inside the second, children before top stay where they are. When
    // top itself holds the first block, moving starts after top, so no node moves into its own
    // subtree.
    size_t from = Contains(*secondBlock, *firstBlock) ? secondBlock->IndexOf(top) : 0;
    if (Contains(*top, *firstBlock))
        from = secondBlock->IndexOf(top) + 1;
    // The joined text goes right after the first run's line, before what else the first block
    // holds (the nested block of the second run, when there is one).
    Node* at = first;
    // Climbs from the first run to the child of the first block, or stops earlier at an ancestor
    // that holds the second block. Moved children go right after that point.
    while (at->GetParent() != firstBlock && !Contains(*at->GetParent(), *secondBlock))
        at = at->GetParent();
    Node* into = at->GetParent();
    size_t index = into->IndexOf(at) + 1;
    while (secondBlock->Children().size() > from)
        into->InsertChild(index++, secondBlock->ReleaseChild(secondBlock->Children()[from].get()));
    // Removes the emptied second run and any ancestors it leaves empty, then the second block if
    // nothing is left in it.
    RemoveEmptyAncestors(second);
    RemoveEmptyAncestors(secondBlock);
}

void CFormattedTextEditor::Backspace()
{
    Node* run = m_layout.cursorRun;
    ClearRemembered();
    // Inside a run, the character before the cursor is erased and the cursor moves back one.
    if (m_layout.cursorOffset > 0)
    {
        run->text.erase(size_t(--m_layout.cursorOffset), 1);
        return;
    }
    Node* previous = GetAdjacentRun(run, -1);
    if (!previous)
        return;
    // At a block boundary the blocks are joined, and the cursor goes to the old end of the
    // previous text. For example, "ab" joined with "cd" leaves the cursor at offset 2 in "abcd".
    if (CanMergeBlocks(previous, run))
    {
        const int length = int(previous->text.size());
        MergeBlocks(previous, run);
        m_layout.cursorRun = previous;
        m_layout.cursorOffset = length;
        return;
    }
    // Within one block, the last character of the previous run is removed. The cursor stays at
    // offset 0 of its run, and an emptied previous run is pruned.
    if (!previous->text.empty())
        previous->text.pop_back();
    if (previous->text.empty())
        RemoveEmptyAncestors(previous);
}

void CFormattedTextEditor::Delete()
{
    Node* run = m_layout.cursorRun;
    // Forward delete mirrors Backspace: within the run, then joining blocks, then trimming the
    // next run's first character.
    if (m_layout.cursorOffset < int(run->text.size()))
    {
        run->text.erase(size_t(m_layout.cursorOffset), 1);
        return;
    }
    Node* next = GetAdjacentRun(run, 1);
    if (!next)
        return;
    if (CanMergeBlocks(run, next))
    {
        MergeBlocks(run, next);
        return;
    }
    if (!next->text.empty())
        next->text.erase(0, 1);
    if (next->text.empty())
        RemoveEmptyAncestors(next);
}

void CFormattedTextEditor::DeleteSelection()
{
    Node *firstRun, *lastRun;
    int firstOffset, lastOffset;
    if (!SelectionEnds(firstRun, firstOffset, lastRun, lastOffset))
        return;
    ClearRemembered();
    DropSelection();
    // A selection inside one run is a single erase, with the cursor left at the cut.
    if (firstRun == lastRun)
    {
        firstRun->text.erase(size_t(firstOffset), size_t(lastOffset - firstOffset));
        m_layout.cursorRun = firstRun;
        m_layout.cursorOffset = firstOffset;
        return;
    }
    std::vector<Node*> runs = Runs();
    auto first = std::find(runs.begin(), runs.end(), firstRun);
    auto last = std::find(runs.begin(), runs.end(), lastRun);
    // Keeps the first run's head and the last run's tail. Every run in between is emptied and
    // pruned.
    firstRun->text.resize(size_t(firstOffset));
    lastRun->text.erase(0, size_t(lastOffset));
    m_layout.cursorRun = firstRun;
    m_layout.cursorOffset = firstOffset;
    for (auto it = first + 1; it < last; ++it)
    {
        (*it)->text.clear();
        RemoveEmptyAncestors(*it);
    }
    // The run after firstRun is now what is left of the last run. MergeBlocks joins them only when
    // they lie in different line-ending blocks.
    if (Node* next = GetAdjacentRun(firstRun, 1))
        MergeBlocks(firstRun, next);
    // The cursor is set to the cut point again after the removals and the merge.
    m_layout.cursorRun = firstRun;
    m_layout.cursorOffset = firstOffset;
}

// Blocks ---------------------------------------------------------------------------------

void CFormattedTextEditor::SplitBlock()
{
    Node* run = m_layout.cursorRun;
    Node* block = BlockOf(run);
    // Enter does nothing in a speaker label or in a block without a parent.
    if (!block || block->speakerLabel || !block->GetParent())
        return;
    Node* parent = block->GetParent();
    // The new block matches its list: a list item in a list, a link in a link list, otherwise a
    // paragraph. For example, Enter in a heading adds a paragraph after it.
    const int kind = parent->kind == FormattedList       ? FormattedListItem
                     : parent->kind == FormattedLinkList ? FormattedLink
                                                         : FormattedParagraph;
    Node* newBlock = parent->InsertChild(parent->IndexOf(block) + 1, Node::Make(kind));
    Node* newRun = newBlock->AddChild(FormattedRun);
    // Text from the cursor onward moves into the new block's first run.
    newRun->text = run->text.substr(size_t(m_layout.cursorOffset));
    run->text.resize(size_t(m_layout.cursorOffset));
    // The cursor's top-level child within the block; what follows it moves along. What follows
    // the run inside its bold, italic or underline elements moves too, in copies of them, so
    // that the text keeps its order.
    Node* top = run;
    while (top->GetParent() != block)
        top = top->GetParent();
    // When the cursor run is nested in style elements, InsertRunAfter moves the content after it
    // into copies of those elements. That content then travels with the following top-level
    // children.
    Node* carrier = top != run ? InsertRunAfter(run) : nullptr;
    // Moves every top-level child after top into the new block, after the new run.
    MoveChildren(*block, *newBlock, block->IndexOf(top) + 1);
    if (carrier)
        RemoveEmptyAncestors(carrier);
    // The cursor goes to the start of the new block.
    m_layout.cursorRun = newRun;
    m_layout.cursorOffset = 0;
}

void CFormattedTextEditor::AssignSpeaker()
{
    Node* block = BlockOf(m_layout.cursorRun);
    // Speaker labels exist only in frames. Any other block is left alone.
    if (!block || block->kind != FormattedFrame)
        return;
    Node* label = block->Children().empty() ? nullptr : block->Children().front().get();
    // A label is the frame's first child. One is inserted at the front when that child is missing
    // or is not a label.
    if (!label || !label->speakerLabel)
        label = block->InsertChild(0, Node::Make(FormattedFrameId));
    if (label->Children().empty())
        label->AddChild(FormattedRun);
    Node* run = FirstRunBelow(*label);
    if (!run)
        run = label->InsertChild(0, Node::Make(FormattedRun));
    // The cursor moves into the label's run, and any selection is dropped.
    m_layout.cursorRun = run;
    m_layout.cursorOffset = 0;
    DropSelection();
}

void CFormattedTextEditor::MergeWithSiblings(Node* node)
{
    Node* parent = node->GetParent();
    if (!parent)
        return;
    size_t index = parent->IndexOf(node);
    // A same-kind previous sibling absorbs node. Then a same-kind next sibling is absorbed too, so
    // for example three adjacent lists become one.
    if (index > 0)
    {
        Node* previous = parent->Children()[index - 1].get();
        if (previous->kind == node->kind)
        {
            MoveChildren(*node, *previous);
            parent->ReleaseChild(node);
            node = previous;
            index = parent->IndexOf(node);
        }
    }
    if (index + 1 < parent->Children().size())
    {
        Node* next = parent->Children()[index + 1].get();
        if (next->kind == node->kind)
        {
            MoveChildren(*next, *node);
            parent->ReleaseChild(next);
        }
    }
}

void CFormattedTextEditor::SetBlockKind(Node* node, int kind)
{
    Node* block = BlockOf(node);
    // No change when node has no block, when the block is already of that kind, or when the block
    // is the root.
    if (!block || block->kind == kind || !block->GetParent())
        return;
    ClearRemembered();
    // A frame's speaker label is emptied and pruned before any conversion.
    if (block->kind == FormattedFrame && !block->Children().empty() &&
        block->Children().front()->speakerLabel)
    {
        if (Node* label = FirstRunBelow(*block->Children().front()))
        {
            label->text.clear();
            RemoveEmptyAncestors(label);
        }
    }
    const bool plain = kind == FormattedParagraph || kind == FormattedHeading || kind == FormattedFrame;
    const bool item = kind == FormattedListItem || kind == FormattedLink;
    const bool blockPlain =
        block->kind == FormattedParagraph || block->kind == FormattedHeading || block->kind == FormattedFrame;
    const bool blockItem = block->kind == FormattedListItem || block->kind == FormattedLink;
    Node* parent = block->GetParent();
    // Switching among paragraph, heading and frame only changes the block's kind flags in place.
    if (blockPlain && plain)
    {
        CFormattedTextNode::ApplyKindFlags(*block, kind);
        return;
    }
    // An item leaving its container splits the container into a head, the new element and a tail.
    // Empty halves are removed afterwards.
    if (blockItem && IsContainerOf(parent->kind, block->kind) && (plain || item))
    {
        // The container splits around the block.
        Node* container = parent;
        Node* outer = container->GetParent();
        if (!outer)
            return;
        const size_t at = outer->IndexOf(container);
        Node* newElement = outer->InsertChild(
            at + 1,
            Node::Make(plain ? kind : (kind == FormattedListItem ? FormattedList : FormattedLinkList)));
        Node* newContainer = outer->InsertChild(at + 2, Node::Make(container->kind));
        MoveChildren(*container, *newContainer, container->IndexOf(block) + 1);
        std::unique_ptr<Node> taken = container->ReleaseChild(block);
        // Turning an item into a plain block moves its children into the new plain element. The
        // item node itself is destroyed with taken.
        if (plain)
            MoveChildren(*taken, *newElement); // the block itself goes
        else
        {
            CFormattedTextNode::ApplyKindFlags(*taken, kind);
            newElement->InsertChild(0, std::move(taken));
        }
        if (container->Children().empty())
            outer->ReleaseChild(container);
        if (newContainer->Children().empty())
            outer->ReleaseChild(newContainer);
        // An item that changed container kind may now sit next to a container of the same kind, so
        // the two are merged.
        if (!plain)
            MergeWithSiblings(newElement);
        return;
    }
    if (blockPlain && item)
    {
        auto element = Node::Make(kind);
        MoveChildren(*block, *element);
        // A plain block becomes an item: its content moves into a new item, and the block itself
        // becomes the matching container.
        CFormattedTextNode::ApplyKindFlags(*block,
                                           kind == FormattedListItem ? FormattedList : FormattedLinkList);
        block->InsertChild(0, std::move(element));
        MergeWithSiblings(block);
    }
}

void CFormattedTextEditor::SetBlockKindForSelection(int kind)
{
    Node *firstRun, *lastRun;
    int firstOffset, lastOffset;
    // Without a selection only the cursor's block changes.
    if (!SelectionEnds(firstRun, firstOffset, lastRun, lastOffset))
    {
        SetBlockKind(m_layout.cursorRun, kind);
        return;
    }
    // One run of every block the selection touches stands for its block.
    std::vector<Node*> handles;
    const Node* lastBlock = nullptr;
    bool inside = false;
    for (Node* run : Runs())
    {
        inside = inside || run == firstRun;
        if (!inside)
            continue;
        if (BlockOf(run) != lastBlock)
            handles.push_back(run);
        lastBlock = BlockOf(run);
        if (run == lastRun)
            break;
    }
    // One run per block is picked before any change, because each SetBlockKind reshapes the tree
    // around blocks.
    for (Node* run : handles)
        SetBlockKind(run, kind);
}

// Styles ---------------------------------------------------------------------------------

bool CFormattedTextEditor::RunHasStyle(const Node* run, int kind) const
{
    const Node* block = BlockOf(run);
    // Looks only at ancestors between the run and its block, so styling above the block does not
    // count.
    for (const Node* node = run ? run->GetParent() : nullptr; node && node != block; node = node->GetParent())
        if (node->kind == kind)
            return true;
    return false;
}

Node* CFormattedTextEditor::InsertRunAfter(Node* run)
{
    Node* block = BlockOf(run);
    // The new run starts empty. At each level up to the block, a copy of the style element wraps
    // it and takes the siblings after the old run. For example, a run inside bold inside italic
    // gives a new run in a fresh bold in a fresh italic.
    std::unique_ptr<Node> carried = Node::Make(FormattedRun);
    Node* newRun = carried.get();
    Node* current = run;
    // Each styling element between the run and its block is repeated around the new run,
    // taking what followed the run at that level.
    while (current->GetParent() && current->GetParent() != block)
    {
        Node* parent = current->GetParent();
        std::unique_ptr<Node> copy = Node::Make(parent->kind);
        copy->InsertChild(0, std::move(carried));
        MoveChildren(*parent, *copy, parent->IndexOf(current) + 1);
        carried = std::move(copy);
        current = parent;
    }
    if (Node* parent = current->GetParent())
        parent->InsertChild(parent->IndexOf(current) + 1, std::move(carried));
    // Returns the new, empty run. Callers fill in its text or remove it.
    return newRun;
}

void CFormattedTextEditor::ToggleStyle(Node* run, int kind, bool add)
{
    Node* block = BlockOf(run);
    // Frames and speaker labels take no styles.
    if (!block || block->kind == FormattedFrame || block->speakerLabel)
        return;
    if (add)
    {
        if (RunHasStyle(run, kind))
            return;
        Node* node = run;
        // The wrapper goes above enclosing style elements of a lower kind number that hold only
        // this node, so nesting keeps its kind order.
        while (node->GetParent() != block && node->GetParent()->kind < kind &&
               node->GetParent()->Children().size() == 1)
            node = node->GetParent();
        Node* parent = node->GetParent();
        const size_t at = parent->IndexOf(node);
        std::unique_ptr<Node> wrapper = Node::Make(kind);
        wrapper->InsertChild(0, parent->ReleaseChild(node));
        parent->InsertChild(at, std::move(wrapper));
        return;
    }
    // Removing unwraps the nearest element of that kind. All of its children move up in place, not
    // only this run.
    for (Node* node = run->GetParent(); node && node != block; node = node->GetParent())
        if (node->kind == kind)
        {
            Node* parent = node->GetParent();
            size_t at = parent->IndexOf(node);
            while (!node->Children().empty())
                parent->InsertChild(at++, node->ReleaseChild(node->Children().front().get()));
            parent->ReleaseChild(node);
            return;
        }
}

void CFormattedTextEditor::CleanUpStyles(Node* block)
{
    // Adjacent sibling style elements of one kind, from bold to underline, are fused. Then each
    // child is visited.
    std::function<void(Node&)> mergeStyles = [&](Node& node)
    {
        for (size_t i = 0; i + 1 < node.Children().size();)
        {
            Node* a = node.Children()[i].get();
            Node* b = node.Children()[i + 1].get();
            if (a->kind == b->kind && a->kind >= FormattedBold && a->kind <= FormattedUnderline)
            {
                MoveChildren(*b, *a);
                node.ReleaseChild(b);
                continue;
            }
            ++i;
        }
        for (const auto& child : node.Children())
            mergeStyles(*child);
    };
    mergeStyles(*block);
    // Empty runs are pruned unless a handle is on them. The count before pruning decides whether a
    // run may go, so a block whose only run is empty keeps it.
    std::vector<Node*> runs;
    CollectRuns(*block, runs);
    for (Node* run : runs)
        if (run->text.empty() && run != m_layout.cursorRun && run != m_layout.anchorRun && runs.size() > 1)
            RemoveEmptyAncestors(run);
}

void CFormattedTextEditor::ApplyStyleToSelection(int kind)
{
    Node *firstRun, *lastRun;
    int firstOffset, lastOffset;
    if (!SelectionEnds(firstRun, firstOffset, lastRun, lastOffset))
        return;
    // Records which end the cursor was at before splitting, so the selection can be rebuilt around
    // the new runs.
    const bool cursorFirst = m_layout.cursorRun == firstRun && m_layout.cursorOffset == firstOffset;
    // The cursor run decides for the whole selection: without the style it is added everywhere,
    // with it the style is removed.
    const bool add = !RunHasStyle(m_layout.cursorRun, kind);
    // Exactly the selected characters in runs of their own.
    if (lastOffset < int(lastRun->text.size()))
    {
        // The last run is split first. Splitting the first run first would change the offsets of
        // lastRun when both are the same run.
        Node* rest = InsertRunAfter(lastRun);
        rest->text = lastRun->text.substr(size_t(lastOffset));
        lastRun->text.resize(size_t(lastOffset));
    }
    if (firstOffset > 0)
    {
        Node* selected = InsertRunAfter(firstRun);
        selected->text = firstRun->text.substr(size_t(firstOffset));
        firstRun->text.resize(size_t(firstOffset));
        // Example: "hello world" with 2 to 7 selected splits into "hello w" and "orld", then "he"
        // and "llo w". Only "llo w" is styled.
        if (lastRun == firstRun)
            lastRun = selected;
        firstRun = selected;
    }
    std::vector<Node*> selected;
    bool inside = false;
    for (Node* run : Runs())
    {
        inside = inside || run == firstRun;
        if (inside)
            selected.push_back(run);
        if (run == lastRun)
            break;
    }
    std::vector<Node*> blocks;
    for (Node* run : selected)
    {
        ToggleStyle(run, kind, add);
        Node* block = BlockOf(run);
        if (std::find(blocks.begin(), blocks.end(), block) == blocks.end())
            blocks.push_back(block);
    }
    // The selection spans the styled runs in full, keeping the cursor at the end where it was.
    m_layout.cursorRun = cursorFirst ? firstRun : lastRun;
    m_layout.cursorOffset = cursorFirst ? 0 : int(lastRun->text.size());
    m_layout.anchorRun = cursorFirst ? lastRun : firstRun;
    m_layout.anchorOffset = cursorFirst ? int(lastRun->text.size()) : 0;
    // Styling can leave adjacent same-kind elements and empty runs, so each touched block is
    // tidied.
    for (Node* block : blocks)
        CleanUpStyles(block);
    ClearRemembered();
}
