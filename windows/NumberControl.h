// The control that shows one number and lets the user type it, wheel it, drag it with the
// middle button, drop a number on it or reset it; bound to a number node or owning its own.
#pragma once

#include "database/DataBaseBoundControl.h"
#include "database/DataBaseNodeObserver.h"
#include "desktop/KeyboardFocusTarget.h"
#include "windows/NumberField.h"
#include "windows/WindowControl.h"

#include <memory>
#include <optional>

class CBitmapFrame;
class CDataBaseNode;
class CDataBaseValue;
class CNumberValue;

class CNumberControl : public CWindowControl,
                       public IKeyboardFocusTarget,
                       public IDataBaseNodeObserver,
                       public INumberField,
                       public IDataBaseBoundControl
{
public:
    static constexpr int kKind = 1;
    static constexpr size_t kMaxField = 255;
    // Pixels of middle-button drag per step.
    static constexpr int kDragPixelsPerStep = 20;

    explicit CNumberControl(CControlWindow* window);
    ~CNumberControl() override;
    // 0 when the control joins its window; -1 without a name under a record or without a value.
    int ReadDefinition(CDataNode* definition, CDataBaseNode* record);

    // CWindowControl
    MouseResult OnMouseButton(uint32_t message, uint32_t keys, intptr_t point) override;
    MouseResult OnMouseWheel(int notches, intptr_t point) override;
    MouseResult OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current) override;
    MouseResult OnDrop(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data) override;
    void OnHover(bool entering) override;
    void Draw(CGraphics& graphics, const RECT* clip) override;
    SIZE GetPreferredSize(int availableWidth) const override;
    void TakeFocus() override;

    // IKeyboardFocusTarget
    void OnLoseFocus() override;
    void OnGainFocus() override;
    int OnKeyMessage(uint32_t message, uint32_t key, uint32_t scanCode) override;

    // IDataBaseNodeObserver
    void OnNodeDeleted(CDataBaseNode* node) override;

    // INumberField
    void SetValue(float value) override;
    float GetValue() override;
    void SetFocus(int take) override;
    bool HasFocus() override;

    // IDataBaseBoundControl
    void OnValueChanged() override;

    CNumberValue* Value() const { return m_value; }
    bool Writable() const;

    bool dragEnabled = true;
    bool dropEnabled = true;
    bool readOnly = false;
    bool resetEnabled = true;
    bool noKeyEdit = false;
    std::optional<std::string> descriptionText;
    std::string descriptionField;
    std::string keyEditFrameName;
    RECT keyEditMargins{0, 0, 0, 0};

protected:
    void RegisterMethods(lua_State* L) override;

private:
    void Unbind();
    void SetWindowChanged();
    std::string Description() const;

    int ScriptSetValue(lua_State* L);
    int ScriptGetValue(lua_State* L);
    int ScriptHasFocus(lua_State* L);
    int ScriptSetFocus(lua_State* L);
    int ScriptSetDescriptionText(lua_State* L);
    int ScriptSetDescriptionField(lua_State* L);
    int ScriptSetFont(lua_State* L);
    int ScriptGetFont(lua_State* L);
    int ScriptSetColor(lua_State* L);
    int ScriptIsReadOnly(lua_State* L);
    int ScriptSetReadOnly(lua_State* L);
    int ScriptGetDatabaseNode(lua_State* L);

    int m_dragStart = 0;
    bool m_middleDragging = false;
    const CBitmapFrame* m_keyEditFrame = nullptr;
    CNumberValue* m_value = nullptr;
    std::unique_ptr<CDataBaseValue> m_owned;
    CDataBaseNode* m_node = nullptr;
};
