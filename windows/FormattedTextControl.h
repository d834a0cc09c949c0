// The control that shows a formatted text in a window: scrolling, links that open and drag
// records, chat-frame drags, its radial menu, and edit mode with the editor.
#pragma once

#include "database/DataBaseBoundControl.h"
#include "database/DataBaseNodeObserver.h"
#include "desktop/ClipboardPaste.h"
#include "desktop/KeyboardFocusTarget.h"
#include "windows/FormattedTextEditor.h"
#include "windows/FormattedTextLayout.h"
#include "windows/WindowControl.h"

#include <array>
#include <memory>
#include <string>

class CDataBaseNode;
class CDataBaseValue;
class CFormattedTextValue;

class CFormattedTextControl : public CWindowControl,
                              public IKeyboardFocusTarget,
                              public IDataBaseBoundControl,
                              public IDataBaseNodeObserver
{
public:
    static constexpr int kKind = 4;
    static constexpr int kWheelStep = 40;
    // Radial menu commands.
    enum Command
    {
        CommandEditMode = 10,
        CommandParagraph = 21,
        CommandHeading = 22,
        CommandFrame = 23,
        CommandListItem = 24,
        CommandLink = 25,
        CommandBold = 27,
        CommandItalic = 28,
        CommandUnderline = 29,
        CommandSpeaker = 30,
    };

    explicit CFormattedTextControl(CControlWindow* window);
    ~CFormattedTextControl() override;
    // 0 when the control joins its window; -1 (nothing joined) without a name under a record
    // or without a value.
    int ReadDefinition(CDataNode* definition, CDataBaseNode* record);

    // CWindowControl
    MouseResult OnMouseButton(uint32_t message, uint32_t keys, intptr_t point) override;
    MouseResult OnMouseWheel(int notches, intptr_t point) override;
    MouseResult OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current) override;
    MouseResult OnDrop(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data) override;
    void OnMenuCommand(int command) override;
    std::unique_ptr<CRadialMenu> BuildRadialMenu() override;
    void OnHoverMove(intptr_t point) override;
    void Draw(CGraphics& graphics, const RECT* clip) override;
    SIZE GetPreferredSize(int availableWidth) const override;
    void OnBoundsChanged(int flag) override;
    void OnWindowClosing() override;
    void GetScrollInfo(SScrollInfo& info) const override;
    void ScrollBy(int dx, int dy) override;

    // IKeyboardFocusTarget
    int OnKeyMessage(uint32_t message, uint32_t key, uint32_t scanCode) override;

    // IDataBaseBoundControl: the tree may have been replaced, or edited through another
    // control on the same node.
    void OnValueChanged() override;
    // IDataBaseNodeObserver: the node goes; the control keeps a copy of the text as its own.
    void OnNodeDeleted(CDataBaseNode* node) override;

    CFormattedTextValue* Value() const { return m_value; }
    // The node's value is writable here (or the value is the control's own).
    bool Writable() const;
    bool IsEmpty() const;
    bool InEditMode() const { return m_editMode; }
    // Enters (when writable) or leaves edit mode; leaving shares the text.
    void SetEditMode(bool on);
    int ScrollOffset() const { return m_scrollOffset; }
    int ContentHeight() const { return m_contentHeight; }
    // Lays the tree out now when it needs it (as the next draw would).
    void LayoutNow();
    CFormattedTextLayout& Layout() { return m_layout; }
    CFormattedTextEditor& Editor() { return m_editor; }

    std::array<std::string, CFormattedTextLayout::FontSlots> fontNames;
    std::string linkIconName, emptyLinkIconName, footerName, placeholder;

protected:
    void RegisterMethods(lua_State* L) override;

private:
    POINT LocalPoint(intptr_t point) const;
    void ResolveAssets();
    // Forgets everything that points into the tree when the value holds another tree.
    bool CheckTree();
    void DropTreeReferences();
    void RelayoutAndRepaint();
    void PlaceCursorAt(POINT local);
    void StepMiddleScroll();
    void KeepCursorVisible();
    void Commit();
    // Pastes the clipboard's text at the cursor, when it comes.
    void PasteText(const std::string& text);
    // An edit through this control changed the tree in place: the other controls on the node
    // let go of what pointed into it.
    void TellOtherControls();
    bool HasFocus() const;

    int ScriptIsEmpty(lua_State* L);
    int ScriptGetDatabaseNode(lua_State* L);

    CFormattedTextValue* m_value = nullptr;
    std::unique_ptr<CDataBaseValue> m_owned;
    CDataBaseNode* m_node = nullptr;
    unsigned m_generation = 0;
    CFormattedTextLayout m_layout;
    CFormattedTextEditor m_editor{m_layout};
    const CBitmap* m_footer = nullptr;
    bool m_assetsResolved = false;
    bool m_editMode = false;
    bool m_relayout = true;
    bool m_skipScroll = false;
    bool m_freshLayout = false;
    int m_scrollOffset = 0;
    int m_contentHeight = 0;
    int m_laidOutHeight = 0;
    bool m_middleScrolling = false;
    uint64_t m_lastScrollTime = 0;
    int m_middleDistance = 0;
    POINT m_middlePress{0, 0};
    CClipboardPaste m_paste;
};
