// The chat entry box control.
#include "chat/ChatEntryBox.h"

#include "chat/ChatEntry.h"
#include "chat/ChatWindow.h"
#include "chat/DieBox.h"
#include "database/DataNode.h"
#include "desktop/KeyboardFocus.h"
#include "desktop/MouseCursor.h"
#include "net/IdentityManager.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "platform/ConsoleLog.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "render/Graphics.h"
#include "script/ScriptBudget.h"
#include "script/ScriptState.h"
#include "windows/ControlFactory.h"
#include "windows/ControlPicture.h"
#include "windows/ControlWindow.h"
#include "windows/WindowInstance.h"
#include "windows/WindowStack.h"

#include <lua.hpp>

#include <algorithm>

namespace
{
// Set only by a successful ReadDefinition and cleared by the destructor or ForgetChatEntryBox, so
// at most one box is registered at a time.
CChatEntryBox* g_entryBox = nullptr;
// May be empty; StartTyping checks it before arming the timer.
std::function<void(unsigned)> g_armTypingTimer;
constexpr uint32_t kLeftDown = 513;
// The order matches m_iconNames and the icon indices Draw picks: 0 speak, 1 story, 2 action, 3
// emote, 4 ooc.
constexpr const char* kStateNames[5] = {"speak", "story", "action", "emote", "ooc"};


constexpr uint32_t kIndicatorScanCode = 0x29;

bool Held(uint32_t key)
{
    // True while the key is down at the moment of the call, so the chat mode follows the modifiers
    // held when a line is sent or drawn.
    return qv::InputState().IsDown(key);
}

// Where a user's state is reported: the host's own user has the empty name.
std::string StateUserName()
{
    return NetIsHost() ? std::string() : LocalUserName();
}
} // namespace

CChatEntryBox* TheChatEntryBox()
{
    return g_entryBox;
}

void SetChatTypingTimer(std::function<void(unsigned ms)> arm)
{
    g_armTypingTimer = std::move(arm);
}

void ForgetChatEntryBox()
{
    // The focus manager is told before the pointer is dropped, so it no longer points at this box.
    if (g_entryBox)
        KeyboardFocus().OnTargetDestroyed(g_entryBox);
    g_entryBox = nullptr;
}

void RegisterChatEntryBoxMaker()
{
    CControlFactory::Instance().SetMaker("chatentry", CControlFactory::MakerOf<CChatEntryBox>());
}

CChatEntryBox::CChatEntryBox(CControlWindow* window) : CWindowControl(window)
{
    cursor = 0;
}

CChatEntryBox::~CChatEntryBox()
{
    // Only the registered box clears the global and the focus, so a box refused by ReadDefinition
    // leaves the working one untouched.
    if (g_entryBox == this)
    {
        g_entryBox = nullptr;
        KeyboardFocus().OnTargetDestroyed(this);
    }
    ReleaseScriptTable();
}

int CChatEntryBox::ReadDefinition(CDataNode* definition, CDataBaseNode*)
{
    // A second definition fails with -1 and never becomes the focus fallback.
    if (g_entryBox)
    {
        LogConsoleMessage("Attempt to create multiple chatentry instances", LogRuleset, LogWarning);
        return -1;
    }
    ReadName(definition);
    CWindowControl::ReadParameters(definition);
    ITextField::ReadParameters(definition);
    if (CDataNode* window = definition ? definition->FindChild("chatwindow") : nullptr)
        if (const char* name = window->GetTextOrAttribute("name"))
            if (Window())
                m_chatWindow = dynamic_cast<CChatWindow*>(Window()->FindControl(name));
    if (CDataNode* state = definition ? definition->FindChild("state") : nullptr)
    {
        if (const char* position = state->GetChildTextOrAttribute("position"))
        {
            unsigned x = 0, y = 0;
            // Both numbers must parse: "12,30" gives the icon position (12, 30), and "12" alone
            // leaves the position unchanged.
            if (std::sscanf(position, "%u,%u", &x, &y) == 2)
                m_iconPosition = POINT{int(x), int(y)};
        }
        for (int i = 0; i < 5; ++i)
            if (const char* name = state->GetChildTextOrAttribute(kStateNames[i]))
                m_iconNames[i] = CutChatText(name, kMaxName);
    }
    // The box is registered only after the definition is read, and it becomes the control that
    // gets keys when nothing else holds the focus.
    g_entryBox = this;
    KeyboardFocus().SetFallback(this);
    if (Window())
        Window()->AddControl(this);
    return 0;
}

