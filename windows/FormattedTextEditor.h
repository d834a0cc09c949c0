// Edits a formatted-text tree in place: the cursor and selection over its runs, the keys of
// edit mode, typing and deleting across runs and blocks, block kinds, styles and the clipboard.
#pragma once

#include "database/FormattedTextNode.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CFormattedTextLayout;

class CFormattedTextEditor
{
public:
    // The cursor, anchor and remembered position live in the layout, which shows them.
    explicit CFormattedTextEditor(CFormattedTextLayout& layout) : m_layout(layout) {}

    void SetRoot(CFormattedTextNode* root) { m_root = root; }
    CFormattedTextNode* Root() const { return m_root; }

    // One key or character message of edit mode (the layout must be current for Up, Down,
    // Home and End). True when the tree may have changed.
    bool OnKey(uint32_t message, uint32_t key, bool control, bool shift);

    bool HasSelection() const;
    void DropSelection();
    void ClearRemembered();
    void InsertCharacter(char c);
    // Clipboard text in one step: LF dropped, a tab, vertical tab or form feed one space, CR
    // splits the block.
    void Paste(std::string_view text);
    // The selected text as copy puts it on the clipboard.
    std::string SelectedText() const;
    void MoveLeft(bool control);
    void MoveRight(bool control);
    void MoveToPosition(int kind);
    void Backspace();
    void Delete();
    void DeleteSelection();
    void SplitBlock();
    void AssignSpeaker();
    void SetBlockKind(CFormattedTextNode* node, int kind);
    void SetBlockKindForSelection(int kind);
    void ApplyStyleToSelection(int kind);

    // Runs of the tree in document order.
    std::vector<CFormattedTextNode*> Runs() const;
    // The run before (-1) or after (+1) a run in document order.
    CFormattedTextNode* GetAdjacentRun(const CFormattedTextNode* run, int direction) const;
    // Clears a cursor or anchor that no longer points at a run of the tree (checked without
    // following the pointer). True when both were still there.
    bool CheckHandles();
    // True when the cursor's run lies inside an element of that style kind within its block.
    bool RunHasStyle(const CFormattedTextNode* run, int kind) const;

private:
    void RemoveEmptyAncestors(CFormattedTextNode* node);
    bool CanMergeBlocks(const CFormattedTextNode* first, const CFormattedTextNode* second) const;
    void MergeBlocks(CFormattedTextNode* first, CFormattedTextNode* second);
    void MergeWithSiblings(CFormattedTextNode* node);
    CFormattedTextNode* InsertRunAfter(CFormattedTextNode* run);
    void ToggleStyle(CFormattedTextNode* run, int kind, bool add);
    void CleanUpStyles(CFormattedTextNode* block);
    // The selection's ends in document order: false without a selection.
    bool SelectionEnds(CFormattedTextNode*& firstRun, int& firstOffset, CFormattedTextNode*& lastRun,
                       int& lastOffset) const;
    void SelectionStep(bool shift);

    CFormattedTextLayout& m_layout;
    CFormattedTextNode* m_root = nullptr;
};
