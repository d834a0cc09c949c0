// The chat window control.
#include "chat/ChatWindow.h"

#include "chat/ChatEntry.h"
#include "chat/ChatEntryBox.h"
#include "chat/ChatLog.h"
#include "chat/DieBox.h"
#include "chat/PollBox.h"
#include "desktop/MouseCursor.h"
#include "net/IdentityManager.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "platform/ConsoleLog.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "render/DXCore.h"
#include "render/Graphics.h"
#include "render/TextState.h"
#include "ruleset/AssetManager.h"
#include "windows/ControlFactory.h"
#include "windows/ControlPicture.h"
#include "windows/ControlWindow.h"
#include "windows/WindowInstance.h"

#include <ctime>

namespace
{
// Set by ReadDefinition and cleared by ForgetChatWindow or by the destructor of this same window;
// while it is set, any further chatwindow definition is refused.
CChatWindow* g_chatWindow = nullptr;
// Rewritten by Draw and OnBoundsChanged from the control's screen position and size, and emptied
// by ForgetChatWindow.
RECT g_screenRect;
constexpr uint32_t kMiddleUp = 520;
// A dragged total carries at most this many characters of its entry's text as its description.
constexpr size_t kMaxDragText = 1023;

// Casts only when the box reports ChatBoxDice; a null entry, an entry without a box, or any other
// kind of box gives null.
CDieBox* DieBoxOf(const CChatEntry* entry)
{
    return entry && entry->Box() && entry->Box()->Kind() == ChatBoxDice ? static_cast<CDieBox*>(entry->Box())
                                                                        : nullptr;
}

CPollBox* PollBoxOf(const CChatEntry* entry)
{
    return entry && entry->Box() && entry->Box()->Kind() == ChatBoxPoll ? static_cast<CPollBox*>(entry->Box())
                                                                        : nullptr;
}

// A die box the local user may take the total of: a secret one only on the host.
bool TotalShown(const CDieBox* box)
{
    // The host may take every total, a player only the totals of boxes that are not secret; a null
    // box gives false.
    return box && (!box->IsSecret() || NetIsHost());
}

// A die box of that modifier waiting in the entry box.
void SendToEntryBox(int modifier, const std::string& text)
{
    // Without an entry box nothing happens; the new box carries only the modifier, and the text
    // goes alongside it.
    if (CChatEntryBox* entryBox = TheChatEntryBox())
    {
        auto box = std::make_unique<CDieBox>();
        box->SetModifier(modifier);
        entryBox->SetPendingDieBox(std::move(box), text);
    }
}

CTextState* FindFont(const std::string& name)
{
    return TheAssetManager().Fonts().FindObject<CTextState>(name);
}
} // namespace

CChatWindow* TheChatWindow()
{
    return g_chatWindow;
}

RECT ChatWindowScreenRect()
{
    return g_screenRect;
}

void ForgetChatWindow()
{
    g_chatWindow = nullptr;
    g_screenRect = RECT{};
}

void RegisterChatWindowMaker()
{
    CControlFactory::Instance().SetMaker("chatwindow", CControlFactory::MakerOf<CChatWindow>());
}

CChatWindow::CChatWindow(CControlWindow* window) : CWindowControl(window)
{
    // Paired with UnregisterObject in the destructor, so the registration lasts exactly as long as
    // the window.
    CDXCore::RegisterObject(this);
}

CChatWindow::~CChatWindow()
{
    CDXCore::UnregisterObject(this);
    // Only the window that holds the global clears it, so destroying a window that ReadDefinition
    // refused leaves the first one in place.
    if (g_chatWindow == this)
        g_chatWindow = nullptr;
    ReleaseScriptTable();
}

int CChatWindow::ReadDefinition(CDataNode* definition, CDataBaseNode*)
{
    if (g_chatWindow)
    {
        LogConsoleMessage("Attempt to create multiple chatwindow instances", LogRuleset, LogWarning);
        return -1;
    }
    ReadName(definition);
    ReadParameters(definition);
    g_chatWindow = this;
    if (Window())
        Window()->AddControl(this);
    // The host logs from the moment its window is read, and SetLogging writes a start line to the
    // log.
    if (NetIsHost())
        SetLogging(true);
    return 0;
}

