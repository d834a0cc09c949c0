// The chat entry box control: the one-line input where the local user types chat. It holds
// the keyboard focus by default, picks the chat mode from the modifier keys held at Enter,
// lets the script function onDeliverMessage rewrite or swallow each line, keeps the last 10
// sent lines and a second line, and reports the user's typing state.
#pragma once

#include "chat/DieBox.h"
#include "desktop/KeyboardFocusTarget.h"
#include "desktop/RadialMenu.h"
#include "desktop/TextField.h"
#include "windows/WindowControl.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class CChatWindow;
class CDataBaseNode;

class CChatEntryBox : public IKeyboardFocusTarget, public ITextField, public CWindowControl
{
public:
    static constexpr size_t kMaxLine = 4095;
    static constexpr size_t kHistory = 10;
    static constexpr unsigned kTypingMs = 5000;

    explicit CChatEntryBox(CControlWindow* window);
    ~CChatEntryBox() override;

    // -1 when an entry box already exists.
    int ReadDefinition(CDataNode* definition, CDataBaseNode* node);

    // The mode of the keys held now: "ooc", "emote", "story" (host) or "act", or "chat".
    static const char* ModeOfKeys(bool host);
    // Sends the current line in the mode of the keys held now.
    void Send(bool noHistory);
    // Lets onDeliverMessage see the message, then delivers it with the die box (if any) to
    // everybody; 0 when swallowed (the box goes with it).
    int DeliverTyped(std::string text, std::string sender, std::string mood, std::string font,
                     std::string icon, const char* mode, std::unique_ptr<CDieBox> dice = nullptr);
    // Runs a line that starts with "/": a built-in command, else onSlashCommand.
    void RunSlashCommand(const std::string& line);
    // Delivers the chat lines of a file to everybody (a limited number, whole lines only).
    void ImportChat(const std::string& path);
    // The declared event onSlashCommand(command, parameters); the command keeps its "/".
    void FireSlashCommand(const std::string& command, const std::string& parameters);
    // The box goes with the next line; with an empty line it is posted at once with the text.
    void SetPendingDieBox(std::unique_ptr<CDieBox> box, const std::string& text);
    const CDieBox* PendingDieBox() const { return m_pending[m_current].get(); }
    void StartTyping();
    void StopTyping();
    void SwapLine();

    const std::string& Line() const { return m_lines[m_current]; }
    const std::deque<std::string>& History() const { return m_history; }
    bool IsTyping() const { return m_typing; }
    void SetChatWindow(CChatWindow* window) { m_chatWindow = window; }

    // IKeyboardFocusTarget
    int OnKeyMessage(uint32_t message, uint32_t key, uint32_t scanCode) override;
    // ITextField
    const char* GetText(bool raw) override;
    void SetText(const char* text, bool notify) override;
    void SetFocus(bool take) override;
    bool HasFocus() override;
    void NotifyValueChanged() override {}
    void PushHostObject(lua_State* L) override;
    // CWindowControl
    void Draw(CGraphics& graphics, const RECT* clip) override;
    void OnBoundsChanged(int flag) override;
    MouseResult OnMouseButton(uint32_t message, uint32_t keys, intptr_t point) override;
    // Dragging the line out takes it (and its die box) away.
    MouseResult OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current) override;
    // A string is typed in at the cursor; a number adds to the pending die box's modifier.
    MouseResult OnDrop(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data) override;

protected:
    void RegisterMethods(lua_State* L) override;
    void DeclareEvents(lua_State* L) override;

private:
    // onDeliverMessage: false swallows, a table rewrites the fields.
    bool FireDeliverMessage(std::string& text, std::string& sender, std::string& mood, std::string& font,
                            std::string& icon, const char* mode, bool hasDice);
    void ResetLine();
    void ShowHistoryEntry();

    bool m_typing = false;
    size_t m_historyPosition = 0; // == history size: not browsing
    std::string m_hostMood;
    CChatWindow* m_chatWindow = nullptr;
    std::string m_lines[2];
    int m_current = 0;
    int m_otherCursor = 0, m_otherAnchor = -1;
    std::deque<std::string> m_history;
    // The die box of each line, waiting for its send.
    std::unique_ptr<CDieBox> m_pending[2];
    std::optional<std::string> m_pendingText;
    std::string m_iconNames[5]; // speak, story, action, emote, ooc
    POINT m_iconPosition;
};

// The one entry box, or null.
CChatEntryBox* TheChatEntryBox();
// How the box arms the main window's typing timer (timer 4); the program plugs it in.
void SetChatTypingTimer(std::function<void(unsigned ms)> arm);
// The user interface is unloaded: the entry box is no longer the one (nor the focus fallback).
void ForgetChatEntryBox();
// Lets the control factory build "chatentry".
void RegisterChatEntryBoxMaker();
