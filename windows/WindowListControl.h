// The window list control: one window of the item class for every child of a database node,
// kept in step with the node, sorted and filtered by the list's script, laid out in one column
// or several, scrolled, with "Create Item", "Delete Item" and link drops that make records.
#pragma once

#include "database/DataBaseNodeObserver.h"
#include "database/NodeCategory.h"
#include "desktop/KeyboardFocusTarget.h"
#include "windows/WindowControl.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CBitmap;
class CDataBaseNode;
class CWindowClass;
class CWindowInstance;

class CWindowListControl : public CWindowControl, public IDataBaseNodeObserver, public IKeyboardFocusTarget
{
public:
    static constexpr int kKind = 3;
    static constexpr int kDefaultColumnWidth = 200;
    static constexpr int kWheelStep = 30;
    static constexpr int kKeyStep = 40;
    static constexpr int kDragScrollDivisor = -300;
    static constexpr int kCommandCreate = 10;
    static constexpr int kCommandDelete = 11;
    // Visibility bits of a list window.
    static constexpr uint8_t kHiddenByFilter = 1;
    static constexpr uint8_t kHiddenByCategory = 2;

    explicit CWindowListControl(CControlWindow* window);
    ~CWindowListControl() override;
    // -1 (no control) without a class, or without a name in a window with a record.
    int ReadDefinition(CDataNode* definition, CDataBaseNode* record, int fileVersion);

    // IMouseTarget
    IMouseTarget* HitTest(int x, int y) override;
    POINT GetScreenPosition() const override;
    MouseResult OnMouseButton(uint32_t message, uint32_t keys, intptr_t point) override;
    MouseResult OnMouseWheel(int notches, intptr_t point) override;
    MouseResult OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current) override;
    MouseResult OnDrop(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data) override;
    void OnMenuCommand(int command) override;
    std::unique_ptr<CRadialMenu> BuildRadialMenu() override;
    void OnChildDestroyed(IMouseTarget* child) override;

    // CWindowControl
    void Draw(CGraphics& graphics, const RECT* clip) override;
    SIZE GetPreferredSize(int availableWidth) const override;
    void OnBoundsChanged(int flag) override;
    void OnWindowMoved(int dx, int dy) override;
    void OnWindowClosing() override;
    void GetScrollInfo(SScrollInfo& info) const override;
    void ScrollBy(int dx, int dy) override;

    // IDataBaseNodeObserver
    void OnChildUpdated(int deep) override;
    void OnNodeDeleted(CDataBaseNode* node) override;
    void OnChildAdded(CDataBaseNode* child, CDataBaseNode* parent) override;
    void OnCategoriesChanged() override;

    // IKeyboardFocusTarget
    int OnKeyMessage(uint32_t message, uint32_t key, uint32_t scanCode) override;

    // What the category tabs use.
    void SetCategoryFilter(const CNodeCategory& category);
    void ReplaceCategory(const CNodeCategory& oldCategory, const CNodeCategory& newCategory, bool remove);
    void ApplyCategoryFilter();
    const CNodeCategory& FilterCategory() const { return m_filterCategory; }
    bool CategoryFilterOn() const { return m_categoryFilterOn; }
    CDataBaseNode* DataSource() const { return m_source; }
    const CWindowClass* ItemClass() const { return m_itemClass; }

    // The list windows in display order, hidden ones included (no pass is run).
    std::vector<CWindowInstance*> Windows() const;
    // The windows that are shown, in display order.
    std::vector<CWindowInstance*> ShownWindows() const;
    int ScrollOffset() const { return m_scrollOffset; }
    int ContentHeight() const { return m_contentHeight; }
    // Runs the pending passes (category, filter, sort), unless a pass is under way.
    void ApplyPending();
    // Sets every pass pending and asks for a new layout (what a change of the records needs).
    void SetAllPending();

    bool allowCreate = false;
    bool allowDelete = false;
    bool noScroll = false;
    bool skipEmpty = false;
    bool allModules = false;
    bool ownedOnly = false;
    bool columns = false;
    bool fillDown = false;
    bool fillWidth = false;
    int columnWidth = kDefaultColumnWidth;
    std::string footerIcon;
    std::multimap<std::string, std::string> acceptedDrops;