void CChatWindow::MarkDirty()
{
    m_layoutDirty = true;
    Invalidate();
}

int CChatWindow::AddEntry(std::unique_ptr<CChatEntry> entry, bool runScript)
{
    if (!entry)
        return 0;
    // The script sees the entry before it is stored; an answer of true returns 1, and the entry is
    // destroyed with its unique_ptr.
    if (runScript && FireReceiveMessage(*entry))
        return 1;
    // Taken before the move so that the log below can read the entry; the pop below removes the
    // front, which is never the new entry because at least 51 are held at that point.
    const CChatEntry& added = *entry;
    m_entries.push_back(std::move(entry));
    // Keeps the same entry at the bottom: with 10 entries and 3 scrolled back the bottom index is
    // 6, and after the push it is 11-1-4, still 6.
    if (m_scrolledBack > 0 || m_pinned)
        ++m_scrolledBack; // a scrolled view keeps its entry at the bottom
    if (m_entries.size() > kEntryLimit)
    {
        // The menu target must not point at the entry about to be destroyed, since OnMenuCommand
        // reads it later.
        if (m_entries.front().get() == m_menuTarget)
            m_menuTarget = nullptr;
        m_entries.pop_front();
        // For example, 50 entries with 49 scrolled back show index 0; the push makes it 50 of 51,
        // and after the pop 50 of 50 is clamped to 49, showing the former index 1.
        if (m_scrolledBack >= m_entries.size())
            m_scrolledBack = m_entries.size() - 1; // the bottom entry went: the next one
    }
    MarkDirty();
    // Log lines are written only while logging and with a log path set; an entry whose font is not
    // found is logged with colour 0.
    if (m_logging && !ChatLogPath().empty())
    {
        CTextState* font = FindFont(added.FontName());
        AppendChatLog(ChatLogEntryLine(added, font ? font->GetColor() : 0));
    }
    return 0;
}

void CChatWindow::Clear()
{
    m_menuTarget = nullptr;
    m_entries.clear();
    m_scrolledBack = 0;
    m_pinned = false;
    MarkDirty();
}

void CChatWindow::ClearForEveryone()
{
    INetSender* sender = NetSender();
    // On a player this returns without even clearing its own chat.
    if (!sender || !sender->IsHost())
        return;
    sender->SendToAll(CNetMessage("CHCLR"));
    Clear();
}

void CChatWindow::SetLogging(bool on)
{
    m_logging = on;
    // Each time logging is switched on, a start line with the current time in seconds is written;
    // switching it off writes nothing.
    if (on)
        AppendChatLog(ChatLogStartLine(static_cast<long long>(std::time(nullptr))));
}

bool CChatWindow::SetPollVote(int32_t pollId, const std::string& user, int32_t vote)
{
    // Searching newest first means only the newest entry with that poll id gets the vote; a
    // refusal from SetVote returns false without trying older entries.
    for (auto entry = m_entries.rbegin(); entry != m_entries.rend(); ++entry)
        if (CPollBox* poll = PollBoxOf(entry->get()); poll && poll->Id() == pollId)
        {
            if (!poll->SetVote(user, vote))
                return false;
            MarkDirty();
            return true;
        }
    return false;
}

CChatEntry* CChatWindow::HitBox(intptr_t point) const
{
    // Box layout rects are in the picture's coordinates, so the packed main-window point is made
    // relative to the control's origin.
    const POINT at = UnpackPoint(point);
    const POINT origin = GetScreenPosition();
    const int x = at.x - origin.x, y = at.y - origin.y;
    // Newest first, so where boxes overlap the newer one wins; a box with an empty rect is
    // skipped.
    for (auto entry = m_entries.rbegin(); entry != m_entries.rend(); ++entry)
        if (const IChatBox* box = (*entry)->Box())
        {
            const RECT& r = box->LayoutRect();
            if (!r.IsEmpty() && x >= r.left && x < r.right && y >= r.top && y < r.bottom)
                return entry->get();
        }
    return nullptr;
}

