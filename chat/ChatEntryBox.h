// The chat entry box control: the one-line input where the local user types chat. It holds
// the keyboard focus by default, picks the chat mode from the modifier keys held at Enter,
// lets the script function onDeliverMessage rewrite or swallow each line, keeps the last 10
// sent lines and a second line, and reports the user's typing state.
#pragma once

#include "desktop/KeyboardFocusTarget.h"
#include "desktop/RadialMenu.h"
#include "desktop/TextField.h"
#include "windows/WindowControl.h"

#include <deque>
#include <functional>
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
    // Lets onDeliverMessage see the message, then delivers it to everybody; 0 when swallowed.
    int DeliverTyped(std::string text, std::string sender, std::string mood, std::string font,
                     std::string icon, const char* mode);
    // Runs a line that starts with "/": a built-in command, else onSlashCommand.
    void RunSlashCommand(const std::string& line);
    // Delivers the chat lines of a file to everybody (a limited number, whole lines only).
    void ImportChat(const std::string& path);
    // The declared event onSlashCommand(command, parameters); the command keeps its "/".
    void FireSlashCommand(const std::string& command, const std::string& parameters);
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

protected:
    void RegisterMethods(lua_State* L) override;
    void DeclareEvents(lua_State* L) override;

private:
    // onDeliverMessage: false swallows, a table rewrites the fields.
    bool FireDeliverMessage(std::string& text, std::string& sender, std::string& mood, std::string& font,
                            std::string& icon, const char* mode);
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
    std::string m_iconNames[5]; // speak, story, action, emote, ooc
    POINT m_iconPosition;
};

// The one entry box, or null.
CChatEntryBox* TheChatEntryBox();
// How the box arms the main window's typing timer (timer 4); the program plugs it in.
void SetChatTypingTimer(std::function<void(unsigned ms)> arm);
// Lets the control factory build "chatentry".
void RegisterChatEntryBoxMaker();