const char* CChatEntryBox::ModeOfKeys(bool host)
{
    if (Held(qv::kVkMenu))
        return "ooc";
    if (Held(qv::kVkControl))
        return Held(qv::kVkShift) ? "emote" : host ? "story" : "act";
    return "chat";
}

const char* CChatEntryBox::GetText(bool)
{
    // The pointer stays valid only until the current line changes or the box swaps lines.
    return m_lines[m_current].c_str();
}

void CChatEntryBox::SetText(const char* text, bool)
{
    // A null text clears the line, and longer text is cut to kMaxLine.
    m_lines[m_current] = CutChatText(text ? text : "", kMaxLine);
    Invalidate();
}

void CChatEntryBox::SetFocus(bool take)
{
    if (take)
        KeyboardFocus().SetKeyboardFocus(this);
}

bool CChatEntryBox::HasFocus()
{
    return KeyboardFocus().Holder() == this;
}

void CChatEntryBox::PushHostObject(lua_State*)
{
    PushScriptObject();
}

void CChatEntryBox::RegisterMethods(lua_State* L)
{
    CWindowControl::RegisterMethods(L);
    RegisterMethodList(L, ITextField::ScriptMethods());
}

void CChatEntryBox::ResetLine()
{
    m_lines[m_current].clear();
    cursor = 0;
    ClearSelection();
}

void CChatEntryBox::SetPendingDieBox(std::unique_ptr<CDieBox> box, const std::string& text)
{
    // When a line is being typed, the roll waits and goes out with that line when Enter is
    // pressed.
    if (!m_lines[m_current].empty())
    {
        m_pending[m_current] = std::move(box);
        Invalidate();
        return;
    }
    // Posted at once; a roll that still waits for a line (a slash command went out since it
    // landed) keeps waiting.
    std::unique_ptr<CDieBox> waiting = std::move(m_pending[m_current]);
    m_pending[m_current] = std::move(box);
    // Send's empty-line branch uses m_pendingText as the roll's description; it is reset straight
    // after so a later send does not reuse it.
    m_pendingText = text;
    // noHistory is true so an automatic roll never enters the sent-line history.
    Send(true);
    m_pendingText.reset();
    m_pending[m_current] = std::move(waiting);
}

void CChatEntryBox::Send(bool noHistory)
{
    ClearUndo();
    // A copy: the history push further down still needs the text after ResetLine has cleared the
    // stored line.
    const std::string line = m_lines[m_current];
    const bool command = !line.empty() && line[0] == '/';
    if (command)
        RunSlashCommand(line);
    // Example with an identity labelled "Bob" and the line "waves": Ctrl+Shift gives "emote", so
    // the text becomes "Bob waves" with no sender in emotefont. Alt gives "ooc", with sender
    // "<user> (Bob)" and no mood.
    const char* mode = ModeOfKeys(NetIsHost());
    const CIdentity* identity = IdentityManager().CurrentIdentity();
    const std::string user = LocalUserName();
    std::string text = line, sender, mood, font = "oocfont";
    const std::string modeName = mode;
    if (m_pending[m_current] && line.empty())
    {
        // A die box posted on its own: the roll's description as the text.
        text = CutChatText(m_pendingText.value_or(std::string()), kMaxLine);
        sender = identity ? identity->label : user;
        font = "systemfont";
    }
    else if (modeName == "ooc")
    {
        sender = identity ? user + " (" + identity->label + ")" : user;
        mood = identity ? std::string() : m_hostMood;
    }
    else if (!identity)
    {
        sender = user;
        mood = m_hostMood;
    }
    else if (modeName == "act")
    {
        sender = identity->label;
        font = "emotefont";
    }
    else if (modeName == "emote")
    {
        text = CutChatText(identity->label + " " + line, kMaxLine);
        font = "emotefont";
    }
    else if (modeName == "story")
        font = "narratorfont";
    else
    {
        sender = identity->label;
        mood = identity->mood;
        font = identity->chatFont;
    }
    // A slash command counts as delivered, so it is kept in the history. A line the script
    // swallows returns 0 and is not kept.
    const int delivered =
        command ? 1 : DeliverTyped(text, sender, mood, font, std::string(), mode, std::move(m_pending[m_current]));
    if (delivered != 0 && !noHistory)
    {
        m_history.push_back(line);
        // The history keeps the newest kHistory (10) lines and drops the oldest first.
        while (m_history.size() > kHistory)
            m_history.pop_front();
    }
    // Setting the position to the history size means "not browsing", so the next Up shows the
    // newest line.
    m_historyPosition = m_history.size();
    StopTyping();
    ResetLine();
    Invalidate();
}