size_t CChatWindow::BottomIndex() const
{
    // Needs a non-empty deque; the wheel and AddEntry keep m_scrolledBack below the entry count.
    return m_entries.size() - 1 - m_scrolledBack;
}

void CChatWindow::ScrollPage(bool up)
{
    // One page is five wheel notches.
    for (int i = 0; i < 5; ++i)
        OnMouseWheel(up ? 1 : -1, 0);
}

MouseResult CChatWindow::OnMouseWheel(int notches, intptr_t)
{
    if (m_entries.empty())
        return kMouseHandled;
    if (notches > 0)
    {
        // For example, unpinned with 0 scrolled back, one notch up pins the view without moving
        // it, and later notches scroll back until the oldest entry is at the bottom.
        if (!m_pinned)
            m_pinned = true; // the first notch holds the view on the newest entry
        else if (m_scrolledBack + 1 < m_entries.size())
            ++m_scrolledBack;
    }
    else if (notches < 0)
    {
        // Scrolling down undoes the same steps: it counts back to 0, then one more notch unpins
        // the view so it follows new entries again.
        if (m_scrolledBack > 0)
            --m_scrolledBack;
        else
            m_pinned = false;
    }
    MarkDirty();
    return kMouseHandled;
}

MouseResult CChatWindow::OnMouseButton(uint32_t message, uint32_t, intptr_t point)
{
    // Any button message ends a drag in progress.
    m_pointerMoved = m_draggingTotal = false;
    CChatEntry* hit = HitBox(point);
    CDieBox* dice = DieBoxOf(hit);
    // A middle release by the host on its own secret die box puts the real total, with the entry's
    // text, into the entry box.
    if (message == kMiddleUp && NetIsHost() && dice && dice->IsSecret())
        SendToEntryBox(dice->GetTotal(), hit->Text()); // the host reveals its secret roll
    else if (message == qv::kWmLButtonUp && PollBoxOf(hit) && IdentityManager().CurrentIdentity())
        PollBoxOf(hit)->Vote();
    else if (message == kMiddleUp && !NetIsHost())
    {
        m_scrolledBack = 0;
        m_pinned = false;
        MarkDirty();
    }
    return kMouseHandled;
}

MouseResult CChatWindow::OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current)
{
    // The base control gets the first chance only before the pointer has moved; kMouseNoHandler
    // means it declined.
    if (!m_pointerMoved)
    {
        const MouseResult base = CWindowControl::OnDrag(message, keys, press, current);
        if (base != kMouseNoHandler)
            return base;
    }
    if (message == qv::kWmMouseMove)
    {
        // Only the first move of a drag decides what is dragged; later moves are consumed.
        if (m_pointerMoved)
            return kMouseHandled;
        m_pointerMoved = true;
        const CChatEntry* hit = HitBox(press);
        const CDieBox* dice = DieBoxOf(hit);
        // Only a left-button drag that starts on a die box whose total may be shown becomes a
        // number drag; anything else is left unhandled.
        if (!TotalShown(dice) || !(keys & qv::kMkLButton))
            return kMouseNotHandled;
        m_draggingTotal = true;
        // The displayed value, after the box's halve, double or negate mode, is what is dragged,
        // not the raw total.
        m_dragTotal = dice->GetDisplayValue();
        m_dragText = hit->Text().substr(0, kMaxDragText);
        auto token = std::make_unique<CDragDropToken>();
        token->SetType("number");
        token->SetNumberData(float(m_dragTotal));
        token->SetDescription(m_dragText.c_str());
        MouseCursor().SetDragData(std::move(token));
        return kMouseHandled;
    }
    // The release: a total let go on the chat itself waits in the entry box.
    if (m_draggingTotal && PointInControl(*this, current))
        SendToEntryBox(ModifierOfNumber(m_dragTotal, keys), m_dragText);
    m_pointerMoved = m_draggingTotal = false;
    return kMouseHandled;
}

