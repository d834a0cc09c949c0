// A small picture button that holds a link to a window (class and record), opens or raises that
// window, can be dragged away as a shortcut and can take a dropped shortcut as its new link.
#pragma once

#include "database/DataBaseNodeObserver.h"
#include "windows/WindowControl.h"

#include <memory>
#include <optional>

class CBitmap;
class CDataBaseNode;
class CDataBaseValue;
class CWindowReferenceValue;

class CWindowOpenControl : public CWindowControl, public IDataBaseNodeObserver
{
public:
    static constexpr int kKind = 4;
    static constexpr size_t kMaxField = 255;

    explicit CWindowOpenControl(CControlWindow* window);
    ~CWindowOpenControl() override;
    // 0 when the control joins its window; -1 without a name under a record or without a value.
    int ReadDefinition(CDataNode* definition, CDataBaseNode* record);

    MouseResult OnMouseButton(uint32_t message, uint32_t keys, intptr_t point) override;
    MouseResult OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current) override;
    MouseResult OnDrop(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data) override;
    void OnCaptureReleased() override;
    void OnHover(bool entering) override;
    void Draw(CGraphics& graphics, const RECT* clip) override;

    // IDataBaseNodeObserver: the link's node goes; the control keeps the link as a fixed one.
    void OnNodeDeleted(CDataBaseNode* node) override;

    // The record path the link opens and the record, either of which may be empty.
    struct STarget
    {
        std::string path;
        CDataBaseNode* record = nullptr;
    };
    STarget GetTarget() const;
    // Opens the linked window, or raises (and with close toggle minimizes) the one open.
    void OpenTarget();
    // The record the link names, as scripts get it.
    CDataBaseNode* GetTargetDatabaseNode() const;
    CWindowReferenceValue* Value() const { return m_value; }
    // A bound link without class and without fixed record.
    bool IsEmptyBoundLink() const;

    int shortcutKey = 0;
    int shortcutModifier = 0;
    std::optional<std::string> descriptionText;
    std::string descriptionField;
    std::string normalIcon, emptyIcon, pressedIcon;
    bool noDrag = false;
    bool allowDrop = false;
    bool pressed = false;
    bool fixedRecord = false;
    bool closeToggle = false;

protected:
    void RegisterMethods(lua_State* L) override;

private:
    // A clear or a drop changes a link only where the node may be written here.
    bool Writable() const;
    void StartDrag();

    int ScriptGetValue(lua_State* L);
    int ScriptSetValue(lua_State* L);
    int ScriptGetTargetDatabaseNode(lua_State* L);
    int ScriptSetIcons(lua_State* L);
    int ScriptActivate(lua_State* L);
    int ScriptGetDatabaseNode(lua_State* L);

    CDataBaseNode* m_node = nullptr;
    CBitmap* m_normal = nullptr;
    CBitmap* m_empty = nullptr;
    CBitmap* m_pressed = nullptr;
    CWindowReferenceValue* m_value = nullptr;
    std::unique_ptr<CDataBaseValue> m_owned;
};