int CChatEntryBox::DeliverTyped(std::string text, std::string sender, std::string mood, std::string font,
                                std::string icon, const char* mode, std::unique_ptr<CDieBox> dice)
{
    // The script may rewrite these fields before they are used, so the mood suffix below uses the
    // rewritten mood.
    if (!FireDeliverMessage(text, sender, mood, font, icon, mode, dice != nullptr))
        return 0;
    // Only plain chat shows the mood: sender "Bob" with mood "angry" becomes "Bob (angry)".
    if (!mood.empty() && std::string(mode) == "chat")
        sender += " (" + mood + ")";
    auto entry = std::make_unique<CChatEntry>(text, sender, font);
    entry->SetBox(std::move(dice));
    if (!icon.empty())
        entry->SetIcon(icon);
    CChatEntry::Deliver(std::move(entry), m_chatWindow, nullptr);
    return 1;
}

bool CChatEntryBox::FireDeliverMessage(std::string& text, std::string& sender, std::string& mood,
                                       std::string& font, std::string& icon, const char* mode, bool hasDice)
{
    lua_State* L = ScriptState();
    // With no script state, no script object, no handler, or a failing handler, the line is
    // delivered unchanged.
    if (!L || !HasScriptObject())
        return true;
    const int top = lua_gettop(L);
    PushScriptObject();
    lua_getfield(L, -1, "onDeliverMessage");
    if (!lua_isfunction(L, -1))
    {
        lua_settop(L, top);
        return true;
    }
    lua_newtable(L);
    lua_pushstring(L, text.c_str());
    lua_setfield(L, -2, "text");
    lua_pushstring(L, sender.c_str());
    lua_setfield(L, -2, "sender");
    // Empty mood, font or icon fields are left out of the table, so the script sees them as nil.
    const std::pair<const char*, const std::string*> optional[] = {{"mood", &mood}, {"font", &font}, {"icon", &icon}};
    for (const auto& [name, value] : optional)
        if (!value->empty())
        {
            lua_pushstring(L, value->c_str());
            lua_setfield(L, -2, name);
        }
    lua_pushboolean(L, hasDice);
    lua_setfield(L, -2, "hasdice");
    lua_pushstring(L, mode);
    // The handler gets two arguments: the fields table and the mode string.
    if (ScriptProtectedCall(L, 2, 1) != 0)
    {
        LogConsoleMessage(lua_tostring(L, -1) ? lua_tostring(L, -1) : "onDeliverMessage failed", LogScript,
                          LogError);
        lua_settop(L, top);
        return true;
    }
    bool deliver = true;
    // A boolean result decides delivery. A table result rewrites only its string fields, each cut
    // to its limit. Any other result delivers unchanged.
    if (lua_isboolean(L, -1))
        deliver = lua_toboolean(L, -1) != 0;
    else if (lua_istable(L, -1))
    {
        const std::pair<const char*, std::pair<std::string*, size_t>> fields[] = {
            {"text", {&text, kMaxLine}},   {"sender", {&sender, kMaxLine}}, {"mood", {&mood, kMaxLine}},
            {"font", {&font, kMaxName}}, {"icon", {&icon, kMaxName}}};
        for (const auto& [name, target] : fields)
        {
            lua_getfield(L, -1, name);
            if (lua_type(L, -1) == LUA_TSTRING)
                *target.first = CutChatText(lua_tostring(L, -1), target.second);
            lua_pop(L, 1);
        }
    }
    // Restores the stack height from before the call on every path, whatever the handler left on
    // it.
    lua_settop(L, top);
    return deliver;
}

void CChatEntryBox::StartTyping()
{
    // Each keystroke re-arms the timer for kTypingMs (5000 ms).
    if (g_armTypingTimer)
        g_armTypingTimer(kTypingMs);
    // The typing state is reported only on the change from not typing to typing, not on every key.
    if (!m_typing)
    {
        IdentityManager().SetUserState(StateUserName(), UserTyping, false);
        m_typing = true;
    }
}