protected:
    void RegisterMethods(lua_State* L) override;

private:
    struct SEntry
    {
        CWindowInstance* window;
        uint8_t hidden = 0;
        // Closed while a pass walked the list: it leaves when the pass ends.
        bool gone = false;
    };
    // Every walk that may call a script holds one: structural changes made meanwhile (windows
    // added, closed or reordered) wait until the outermost scope ends.
    class CPassScope
    {
    public:
        explicit CPassScope(CWindowListControl& list);
        ~CPassScope();

    private:
        CWindowListControl& m_list;
    };

    void ReadElement(CDataNode* definition, int fileVersion);
    void SetSource(CDataBaseNode* node);
    void Rebuild();
    void CloseAllWindows(bool force);
    // A hosted window of the class bound to the node (or to none); null when its own onInit
    // closed it.
    CWindowInstance* CreateListWindow(const CWindowClass* windowClass, CDataBaseNode* node,
                                      const std::string* path, CDataBaseNode* base);
    void Append(CWindowInstance* window);
    void EndPass();
    bool Live(const SEntry& entry) const;
    SEntry* Find(const CWindowInstance* window);
    void AfterWindowsChanged(bool added);
    void FireListRearranged(bool changed);
    void ApplyFilter();
    void SortWindows();
    void Layout();
    void RequestRelayout();
    bool PassWalking() const { return m_passDepth > 0; }
    // The item-class data source child of the source when it exists, else the source.
    CDataBaseNode* NewRecordParent() const;
    CDataBaseNode* CreateRecord();
    CWindowInstance* ShownWindowAt(int x, int y) const;
    void DeleteMenuWindow();
    bool CanDeleteMenuWindow() const;
    RECT DesktopRect() const;
    void StepDragScroll();

    int CreateWindowFromScript(lua_State* L, const CWindowClass* windowClass, int argument, bool makesRecord,
                               const char* error);
    int ScriptCreateWindow(lua_State* L);
    int ScriptCreateWindowWithClass(lua_State* L);
    int ScriptCloseAll(lua_State* L);
    int ScriptApplySort(lua_State* L);
    int ScriptApplyFilter(lua_State* L);
    int ScriptGetWindows(lua_State* L);
    int ScriptGetWindowAt(lua_State* L);
    int StepWindow(lua_State* L, bool forward, const char* error);
    int ScriptGetNextWindow(lua_State* L);
    int ScriptGetPrevWindow(lua_State* L);
    int ScriptSetDatabaseNode(lua_State* L);
    int ScriptGetDatabaseNode(lua_State* L);
    void ApplyPassRequest(lua_State* L, bool sort);

    std::vector<SEntry> m_entries;
    // Where the last closed window was found (where the next search starts).
    size_t m_closedAt = 0;
    std::vector<CWindowInstance*> m_addedDuringPass;
    int m_passDepth = 0;
    // Child-added notices heard while createWindow makes its own record: the records the call
    // made for itself are skipped, any other gets its window when the call ends.
    int m_creationDepth = 0;
    std::vector<CDataBaseNode*> m_heardDuringCreation;

    int m_scrollOffset = 0;
    bool m_dragScrolling = false;
    int m_dragOffset = 0;
    uint64_t m_lastScrollTick = 0;
    int m_contentHeight = 0;
    bool m_rearrangedGuard = false;
    CWindowInstance* m_menuWindow = nullptr;
    const CBitmap* m_footerBitmap = nullptr;
    bool m_filterPending = false;
    bool m_sortPending = false;
    bool m_categoryPending = false;
    const CWindowClass* m_itemClass = nullptr;
    bool m_itemClassRefused = false;
    CDataBaseNode* m_source = nullptr;
    bool m_categoryFilterOn = false;
    CNodeCategory m_filterCategory;
};
