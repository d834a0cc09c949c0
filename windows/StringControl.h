// The control that shows and edits a line or a wrapped block of plain text, bound to a string
// node or owning a string of its own; the text-field core does the editing.
#pragma once

#include "database/DataBaseBoundControl.h"
#include "database/DataBaseNodeObserver.h"
#include "desktop/KeyboardFocusTarget.h"
#include "desktop/TextField.h"
#include "windows/WindowControl.h"

#include <memory>

class CDataBaseNode;
class CDataBaseValue;
class CStringValue;

class CStringControl : public CWindowControl,
                       public IKeyboardFocusTarget,
                       public ITextField,
                       public IDataBaseBoundControl,
                       public IDataBaseNodeObserver
{
public:
    static constexpr int kKind = 2;
    static constexpr size_t kMaxEmptyText = 1023;

    explicit CStringControl(CControlWindow* window);
    ~CStringControl() override;
    // 0 when the control joins its window; -1 (nothing joined) without a name under a record
    // or without a value.
    int ReadDefinition(CDataNode* definition, CDataBaseNode* record);

    // CWindowControl
    MouseResult OnMouseButton(uint32_t message, uint32_t keys, intptr_t point) override;
    MouseResult OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current) override;
    MouseResult OnDrop(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data) override;
    void OnHover(bool entering) override;
    void Draw(CGraphics& graphics, const RECT* clip) override;
    SIZE GetPreferredSize(int availableWidth) const override;
    void OnBoundsChanged(int flag) override;
    void OnWindowClosing() override;
    // Takes the focus from a tab jump and selects the whole text.
    void TakeFocus() override;

    // IKeyboardFocusTarget
    void OnLoseFocus() override;
    void OnGainFocus() override;
    int OnKeyMessage(uint32_t message, uint32_t key, uint32_t scanCode) override;

    // ITextField
    const char* GetText(bool raw) override;
    void SetText(const char* text, bool notify) override;
    void SetFocus(bool take) override;
    bool HasFocus() override;
    void NotifyValueChanged() override;
    void PushHostObject(lua_State* L) override;

    // IDataBaseBoundControl
    void OnValueChanged() override;
    // IDataBaseNodeObserver: the node goes; the control keeps its text as its own.
    void OnNodeDeleted(CDataBaseNode* node) override;

    CStringValue* Value() const { return m_value; }
    // The node's value is writable here (or the value is the control's own).
    bool Writable() const;
    // Tells the node (and so the other users) the text, when it was changed here since the
    // node last changed and the node may be written here: an unchanged text, or one the host
    // would refuse, is not sent.
    void Commit();

    std::string emptyText;
    bool readOnly = false;
    bool dragEnabled = true;
    bool dropEnabled = true;
    bool dragSelectDisabled = false;
    bool underline = false;
    int underlineOffset = 0;

protected:
    void RegisterMethods(lua_State* L) override;

private:
    bool MultiLine() const { return lineSpacing > 0; }
    void RequestWindowLayout();
    void FireEvent(const char* name);
    void Unbind();

    int ScriptHasFocus(lua_State* L);
    int ScriptSetFocus(lua_State* L);
    int ScriptIsReadOnly(lua_State* L);
    int ScriptSetReadOnly(lua_State* L);
    int ScriptSetUnderline(lua_State* L);
    int ScriptGetDatabaseNode(lua_State* L);

    CStringValue* m_value = nullptr;
    std::unique_ptr<CDataBaseValue> m_owned;
    CDataBaseNode* m_node = nullptr;
    // The text was changed through the control and the node has not been told.
    bool m_edited = false;
};