void CChatEntryBox::StopTyping()
{
    // Unlike StartTyping, this reports the active state every time it is called.
    IdentityManager().SetUserState(StateUserName(), UserActive, false);
    m_typing = false;
}

void CChatEntryBox::SwapLine()
{
    // Each line keeps its own die box.
    m_current = 1 - m_current;
    std::swap(cursor, m_otherCursor);
    std::swap(anchor, m_otherAnchor);
    // The undo steps belong to the line being left, so they are dropped.
    ClearUndo();
    Invalidate();
}

void CChatEntryBox::ShowHistoryEntry()
{
    // A position equal to the history size shows an empty line, which ends browsing.
    m_lines[m_current] = m_historyPosition < m_history.size() ? m_history[m_historyPosition] : std::string();
    cursor = int(m_lines[m_current].size());
    ClearSelection();
    Invalidate();
}

int CChatEntryBox::OnKeyMessage(uint32_t message, uint32_t key, uint32_t scanCode)
{
    // Returning 0 leaves the key unhandled while a modal window is pinned or chat runs in local
    // mode.
    if (WindowStack().ModalPinned() || ChatLocalMode())
        return 0;
    Invalidate();
    // The key left of the digit one posts the turn indicator on the host; its characters are
    // never typed, on players' programs either.
    if (scanCode == kIndicatorScanCode)
    {
        if (message == qv::kWmKeyDown && NetIsHost() && m_chatWindow)
            m_chatWindow->PostIndicator(!Held(qv::kVkControl));
        return 1;
    }
    if (message == qv::kWmChar)
    {
        switch (key)
        {
        // The last argument is true for a forward Tab and false when Shift is held.
        case '\t': FireTextEvent("onTab", false, !Held(qv::kVkShift)); return 1;
        // The character form of Enter is swallowed; sending happens on the key-down message below.
        case '\r': return 1;
        case 0x1B:
            // Drops both the line and its waiting die box, then reports the user active again.
            m_pending[m_current].reset();
            ResetLine();
            StopTyping();
            return 1;
        default:
            ITextField::OnKeyMessage(message, key, scanCode);
            // The typing state follows the line after the edit: erasing the last character reports
            // the user active again.
            if (m_lines[m_current].empty())
                StopTyping();
            else
                StartTyping();
            return 1;
        }
    }
    if (message != qv::kWmKeyDown)
        return 0;
    switch (key)
    {
    case qv::kVkReturn:
        // Enter on an empty line does nothing, so an empty message is never sent from the
        // keyboard.
        if (!m_lines[m_current].empty())
            Send(false);
        return 1;
    case qv::kVkPrior:
    case qv::kVkNext:
        if (m_chatWindow)
            m_chatWindow->ScrollPage(key == qv::kVkPrior);
        return 1;
    case qv::kVkUp:
    case qv::kVkDown:
        if (Held(qv::kVkControl))
            SwapLine();
        else if (key == qv::kVkUp && !m_history.empty() && m_historyPosition > 0)
        {
            --m_historyPosition;
            ShowHistoryEntry();
        }
        else if (key == qv::kVkDown && m_historyPosition < m_history.size())
        {
            ++m_historyPosition;
            ShowHistoryEntry();
        }
        return 1;
    case qv::kVkDelete:
        // Delete produces no character message, so the typing state is raised here before the
        // edit.
        StartTyping();
        ITextField::OnKeyMessage(message, key, scanCode);
        return 1;
    default:
        // Any other key ends history browsing, so the next Up starts again from the newest line.
        m_historyPosition = m_history.size();
        ITextField::OnKeyMessage(message, key, scanCode);
        return 1;
    }
}

MouseResult CChatEntryBox::OnMouseButton(uint32_t message, uint32_t, intptr_t point)
{
    // Only the left-button press is handled; other buttons pass on.
    if (message != kLeftDown)
        return kMouseNotHandled;
    KeyboardFocus().SetKeyboardFocus(this);
    POINT at = UnpackPoint(point);
    POINT origin = GetScreenPosition();
    // The screen point is made relative to the text area before it is turned into a character
    // index.
    cursor = GetIndexAt(at.x - origin.x - textArea.left, at.y - origin.y - textArea.top, nullptr);
    ClearSelection();
    Invalidate();
    return kMouseHandled;
}

