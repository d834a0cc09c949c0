// Lays a formatted-text tree out into lines: one walk over the elements drives drawing (a
// list of draw items), measuring, hit testing and the line positions of the cursor keys.
#pragma once

#include "database/FormattedTextNode.h"
#include "render/RenderTypes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CBitmap;
class CGraphics;
class CTextState;

// One entry of the draw list; positions are relative to the window.
struct SFormattedDrawItem
{
    enum Kind : int
    {
        Text = 0,
        Picture = 1,
        Rectangle = 2,
        Line = 3,
        Font = 4,
    };
    int kind = Text;
    int x = 0, y = 0;
    int x2 = 0, y2 = 0; // a rectangle's or a line's second corner
    RECT clip{0, 0, 0, 0};
    uint32_t colour = 0;
    float lineWidth = 1.0f;
    bool filled = false;
    const CBitmap* picture = nullptr;
    const char* text = nullptr; // points into the run's own characters
    int length = 0;
    CTextState* font = nullptr;
    bool clipped = false;
};

// A place the cursor keys can move to: x, the middle of its line, the run and the offset.
struct SFormattedLinePosition
{
    int x = 0, y = 0;
    CFormattedTextNode* run = nullptr;
    int offset = 0;
};

// The ints of a walk, copied whole when an element saves and restores them.
struct SFormattedLayoutState
{
    int x = 0, lineStart = 0, rightMargin = 0, blockTop = 0, lineOffset = 0;
    bool title = false, bold = false, italic = false, underline = false;
    int columns = 0;
    RECT linkIcon{0, 0, 0, 0};
};

class CFormattedTextLayout
{
public:
    enum FontSlot
    {
        NormalFont,
        BoldFont,
        ItalicFont,
        BoldItalicFont,
        TitleFont,
        FontSlots
    };
    enum PositionKind
    {
        PositionUp = 1,
        PositionDown = 2,
        PositionLineStart = 3,
        PositionLineEnd = 4,
    };
    static constexpr int kListIndent = 30;
    static constexpr int kMaxIndent = 64;
    static constexpr int kMaxColumns = 256;

    // What the walks read.
    std::array<CTextState*, FontSlots> fonts{};
    const CBitmap* linkIcon = nullptr;
    const CBitmap* emptyLinkIcon = nullptr;
    int width = 0;                        // the control's width
    POINT origin{0, 0};                   // the control's top-left in its window
    uint32_t selectionColour = 0xFFFFFFu; // 0x00BBGGRR

    // The editing state the draw walk shows and updates.
    CFormattedTextNode* cursorRun = nullptr;
    int cursorOffset = -1;
    CFormattedTextNode* anchorRun = nullptr;
    int anchorOffset = -1;
    int rememberedX = -1, rememberedY = -1;
    int cursorX = 0, cursorY = 0;
    RECT cursorRect{0, 0, 0, 0}; // content coordinates

    // Builds the draw list for the tree below root, text and pictures clipped to clip (window
    // coordinates, as the items' places); returns the content height.
    int LayoutTree(const RECT& clip, const CFormattedTextNode& root);
    // The same walk for that width without items: the content height.
    int MeasureTree(int measureWidth, const CFormattedTextNode& root);
    // The run and offset under a point relative to the control (scrolled by scrollOffset),
    // or, with link icons, a link whose icon contains it; nullptr when nothing is there.
    CFormattedTextNode* HitTestTree(const CFormattedTextNode& root, POINT point, int scrollOffset,
                                    bool linkIcons, int* offset);
    // Line positions of a kind around a point in content coordinates.
    std::vector<SFormattedLinePosition> CollectPositions(const CFormattedTextNode& root, POINT point,
                                                         int kind);
    // The position a key moves to; false when there is none. block limits line start and end.
    static bool FindNearestPosition(const std::vector<SFormattedLinePosition>& positions, int kind,
                                    POINT point, const CFormattedTextNode* block,
                                    SFormattedLinePosition& out);
    // Draws the list, moved down by the scroll offset, within the clip (window coordinates
    // plus the window's position in the main window).
    void DrawItems(CGraphics& graphics, const RECT& clip, POINT windowOrigin, int scrollOffset) const;

    const std::vector<SFormattedDrawItem>& Items() const { return m_items; }
    void ClearItems() { m_items.clear(); }
    // The draw list as text, one item a line (for checks by eye and by test).
    std::string DumpItems() const;

    // The column count of a table: the widest row, a cell counting its colspan.
    static int CountColumns(const CFormattedTextNode& table);
    // A text colour 0xAARRGGBB as a line colour 0xAABBGGRR.
    static uint32_t TextToLineColour(uint32_t argb)
    {
        return (argb & 0xFF00FF00u) | (argb & 0xFFu) << 16 | (argb >> 16 & 0xFFu);
    }
    // The nearest ancestor (or the node) with the inline-content flag.
    static CFormattedTextNode* BlockOf(CFormattedTextNode* node);

private:
    enum Mode
    {
        Drawing,
        Measuring,
        HitTesting,
        Collecting,
    };
    void Begin(Mode mode, int walkWidth);
    // False when the walk is to stop.
    bool Walk(const CFormattedTextNode& element);
    bool WalkChildren(const CFormattedTextNode& element);
    void StartElement(const CFormattedTextNode& element, SFormattedLayoutState& saved);
    bool EndElement(const CFormattedTextNode& element, const SFormattedLayoutState& saved, int labelEnd);
    bool LayoutRun(const CFormattedTextNode& run);
    // One line's part of a run: characters [from, to) at x on the current line.
    bool Segment(const CFormattedTextNode& run, int from, int to, const int* rightEdges);
    void LayoutCell(const CFormattedTextNode& cell);
    void SelectFont();
    int LineHeight() const;
    // The bottom of the content at the end of a walk.
    int ContentBottom();
    // What an element that restores its start state at its end keeps as its line offset: its
    // nested blocks and lines.
    int NestedHeight(const SFormattedLayoutState& saved) const;
    uint32_t FontColour() const;
    void AddRectangle(int left, int top, int right, int bottom, uint32_t colour, bool filled);
    void NumberRuns(const CFormattedTextNode& element, int& counter);

    Mode m_mode = Measuring;
    int m_width = 0;
    SFormattedLayoutState m_state;
    CTextState* m_font = nullptr;
    RECT m_clip{0, 0, 0, 0};
    std::vector<SFormattedDrawItem> m_items;
    std::vector<int> m_edges; // right edges of the characters of the current segment's run

    // Selection in document order: run numbers and offsets.
    int m_runNumber = 0, m_currentRun = 0;
    bool m_cursorPlaced = false;
    int m_selFirstRun = -1, m_selFirstOffset = 0, m_selLastRun = -1, m_selLastOffset = 0;
    int m_cursorRunNumber = -1, m_anchorRunNumber = -1;

    // Hit testing and collecting.
    POINT m_point{0, 0};
    bool m_linkIcons = false;
    CFormattedTextNode* m_hitRun = nullptr;
    int m_hitOffset = 0;
    bool m_hitFound = false;
    const CFormattedTextNode* m_lastRun = nullptr;
    CFormattedTextNode* m_hitLink = nullptr;
    int m_positionKind = 0;
    std::vector<SFormattedLinePosition> m_positions;
    bool m_runPositionTaken = false;
};
