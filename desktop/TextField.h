// The editing model of a one-line or multi-line text field that a control mixes in: cursor,
// selection, wrapped lines, undo, the clipboard, keys, drawing and the text script methods.
#pragma once

#include "desktop/ClipboardPaste.h"
#include "render/RenderTypes.h"
#include "script/ScriptMethod.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class CDataNode;
class CGraphics;
class CTextState;
struct lua_State;

class ITextField
{
public:
    static constexpr size_t kMaxUndo = 100;
    static constexpr int kMeasuredCharacters = 255;
    static constexpr size_t kMaxFontName = 255;

    ITextField();
    virtual ~ITextField();
    ITextField(const ITextField&) = delete;
    ITextField& operator=(const ITextField&) = delete;

    // What the host answers. With raw set the host may answer null when it has no text.
    virtual const char* GetText(bool raw) = 0;
    virtual void SetText(const char* text, bool notify) = 0;
    virtual void SetFocus(bool take) = 0;
    virtual bool HasFocus() = 0;
    virtual void NotifyValueChanged() = 0;
    // Pushes the host's script object (nil when it has none).
    virtual void PushHostObject(lua_State* L) = 0;

    int ReadParameters(CDataNode* element);
    // The element's `selectioncolor` (text or attribute `value`, hexadecimal; six digits give
    // alpha 0) into colour; left as it is without one.
    static void ReadSelectionColour(CDataNode* element, uint32_t& colour);
    // WM_KEYDOWN or WM_CHAR while the host holds the focus. Returns 0.
    int OnKeyMessage(uint32_t message, uint32_t key, uint32_t scanCode);
    void LayoutLines(CGraphics& graphics, int width);
    void Draw(CGraphics& graphics, const RECT* clip, int dx, int dy, bool underline, int underlineOffset,
              int* widest);
    // The character index under a point relative to the text area's top-left.
    int GetIndexAt(int x, int y, bool* pastEnd);

    void ClearSelection();
    // The whole text selected, the cursor at its end.
    void SelectAll();
    void CopySelection();
    void DeleteSelection(bool notify);
    void Paste();
    void PushUndo();
    void Undo();
    void ClearUndo() { m_history.clear(); }

    bool FireTextEvent(const char* name, bool wantsResult, std::optional<bool> argument = std::nullopt);
    void FireCharEvent(uint32_t message, uint32_t character);

    // The ten text methods, for the method table of a host that is a script type (they reach
    // the field through the host's script object, so a released host answers nothing).
    static std::span<const CScriptMethod> ScriptMethods();

    int cursor = -1;
    int rememberedX = -1;
    int cursorX = 0, cursorLine = -1;
    int anchor = -1;
    int anchorX = -1, anchorLine = -1;
    bool typingRun = false;
    int lineSpacing = 0; // 0: a single-line field
    bool centred = false;
    uint32_t selectionColour = 0x90FFFFFF; // 0xAABBGGRR
    bool colourGiven = false;
    uint32_t textColour = 0xFF000000; // 0xAARRGGBB
    RECT textArea;

    const std::string& FontName() const { return m_fontName; }
    void SetFontName(const std::string& name);
    CTextState* Font();
    size_t UndoDepth() const { return m_history.size(); }
    int LineCount() const { return int(m_lines.size()); }
    int LineStart(int line) const { return m_lines[size_t(line)].start; }

private:
    struct Line
    {
        int start = 0, end = 0, next = 0; // end: where the shown text stops; next: the next line
        int width = 0;
        std::vector<int> edges; // right edge of each of the first 255 characters
    };
    struct Snapshot
    {
        std::string text;
        int cursor, anchor;
    };

    bool MultiLine() const { return lineSpacing > 0; }
    bool HasSelection() const { return anchor != -1 && anchor != cursor; }
    std::string TextCopy();
    int Length();
    int EdgeBefore(const Line& line, int index) const;
    // The end a cursor takes on the line: before a last space or carriage return.
    int LineEndForCursor(const Line& line, const std::string& text) const;
    int IndexInLine(const Line& line, int x, const std::string& text) const;
    int FirstShownLine() const;
    int LineOffset(const Line& line) const;
    // Lays out again with a measuring context before keys use the lines.
    void RefreshLayout();
    void InsertTyped(char c, bool notify);
    void InsertPasted(const std::string& pasted);
    // A typed character: replaces the selection; a run of them is one undo step.
    void TypeCharacter(char c);
    void Navigate(uint32_t key);

    std::vector<Line> m_lines;
    std::deque<Snapshot> m_history;
    std::string m_fontName = "defaultstringcontrol";
    CTextState* m_font = nullptr;
    bool m_fontLooked = false;
    int m_layoutWidth = -1;
    CClipboardPaste m_paste;

    friend struct TextFieldMethods;
};
