// The chat window control: the last 50 chat entries drawn bottom-up from the newest into a
// picture of the control's size, scrolled by the wheel and the entry box's page keys, and
// appended to the host's chat log.
#pragma once

#include "desktop/RadialMenu.h"
#include "render/DXObject.h"
#include "windows/WindowControl.h"

#include <deque>
#include <memory>
#include <string>

class CBitmap;
class CChatEntry;
class CDataBaseNode;
class CDragDropToken;

class CChatWindow : public CWindowControl, public CDXObject
{
public:
    static constexpr size_t kEntryLimit = 50;
    static constexpr int kEntryGap = 5;

    explicit CChatWindow(CControlWindow* window);
    ~CChatWindow() override;

    // -1 when a chat window already exists.
    int ReadDefinition(CDataNode* definition, CDataBaseNode* node);

    // Adds the entry (the oldest beyond 50 goes); 0, or 1 when runScript lets onReceiveMessage
    // see it first and its true answer drops it.
    int AddEntry(std::unique_ptr<CChatEntry> entry, bool runScript);
    void Clear();
    // The host clears every user's chat (CHCLR), then its own; elsewhere nothing.
    void ClearForEveryone();
    // Posts the turn indicator to everybody: the prompt, or the stop with the bell for players.
    void PostIndicator(bool stop);
    // A finished throw of one's own: onDiceLanded may take it; else each slot of a "dice" drag
    // data becomes a results line. The handler's answer, 0 for another type, or the slot count.
    int OnDiceLanded(CDragDropToken& data);
    // The chat entry a script's messagedata (the table at index) describes; null without a font.
    static std::unique_ptr<CChatEntry> ReadMessageData(lua_State* L, int index);
    void SetLogging(bool on);
    bool IsLogging() const { return m_logging; }
    void ScrollPage(bool up);
    // The newest entry holding that poll gets the user's vote; false when none holds it (or
    // the poll is full).
    bool SetPollVote(int32_t pollId, const std::string& user, int32_t vote);

    size_t EntryCount() const { return m_entries.size(); }
    const CChatEntry& EntryAt(size_t index) const { return *m_entries[index]; }
    // The entry drawn at the bottom, or null when there are none.
    const CChatEntry* BottomEntry() const { return m_entries.empty() ? nullptr : m_entries[BottomIndex()].get(); }
    // The picture the entries are laid out in (for the size it follows).
    const CBitmap* Picture() const { return m_picture.get(); }

    void Draw(CGraphics& graphics, const RECT* clip) override;
    MouseResult OnMouseWheel(int notches, intptr_t point) override;
    MouseResult OnMouseButton(uint32_t message, uint32_t keys, intptr_t point) override;
    // A die box's total dragged out as a number; let go on the chat it goes to the entry box.
    MouseResult OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current) override;
    // A number becomes a pending die box; on the host a string becomes an entry.
    MouseResult OnDrop(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data) override;
    void OnHover(bool entering) override;
    void OnHoverMove(intptr_t point) override;
    void OnBoundsChanged(int flag) override;
    // Over a die box its display modes; elsewhere the host's menu: prompt and halt
    // indicators, clearing the chat, the chat log.
    std::unique_ptr<CRadialMenu> BuildRadialMenu() override;
    void OnMenuCommand(int command) override;
    void OnDeviceReset() override { m_layoutDirty = true; }

    // The entry whose box was drawn under the packed main-window point, newest first.
    CChatEntry* HitBox(intptr_t point) const;
    const CChatEntry* MenuTarget() const { return m_menuTarget; }

protected:
    void RegisterMethods(lua_State* L) override;

private:
    // onReceiveMessage(messagedata): true when the script takes the entry.
    bool FireReceiveMessage(const CChatEntry& entry);
    int ScriptClear(lua_State* L);
    int ScriptAddMessage(lua_State* L);
    int ScriptDeliverMessage(lua_State* L);
    int ScriptThrowDice(lua_State* L);

    void LayOut();
    void MarkDirty();
    // Index of the entry drawn at the bottom.
    size_t BottomIndex() const;

    std::unique_ptr<CBitmap> m_picture;
    bool m_layoutDirty = true;
    std::deque<std::unique_ptr<CChatEntry>> m_entries;
    // Entries scrolled back from the newest (0: the view follows new entries). A view
    // scrolled onto the newest entry itself is held by m_pinned.
    size_t m_scrolledBack = 0;
    bool m_pinned = false;
    bool m_logging = false;
    // A die box's total being dragged out of the chat.
    bool m_pointerMoved = false;
    bool m_draggingTotal = false;
    int m_dragTotal = 0;
    std::string m_dragText;
    CChatEntry* m_menuTarget = nullptr;
};

// The one chat window, or null.
CChatWindow* TheChatWindow();
// The chat window's rectangle in main-window coordinates, published at every draw.
RECT ChatWindowScreenRect();
// The user interface is unloaded: the chat window is no longer the one.
void ForgetChatWindow();
// Lets the control factory build "chatwindow".
void RegisterChatWindowMaker();
