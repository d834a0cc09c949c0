// The mouse cursor and the script package "Input": the cursor shape, the drag data of the
// drag under way and its image at the pointer, the last pointer position, and the events
// of the modifier keys.
#pragma once

#include "desktop/CursorId.h"
#include "desktop/DragDropToken.h"
#include "render/RenderTypes.h"
#include "script/ScriptBase.h"

#include <functional>
#include <memory>
#include <vector>

class CBitmap;
class CGraphics;
class CTokenInstance;

class CMouseCursor : public CScriptBase
{
public:
    static constexpr const char* kPackageName = "Input";

    CMouseCursor();
    ~CMouseCursor() override;

    // Shows the cursor of that number (the program installs the system side).
    void SetCursor(int cursorId);
    int CurrentCursor() const { return m_cursor; }
    void SetCursorHook(std::function<void(int)> show) { m_showCursor = std::move(show); }
    // Called with drag data that names dice when it is set: the 3D dice take them into the hand.
    void SetDiceHook(std::function<void(const CDragDropToken&)> hook) { m_diceHook = std::move(hook); }

    CDragDropToken* GetDragData() const { return m_dragData.get(); }
    void SetDragData(std::unique_ptr<CDragDropToken> token);
    void ClearDragData();
    // Drops the drag data and detaches the "Input" object (the user interface is freed).
    void Reset();
    // A token instance goes away: drag data that refers to it is dropped; the package
    // stays attached.
    void OnTokenInstanceDeleted(const CTokenInstance* instance);
    void FireModifierEvent(uint32_t virtualKey, bool pressed);

    void SetPointerPosition(int x, int y);
    POINT GetPointerPosition() const { return m_pointer; }
    // Moves the drag image to the pointer.
    void OnMouseMove();
    void DrawDragImage(CGraphics& graphics);
    const RECT& DragImageRect() const { return m_dragRect; }

    // While a drop uses the drag data it is not freed: a replaced or cleared payload waits
    // until the last hold ends.
    class CHold
    {
    public:
        explicit CHold(CMouseCursor& cursor) : m_cursor(cursor) { ++m_cursor.m_holds; }
        ~CHold();
        CHold(const CHold&) = delete;
        CHold& operator=(const CHold&) = delete;

    private:
        CMouseCursor& m_cursor;
    };

    // Makes the object the built-in package "Input" of the current script state.
    void RegisterPackage();

protected:
    void RegisterMethods(lua_State* L) override;
    void DeclareEvents(lua_State* L) override;

private:
    // The drag data that is not drawn at all (none, or of type "none").
    bool HasVisibleDragData() const;
    std::unique_ptr<CDragDropToken> TakeDragData();
    void Retire(std::unique_ptr<CDragDropToken> token);
    // The picture of a token drag and the scale it is drawn at; nullptr for other drags.
    const CBitmap* TokenPicture(float& scale) const;
    // The drag image's text ("" for pictures) and its size in a font.
    std::string DragLabel() const;
    RECT DragImageAtPointer() const;

    int ScriptGetDragData(lua_State* L);
    int ScriptGetMousePosition(lua_State* L);
    int ScriptGetMouseButtonState(lua_State* L);
    int ScriptIsShiftPressed(lua_State* L);
    int ScriptIsControlPressed(lua_State* L);
    int ScriptIsAltPressed(lua_State* L);

    std::unique_ptr<CDragDropToken> m_dragData;
    RECT m_dragRect;
    POINT m_pointer;
    int m_cursor = kCursorArrow;
    std::function<void(int)> m_showCursor;
    std::function<void(const CDragDropToken&)> m_diceHook;
    int m_holds = 0;
    std::vector<std::unique_ptr<CDragDropToken>> m_retired;
};

// The program's one cursor.
CMouseCursor& MouseCursor();