MouseResult CChatWindow::OnDrop(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data)
{
    // The base control handles the drop first; the chat looks at the data only when the base
    // declines.
    const MouseResult base = CWindowControl::OnDrop(message, keys, point, data);
    if (base != kMouseNoHandler)
        return base;
    if (!data)
        return kMouseNotHandled;
    // Both the number and the string are read from the first slot.
    data->SetSlot(0);
    if (TheChatEntryBox() && data->SelectType("number"))
    {
        SendToEntryBox(ModifierOfNumber(data->GetNumberData(false), keys), data->GetDescription());
        return kMouseHandled;
    }
    // A string dropped on the host becomes an entry sent under the description as sender, in
    // narratorfont when there is no description and npcchatfont otherwise; missing string data
    // gives empty text.
    if (NetIsHost() && data->SelectType("string"))
    {
        const std::string* text = data->GetStringData();
        const std::string& description = data->GetDescription();
        auto entry = std::make_unique<CChatEntry>(text ? *text : std::string(), description,
                                                  description.empty() ? "narratorfont" : "npcchatfont");
        CChatEntry::Deliver(std::move(entry), this, nullptr);
        return kMouseHandled;
    }
    return kMouseNotHandled;
}

void CChatWindow::OnHover(bool entering)
{
    if (!entering)
        MouseCursor().SetCursor(kCursorArrow);
    Invalidate();
}

void CChatWindow::OnHoverMove(intptr_t point)
{
    // The grab cursor tells the user that a die box under the pointer can be dragged.
    MouseCursor().SetCursor(DieBoxOf(HitBox(point)) ? kCursorGrab : kCursorArrow);
    Invalidate();
}

std::unique_ptr<CRadialMenu> CChatWindow::BuildRadialMenu()
{
    const POINT pointer = MouseCursor().GetPointerPosition();
    CChatEntry* hit = HitBox(qv::PackPoint(pointer.x, pointer.y));
    // The entry is kept as m_menuTarget for OnMenuCommand; item ids 11 to 15 become display modes
    // there, and Reset (15) is offered only when the mode is not already plain.
    if (const CDieBox* dice = DieBoxOf(hit))
    {
        m_menuTarget = hit;
        auto menu = std::make_unique<CRadialMenu>();
        menu->SetHubIcon("menuhub");
        menu->AddItem(0, "equals", 11, "Display sum", this);
        if (dice->DisplayMode() != CDieBox::DisplayPlain)
            menu->AddItem(1, "crossed", 15, "Reset", this);
        menu->AddItem(3, "halve", 12, "Halve value", this);
        menu->AddItem(4, "double", 13, "Double value", this);
        menu->AddItem(5, "negate", 14, "Negate value", this);
        return menu;
    }
    // A player gets an empty menu over a poll and no menu anywhere else.
    if (!NetIsHost())
        return PollBoxOf(hit) ? std::make_unique<CRadialMenu>() : nullptr;
    auto menu = std::make_unique<CRadialMenu>();
    menu->SetHubIcon("menuhub");
    // The host's commands 1 to 4 are carried out in OnMenuCommand; the log item shows whichever
    // switch is possible.
    menu->AddItem(2, "prompt", 1, "Prompt Icon", this);
    menu->AddItem(6, "hand", 2, "Halt Icon", this);
    menu->AddItem(0, "erase", 3, "Clear", this);
    if (m_logging)
        menu->AddItem(4, "logoff", 4, "Stop chat log", this);
    else
        menu->AddItem(4, "log", 4, "Start chat log", this);
    return menu;
}

void CChatWindow::PostIndicator(bool stop)
{
    // The entry's text is a single space and its content is the icon.
    auto entry = std::make_unique<CChatEntry>(" ", std::string(), "narratorfont");
    entry->SetIcon(stop ? "indicator_stop" : "indicator_prompt");
    CChatEntry::Deliver(std::move(entry), this, nullptr);
    // The bell goes out only for the stop, and only when a sender exists.
    if (INetSender* sender = stop ? NetSender() : nullptr)
    {
        CNetMessage bell("BELLR");
        const uint8_t one = 1;
        bell.WriteBytes(&one, 1);
        sender->SendToAll(bell);
    }
}

