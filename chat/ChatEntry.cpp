// Chat entries: layout, drawing, delivery and their payload.
#include "chat/ChatEntry.h"

#include "chat/ChatWindow.h"
#include "net/IdentityManager.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "render/Graphics.h"
#include "render/TextState.h"
#include "ruleset/AssetManager.h"
#include "windows/ControlPicture.h"

#include <algorithm>
#include <cstring>

namespace
{
bool g_localMode = false;

bool IsBreak(char c)
{
    return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// One wrapped line of the text from start: how many characters it shows, where the next line
// starts and the size of what was fitted. Takes at least one character so wrapping ends.
struct WrappedLine
{
    int shown = 0, next = 0;
    SIZE size;
};

WrappedLine NextLine(CGraphics& graphics, const std::string& text, int start, int width)
{
    WrappedLine line;
    const int length = int(text.size()) - start;
    int fit = 0;
    graphics.FitText(text.c_str() + start, length, width, &fit, nullptr, &line.size);
    if (fit <= 0)
        fit = 1; // not even one character fits: take it anyway
    int end = fit;
    if (fit < length)
    {
        // Look back from the first character that does not fit for a break.
        for (int i = fit; i > 0; --i)
            if (IsBreak(text[size_t(start + i)]))
            {
                end = i;
                break;
            }
    }
    if (end != fit)
        graphics.FitText(text.c_str() + start, end, width, nullptr, nullptr, &line.size);
    line.shown = end;
    int next = start + end;
    while (next < int(text.size()) && text[size_t(next)] == ' ')
        ++next;
    line.next = next;
    return line;
}

std::string Cut(const std::string& text, size_t limit)
{
    return text.size() > limit ? text.substr(0, limit) : text;
}
} // namespace

void SetChatLocalMode(bool local)
{
    g_localMode = local;
}

bool ChatLocalMode()
{
    return g_localMode;
}

int MeasureWrappedText(const char* text, SIZE& size, CGraphics& graphics, int width)
{
    size = SIZE{};
    if (!text || !*text || width <= 0)
        return 0;
    const std::string copy(text);
    int lines = 0, start = 0, fittedWidth = 0;
    while (start < int(copy.size()))
    {
        WrappedLine line = NextLine(graphics, copy, start, width);
        size.cy += line.size.cy;
        fittedWidth = line.size.cx;
        ++lines;
        start = line.next;
    }
    size.cx = lines == 1 ? fittedWidth : width;
    return lines;
}

CChatEntry::CChatEntry(const std::string& text, const std::string& sender, const std::string& fontName)
    : m_text(text), m_fontName(Cut(fontName, kMaxFontName))
{
    if (!sender.empty())
        m_label = Cut(sender + ":", kMaxLabel);
}

CChatEntry::CChatEntry(const std::string& text, const CIdentity& identity)
    : m_text(text), m_fontName(Cut(identity.chatFont, kMaxFontName))
{
    if (!identity.label.empty())
        m_label = Cut(identity.mood.empty() ? identity.label + ":" : identity.label + " (" + identity.mood + "):",
                      kMaxLabel);
    m_font = TheAssetManager().Fonts().FindObject<CTextState>(m_fontName);
}

void CChatEntry::SetIcon(const std::string& iconName)
{
    m_iconName = Cut(iconName, kMaxIconName);
    m_icon = m_iconName.empty() ? nullptr : FindRulesetIcon(m_iconName);
}

std::string CChatEntry::Sender() const
{
    if (!m_label.empty() && m_label.back() == ':')
        return m_label.substr(0, m_label.size() - 1);
    return m_label;
}

int CChatEntry::Measure(CGraphics& graphics, int width)
{
    const int half = width / 2;
    m_iconColumn = m_iconHeight = 0;
    if (m_icon && m_icon->GetWidth() < half)
    {
        m_iconColumn = m_icon->GetWidth() + 5;
        m_iconHeight = m_icon->GetHeight();
    }
    m_labelWidth = m_labelHeight = 0;
    if (!m_label.empty())
    {
        SIZE size;
        const int wrapAt = m_text.empty() ? width - m_iconColumn - 10 : half - m_iconColumn - 10;
        MeasureWrappedText(m_label.c_str(), size, graphics, wrapAt);
        m_labelWidth = size.cx + 10;
        m_labelHeight = size.cy;
    }
    const int room = width - m_iconColumn - m_labelWidth - 5;
    SIZE text;
    if (MeasureWrappedText(m_text.c_str(), text, graphics, room) == 0)
        text = SIZE{0, graphics.GetLineHeight()};
    m_textWidth = text.cx;
    m_textHeight = text.cy;
    return std::max({m_iconHeight, m_labelHeight, m_textHeight});
}

void CChatEntry::Draw(CGraphics& graphics, const RECT& place, const RECT& clip)
{
    const int rowHeight = std::max({m_iconHeight, m_labelHeight, m_textHeight});
    int x = place.left;
    if (m_icon)
    {
        graphics.DrawBitmap(m_icon, x, place.top + (rowHeight - m_iconHeight) / 2, 0xFFFFFFFF, nullptr);
        x += m_iconColumn;
    }
    auto drawLines = [&](const std::string& text, int left, int top, int width)
    {
        for (int start = 0; start < int(text.size());)
        {
            WrappedLine line = NextLine(graphics, text, start, width);
            graphics.DrawTextClipped(left, top, &clip, text.c_str() + start, line.shown);
            top += graphics.GetLineHeight();
            start = line.next;
        }
    };
    if (!m_label.empty())
        drawLines(m_label, x, place.top + (rowHeight - std::max(m_labelHeight, m_textHeight)) / 2,
                  std::max(1, m_labelWidth - 10));
    x += m_labelWidth;
    drawLines(m_text, x, place.top + (rowHeight - m_textHeight) / 2, std::max(1, m_textWidth));
    if (m_separator)
    {
        const int y = place.top - m_textHeight / 2;
        graphics.DrawRect(x + 2 * m_textWidth + 5, y, place.right, y + 1, graphics.GetFontColor(), false);
    }
}

void CChatEntry::WritePayload(CNetMessage& message) const
{
    message.WriteStdString(Sender());
    message.WriteStdString(m_fontName);
    // What follows the text: the icon with its zero and the box kind byte.
    const int after = int(m_iconName.size()) + 1 + 1;
    const int room = CNetMessage::kMaxFramePayload - message.GetLength() - after - 1;
    message.WriteStdString(Cut(m_text, size_t(std::max(0, room))));
    message.WriteStdString(m_iconName);
    const uint8_t noBox = 0;
    message.WriteBytes(&noBox, 1);
}

int CChatEntry::Deliver(std::unique_ptr<CChatEntry> entry, CChatWindow* window,
                        const std::set<std::string>* recipients)
{
    if (!window || !entry)
        return -1;
    INetSender* sender = NetSender();
    if (g_localMode || !sender)
    {
        window->AddEntry(std::move(entry), false);
        return 0;
    }
    if (sender->IsHost())
    {
        CNetMessage message("CHATR");
        entry->WritePayload(message);
        if (!recipients)
        {
            window->AddEntry(std::move(entry), true);
            sender->SendToAll(message);
            return 0;
        }
        for (CNetUser* user : sender->LoggedInUsers())
            if (recipients->count(user->GetName()))
                sender->Send(message, user);
        return 0;
    }
    // The host's CHATR brings the entry back; the whisper's names stay here.
    CNetMessage message(recipients ? "MESGQ" : "CHATQ");
    entry->WritePayload(message);
    sender->SendToHost(message);
    return 0;
}