MouseResult CChatEntryBox::OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current)
{
    const MouseResult base = CWindowControl::OnDrag(message, keys, press, current);
    // On a mouse move, a handler in the base class wins. The end of a press always falls through
    // to this control's own handling.
    if (base != kMouseNoHandler && message == qv::kWmMouseMove)
        return base;
    if (message == qv::kWmMouseMove)
    {
        if (!(keys & qv::kMkLButton))
            return kMouseNotHandled;
        // The drag token is built once per drag, holding the line as it was when the drag began.
        if (!MouseCursor().GetDragData())
        {
            auto token = std::make_unique<CDragDropToken>();
            token->SetType("string");
            token->SetStringData(m_lines[m_current].c_str());
            MouseCursor().SetDragData(std::move(token));
        }
        return kMouseHandled;
    }
    // The press ended: the line went with the drag.
    m_pending[m_current].reset();
    ResetLine();
    StopTyping();
    Invalidate();
    return kMouseHandled;
}

MouseResult CChatEntryBox::OnDrop(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data)
{
    const MouseResult base = CWindowControl::OnDrop(message, keys, point, data);
    if (base != kMouseNoHandler)
        return base;
    if (!data)
        return kMouseNotHandled;
    std::string& line = m_lines[m_current];
    if (data->SelectType("string"))
    {
        const std::string* text = data->GetStringData();
        // The drop is refused unless the joined line fits in kMaxLine: 4000 + 95 = 4095 characters
        // is taken, 4000 + 96 is not.
        if (text && line.size() + text->size() < kMaxLine + 1)
        {
            // The cursor is clamped to the range 0 to the line length before it is used as the
            // insert point.
            const size_t at = std::min(line.size(), size_t(std::max(0, cursor)));
            line.insert(at, *text);
            cursor = int(at + text->size());
        }
    }
    else if (data->SelectType("number"))
    {
        // A number dropped with no die box waiting changes nothing but still counts as handled.
        if (CDieBox* box = m_pending[m_current].get())
        {
            box->SetModifier(AddToModifier(box->Modifier(), ModifierOfNumber(data->GetNumberData(false), keys)));
        }
    }
    else
        return kMouseNotHandled;
    Invalidate();
    return kMouseHandled;
}

void CChatEntryBox::OnBoundsChanged(int)
{
    // The text uses the whole control, starting at its top-left corner.
    textArea = RECT{0, 0, rect.Width(), rect.Height()};
}

void CChatEntryBox::Draw(CGraphics& graphics, const RECT* clip)
{
    if (ChatLocalMode())
        return;
    DrawFrames(graphics, clip);
    POINT origin = GetScreenPosition();
    // A waiting die box shows as an icon after the text, which gives it room.
    CBitmap* die = m_pending[m_current] ? FindRulesetIcon("textentry_die") : nullptr;
    const RECT area = textArea;
    // The narrowing lasts only for this draw; textArea is restored right after ITextField::Draw.
    if (die)
        textArea.right -= die->GetWidth();
    ITextField::Draw(graphics, clip, origin.x, origin.y, false, 0, nullptr);
    textArea = area;
    if (die)
    {
        SIZE text;
        const std::string& line = m_lines[m_current];
        graphics.PushFont();
        graphics.SetFont(Font());
        graphics.MeasureText(line.c_str(), int(line.size()), &text);
        graphics.PopFont();
        int x = origin.x + textArea.left + text.cx;
        // When the icon would not fit after the text, it is pinned to the right edge: with an area
        // 200 wide, text 190 wide and an icon 16 wide, 206 > 200, so x is the right edge minus 16.
        if (text.cx + die->GetWidth() > textArea.Width())
            x = origin.x + rect.Width() - die->GetWidth();
        graphics.DrawBitmap(die, x, origin.y, 0xFFFFFFFF, clip);
    }
    // The icon of the mode the keys held now would send in.
    int icon = 0;
    if (Held(qv::kVkMenu))
        icon = 4;
    else if (Held(qv::kVkControl))
        icon = Held(qv::kVkShift) ? 3 : (NetIsHost() && !m_iconNames[1].empty() ? 1 : 2);
    // A mode with no icon name, or a name that finds no ruleset bitmap, draws no icon.
    if (!m_iconNames[icon].empty())
        if (CBitmap* picture = FindRulesetIcon(m_iconNames[icon]))
            graphics.DrawBitmap(picture, m_iconPosition.x, m_iconPosition.y, 0xFFFFFFFF, clip);
}