void CChatWindow::OnMenuCommand(int command)
{
    switch (command)
    {
    case 1:
    case 2:
        // Command 2 (Halt) posts the stop, command 1 posts the prompt.
        PostIndicator(command == 2);
        break;
    case 3:
        ClearForEveryone();
        break;
    case 4:
        SetLogging(!m_logging);
        break;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    {
        // Display modes are this machine's own; nothing is sent.
        static constexpr int kModes[] = {CDieBox::DisplaySum, CDieBox::DisplayHalve, CDieBox::DisplayDouble,
                                         CDieBox::DisplayNegate, CDieBox::DisplayPlain};
        // The index is command minus 11; for example 13 gives DisplayDouble. The target is cleared
        // even when it no longer holds a die box.
        if (CDieBox* dice = DieBoxOf(m_menuTarget))
            dice->SetDisplayMode(kModes[command - 11]);
        m_menuTarget = nullptr;
        MarkDirty();
        break;
    }
    default:
        break;
    }
}

void CChatWindow::OnBoundsChanged(int)
{
    POINT origin = GetScreenPosition();
    // Only marks the layout dirty; the picture is rebuilt at the next Draw.
    g_screenRect = RECT{origin.x, origin.y, origin.x + rect.Width(), origin.y + rect.Height()};
    m_layoutDirty = true;
}

void CChatWindow::LayOut()
{
    const int width = rect.Width(), height = rect.Height();
    // At zero size nothing is drawn, and the layout stays dirty until there is room.
    if (width <= 0 || height <= 0)
        return;
    // The picture follows the control's size.
    if (!m_picture || m_picture->GetWidth() != width || m_picture->GetHeight() != height)
    {
        // A new render target replaces the old one whenever the size differs; on failure there is
        // no picture, and Draw tries again next time.
        m_picture = std::make_unique<CBitmap>();
        if (!m_picture->CreateRenderTarget(width, height))
        {
            m_picture.reset();
            return;
        }
    }
    CGraphics* graphics = m_picture->GetGraphics();
    if (!graphics)
        return;
    graphics->BeginDraw();
    graphics->Clear(0);
    for (const auto& entry : m_entries)
        if (IChatBox* box = entry->Box())
            box->ResetLayout();
    const RECT clip{0, 0, width, height};
    int bottom = height;
    // Walks from the bottom index toward the oldest entry until the top is passed. With 10 entries
    // and 2 scrolled back it starts at index 7; an empty deque starts at 0, so the loop does not
    // run.
    for (size_t i = m_entries.empty() ? 0 : BottomIndex() + 1; i-- > 0 && bottom > 0;)
    {
        CChatEntry& entry = *m_entries[i];
        graphics->PushFont();
        // The font is looked up once and cached on the entry; the chatfont fallback is not cached,
        // so the lookup is tried again next layout.
        if (!entry.Font())
            entry.SetFont(FindFont(entry.FontName()));
        CTextState* font = entry.Font() ? entry.Font() : FindFont("chatfont");
        graphics->SetFont(font);
        const int entryHeight = entry.Measure(*graphics, width);
        // Entries stack upward from the bottom edge, with kEntryGap pixels between them.
        const int top = bottom - entryHeight;
        entry.Draw(*graphics, RECT{0, top, width, bottom}, clip);
        bottom = top - kEntryGap;
        graphics->PopFont();
    }
    graphics->EndDraw();
    m_picture->ReleaseGraphics();
    m_layoutDirty = false;
}

void CChatWindow::Draw(CGraphics& graphics, const RECT* clip)
{
    DrawFrames(graphics, clip);
    POINT origin = GetScreenPosition();
    g_screenRect = RECT{origin.x, origin.y, origin.x + rect.Width(), origin.y + rect.Height()};
    // A size change since the last layout forces a new layout even when nothing else changed.
    const bool resized = m_picture && (m_picture->GetWidth() != rect.Width() || m_picture->GetHeight() != rect.Height());
    if (m_layoutDirty || !m_picture || resized)
        LayOut();
    if (m_picture)
        graphics.DrawBitmap(m_picture.get(), origin.x, origin.y, 0xFFFFFFFF, clip);
}
