// The chat window control.
#include "chat/ChatWindow.h"

#include "chat/ChatEntry.h"
#include "chat/ChatLog.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "platform/ConsoleLog.h"
#include "render/Bitmap.h"
#include "render/DXCore.h"
#include "render/Graphics.h"
#include "render/TextState.h"
#include "ruleset/AssetManager.h"
#include "windows/ControlFactory.h"
#include "windows/ControlWindow.h"
#include "windows/WindowInstance.h"

#include <ctime>

namespace
{
CChatWindow* g_chatWindow = nullptr;
RECT g_screenRect;
constexpr uint32_t kMiddleUp = 520;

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

void RegisterChatWindowMaker()
{
    CControlFactory::Instance().SetMaker("chatwindow", CControlFactory::MakerOf<CChatWindow>());
}

CChatWindow::CChatWindow(CControlWindow* window) : CWindowControl(window)
{
    CDXCore::RegisterObject(this);
}

CChatWindow::~CChatWindow()
{
    CDXCore::UnregisterObject(this);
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
    if (runScript && FireReceiveMessage(*entry))
        return 1;
    const CChatEntry& added = *entry;
    m_entries.push_back(std::move(entry));
    if (m_scrolledBack > 0 || m_pinned)
        ++m_scrolledBack; // a scrolled view keeps its entry at the bottom
    if (m_entries.size() > kEntryLimit)
    {
        m_entries.pop_front();
        if (m_scrolledBack >= m_entries.size())
            m_scrolledBack = m_entries.size() - 1; // the bottom entry went: the next one
    }
    MarkDirty();
    if (m_logging && !ChatLogPath().empty())
    {
        CTextState* font = FindFont(added.FontName());
        AppendChatLog(ChatLogEntryLine(added, font ? font->GetColor() : 0));
    }
    return 0;
}

void CChatWindow::Clear()
{
    m_entries.clear();
    m_scrolledBack = 0;
    m_pinned = false;
    MarkDirty();
}

void CChatWindow::ClearForEveryone()
{
    INetSender* sender = NetSender();
    if (!sender || !sender->IsHost())
        return;
    sender->SendToAll(CNetMessage("CHCLR"));
    Clear();
}

void CChatWindow::SetLogging(bool on)
{
    m_logging = on;
    if (on)
        AppendChatLog(ChatLogStartLine(static_cast<long long>(std::time(nullptr))));
}

size_t CChatWindow::BottomIndex() const
{
    return m_entries.size() - 1 - m_scrolledBack;
}

void CChatWindow::ScrollPage(bool up)
{
    for (int i = 0; i < 5; ++i)
        OnMouseWheel(up ? 1 : -1, 0);
}

MouseResult CChatWindow::OnMouseWheel(int notches, intptr_t)
{
    if (m_entries.empty())
        return kMouseHandled;
    if (notches > 0)
    {
        if (!m_pinned)
            m_pinned = true; // the first notch holds the view on the newest entry
        else if (m_scrolledBack + 1 < m_entries.size())
            ++m_scrolledBack;
    }
    else if (notches < 0)
    {
        if (m_scrolledBack > 0)
            --m_scrolledBack;
        else
            m_pinned = false;
    }
    MarkDirty();
    return kMouseHandled;
}

MouseResult CChatWindow::OnMouseButton(uint32_t message, uint32_t, intptr_t)
{
    if (message == kMiddleUp && !NetIsHost())
    {
        m_scrolledBack = 0;
        m_pinned = false;
        MarkDirty();
    }
    return kMouseHandled;
}

std::unique_ptr<CRadialMenu> CChatWindow::BuildRadialMenu()
{
    if (!NetIsHost())
        return nullptr;
    auto menu = std::make_unique<CRadialMenu>();
    menu->SetHubIcon("menuhub");
    menu->AddItem(2, "prompt", 1, "Prompt Icon", this);
    menu->AddItem(6, "hand", 2, "Halt Icon", this);
    menu->AddItem(0, "erase", 3, "Clear", this);
    if (m_logging)
        menu->AddItem(4, "logoff", 4, "Stop chat log", this);
    else
        menu->AddItem(4, "log", 4, "Start chat log", this);
    return menu;
}

void CChatWindow::OnMenuCommand(int command)
{
    INetSender* sender = NetSender();
    switch (command)
    {
    case 1:
    case 2:
    {
        auto entry = std::make_unique<CChatEntry>(" ", std::string(), "narratorfont");
        entry->SetIcon(command == 1 ? "indicator_prompt" : "indicator_stop");
        CChatEntry::Deliver(std::move(entry), this, nullptr);
        if (command == 2 && sender)
        {
            CNetMessage bell("BELLR");
            const uint8_t one = 1;
            bell.WriteBytes(&one, 1);
            sender->SendToAll(bell);
        }
        break;
    }
    case 3:
        ClearForEveryone();
        break;
    case 4:
        SetLogging(!m_logging);
        break;
    default:
        break;
    }
}

void CChatWindow::OnBoundsChanged(int)
{
    POINT origin = GetScreenPosition();
    g_screenRect = RECT{origin.x, origin.y, origin.x + rect.Width(), origin.y + rect.Height()};
    m_layoutDirty = true;
}

void CChatWindow::LayOut()
{
    const int width = rect.Width(), height = rect.Height();
    if (width <= 0 || height <= 0)
        return;
    // The picture follows the control's size.
    if (!m_picture || m_picture->GetWidth() != width || m_picture->GetHeight() != height)
    {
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
    const RECT clip{0, 0, width, height};
    int bottom = height;
    for (size_t i = m_entries.empty() ? 0 : BottomIndex() + 1; i-- > 0 && bottom > 0;)
    {
        CChatEntry& entry = *m_entries[i];
        graphics->PushFont();
        if (!entry.Font())
            entry.SetFont(FindFont(entry.FontName()));
        CTextState* font = entry.Font() ? entry.Font() : FindFont("chatfont");
        graphics->SetFont(font);
        const int entryHeight = entry.Measure(*graphics, width);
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
    const bool resized = m_picture && (m_picture->GetWidth() != rect.Width() || m_picture->GetHeight() != rect.Height());
    if (m_layoutDirty || !m_picture || resized)
        LayOut();
    if (m_picture)
        graphics.DrawBitmap(m_picture.get(), origin.x, origin.y, 0xFFFFFFFF, clip);
}
