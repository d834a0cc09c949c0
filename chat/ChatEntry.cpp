// Chat entries: layout, drawing, delivery and their payload.
#include "chat/ChatEntry.h"

#include "chat/ChatWindow.h"
#include "chat/DieBox.h"
#include "chat/PollBox.h"
#include "net/ChatPayload.h"
#include "net/IdentityManager.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "platform/ConsoleLog.h"
#include "render/Graphics.h"
#include "render/TextState.h"
#include "ruleset/AssetManager.h"
#include "windows/ControlPicture.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// Deliver reads this flag: while it is set, entries are only added to the window and nothing goes
// over the network.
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

// Example: "hello world again", where ten characters fit. The search looks back from index 10
// ('d') to the space at 5, so it shows "hello" (5) and the next line starts at 6, past the space.
WrappedLine NextLine(CGraphics& graphics, const std::string& text, int start, int width)
{
    WrappedLine line;
    const int length = int(text.size()) - start;
    int fit = 0;
    // This records how many characters fit the width in fit, and their pixel size in line.size.
    graphics.FitText(text.c_str() + start, length, width, &fit, nullptr, &line.size);
    if (fit <= 0)
        fit = 1; // not even one character fits: take it anyway
    int end = fit;
    // When the whole rest fits, no break is searched for and everything is shown.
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
    // The break shortened the line, so its size is measured again for the characters actually
    // shown.
    if (end != fit)
        graphics.FitText(text.c_str() + start, end, width, nullptr, nullptr, &line.size);
    line.shown = end;
    int next = start + end;
    // Only spaces are skipped. A tab or newline at the break stays as the first character of the
    // next line.
    while (next < int(text.size()) && text[size_t(next)] == ' ')
        ++next;
    line.next = next;
    return line;
}

} // namespace

std::string CutChatText(const std::string& text, size_t limit)
{
    return text.size() > limit ? text.substr(0, limit) : text;
}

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
    // A null text, an empty text or a width of zero or less gives 0 lines and a size of zero.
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
    // Heights of all lines add up. The width is the fitted width only for a single line: "hi" at
    // width 200 might give cx 14, while two lines give cx 200.
    size.cx = lines == 1 ? fittedWidth : width;
    return lines;
}

CChatEntry::CChatEntry(const std::string& text, const std::string& sender, const std::string& fontName)
    : m_text(text), m_fontName(CutChatText(fontName, kMaxFontName))
{
    // The cut to kMaxLabel can drop the trailing ":", and Sender then returns the label unchanged.
    // This constructor does not look up m_font, so it stays null until SetFont.
    if (!sender.empty())
        m_label = CutChatText(sender + ":", kMaxLabel);
}

CChatEntry::CChatEntry(const std::string& text, const CIdentity& identity)
    : m_text(text), m_fontName(CutChatText(identity.chatFont, kMaxFontName))
{
    // With a mood the label reads like "Guard (tired):", without one "Guard:". The whole label is
    // cut to kMaxLabel.
    if (!identity.label.empty())
        m_label = CutChatText(identity.mood.empty() ? identity.label + ":" : identity.label + " (" + identity.mood + "):",
                      kMaxLabel);
    m_font = TheAssetManager().Fonts().FindObject<CTextState>(m_fontName);
}

void CChatEntry::SetIcon(const std::string& iconName)
{
    m_iconName = CutChatText(iconName, kMaxIconName);
    // The pointer is null for an empty name or one the ruleset icons do not hold.
    m_icon = m_iconName.empty() ? nullptr : FindRulesetIcon(m_iconName);
}

std::string CChatEntry::Sender() const
{
    if (!m_label.empty() && m_label.back() == ':')
        return m_label.substr(0, m_label.size() - 1);
    return m_label;
}

namespace
{
// Wraps the text at that width; one line of the font high when it gives no lines.
SIZE WrapText(CGraphics& graphics, const std::string& text, int width)
{
    SIZE size;
    // An empty text has no lines, so it gets width 0 and one line height, and an entry without
    // text still takes up a row.
    if (MeasureWrappedText(text.c_str(), size, graphics, width) == 0)
        size = SIZE{0, graphics.GetLineHeight()};
    return size;
}
} // namespace

bool CChatEntry::HasSecretBox() const
{
    // The cast relies on kind ChatBoxDice always belonging to a CDieBox.
    return m_box && m_box->Kind() == ChatBoxDice && static_cast<const CDieBox&>(*m_box).IsSecret();
}

int CChatEntry::Measure(CGraphics& graphics, int width)
{
    const int half = width / 2;
    m_stacked = false;
    m_iconColumn = m_iconHeight = 0;
    // The icon gets a column only when it is narrower than half the width; the column adds a
    // 5-pixel gap.
    if (m_icon && m_icon->GetWidth() < half)
    {
        m_iconColumn = m_icon->GetWidth() + 5;
        m_iconHeight = m_icon->GetHeight();
    }
    m_labelWidth = m_labelHeight = 0;
    if (!m_label.empty())
    {
        SIZE size;
        // With no text the label may use the whole row; otherwise it is held to half the width. 10
        // pixels are kept for padding.
        m_labelWrap = m_text.empty() ? width - m_iconColumn - 10 : half - m_iconColumn - 10;
        const int lines = MeasureWrappedText(m_label.c_str(), size, graphics, m_labelWrap);
        m_labelWidth = size.cx;
        m_labelHeight = size.cy;
        // A label that wraps or passes the middle moves the box below the row. A label on one line
        // gets its 10 pixels of padding.
        if (lines > 1 || m_iconColumn + m_labelWidth > half)
            m_stacked = true;
        else
            m_labelWidth += 10;
    }
    // Example: width 400, a 32-wide icon (column 37) and a 60-wide label (70 with padding) leave
    // 400-37-70-5 = 288.
    const int room = width - m_iconColumn - m_labelWidth - 5;
    m_boxSize = SIZE{};
    if (m_box)
        m_box->Measure(m_boxSize, graphics, m_stacked ? width : room);
    const bool beside = m_box && !m_stacked;
    // Beside the box the text wraps 5 pixels narrower, and those 5 pixels are added back as the
    // gap before the box.
    SIZE text = WrapText(graphics, m_text, beside ? room - 5 : room);
    if (beside && text.cx > 0)
        text.cx += 5;
    if (m_box && text.cx > room / 2 && m_boxSize.cx > room / 2)
    {
        // Both want more than half the row: the box goes below the text.
        text = WrapText(graphics, m_text, room);
        text.cx = room;
        m_box->Measure(m_boxSize, graphics, room);
        m_stacked = true;
    }
    m_textWidth = text.cx;
    m_textHeight = text.cy;
    if (!m_box)
        return std::max({m_iconHeight, m_labelHeight, m_textHeight});
    // The gap is added to the member itself, so Draw's row height already includes it and places
    // the box below.
    if (m_stacked)
    {
        // The tallest of the row gets the gap above the box.
        int* tallest = &m_textHeight;
        if (m_labelHeight > *tallest)
            tallest = &m_labelHeight;
        if (m_iconHeight > *tallest)
            tallest = &m_iconHeight;
        *tallest += 5;
        return *tallest + m_boxSize.cy;
    }
    // If the text and box overflow the row beside each other, a wide text is rewrapped into the
    // space the box leaves. Otherwise the box is measured again into the space after the text.
    if (m_boxSize.cx + m_textWidth > room)
    {
        if (m_textWidth > room / 2)
        {
            text = WrapText(graphics, m_text, room - m_boxSize.cx - 10);
            m_textWidth = text.cx;
            m_textHeight = text.cy;
        }
        else
            m_box->Measure(m_boxSize, graphics, room - m_textWidth - 5);
    }
    return std::max({m_boxSize.cy, m_textHeight, m_labelHeight, m_iconHeight});
}

void CChatEntry::Draw(CGraphics& graphics, const RECT& place, const RECT& clip)
{
    // A stacked box is left out of the row height, because it is drawn below the row.
    const int rowHeight =
        std::max({m_box && !m_stacked ? m_boxSize.cy : 0, m_iconHeight, m_labelHeight, m_textHeight});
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
                  std::max(1, m_labelWrap));
    x += m_labelWidth;
    drawLines(m_text, x, place.top + (rowHeight - m_textHeight) / 2, std::max(1, m_textWidth));
    if (m_box)
    {
        // The box starts where the text ends, with a 5-pixel gap when there is text. A stacked box
        // starts at the entry's left edge, just under the row.
        RECT box{x + m_textWidth, place.top, x + m_textWidth + m_boxSize.cx, place.top + m_boxSize.cy};
        if (m_stacked)
            box = RECT{place.left, place.top + rowHeight, place.left + m_boxSize.cx,
                       place.top + rowHeight + m_boxSize.cy};
        else if (m_textWidth != 0)
            box = RECT{box.left + 5, box.top, box.right + 5, box.bottom};
        m_box->Draw(graphics, box, clip);
    }
    if (m_separator)
    {
        const int y = place.top - m_textHeight / 2;
        graphics.DrawRect(x + 2 * m_textWidth + 5, y, place.right, y + 1, graphics.GetFontColor(), false);
    }
}

bool CChatEntry::WritePayload(CNetMessage& message) const
{
    // Sender() strips the label's last ":", so the receiver's three-argument constructor adds it
    // back.
    SChatPayload payload{Sender(), m_fontName, m_text, m_iconName, uint8_t(ChatBoxNone), std::string()};
    if (m_box)
        payload.boxKind = uint8_t(m_box->Kind());
    if (payload.boxKind == ChatBoxDice)
        payload.boxData = static_cast<const CDieBox&>(*m_box).Encode();
    else if (payload.boxKind == ChatBoxPoll)
    {
        // A poll travels only as its 4-byte id, and its votes are not included.
        uint8_t bytes[4];
        WritePollId(bytes, static_cast<const CPollBox&>(*m_box).Id());
        payload.boxData.assign(reinterpret_cast<const char*>(bytes), 4);
    }
    return WriteChatPayload(message, payload);
}

std::unique_ptr<CChatEntry> CChatEntry::ReadPayload(CNetMessage& message, bool host)
{
    SChatPayload payload;
    if (!ReadChatPayload(message, payload))
        return nullptr;
    // The font name is kept but no font object is looked up here.
    auto entry = std::make_unique<CChatEntry>(payload.text, payload.sender, payload.font);
    if (!payload.icon.empty())
        entry->SetIcon(payload.icon);
    if (payload.boxKind == ChatBoxDice)
        entry->SetBox(CDieBox::Decode(payload.boxData));
    else if (payload.boxKind == ChatBoxPoll)
    {
        if (host)
        {
            // The host numbers every poll; the relayed frame carries its id, which the payload
            // ends with where it was read.
            auto poll = std::make_unique<CPollBox>();
            // The offset is the read position less the box data length, which is where those bytes
            // begin in the message buffer. This relies on the box data being the last field read.
            WritePollId(message.Payload() + message.GetReadPosition() - int(payload.boxData.size()),
                        poll->Id());
            entry->SetBox(std::move(poll));
        }
        else
            entry->SetBox(std::make_unique<CPollBox>(
                ReadPollId(reinterpret_cast<const uint8_t*>(payload.boxData.data()))));
    }
    return entry;
}

namespace
{
// A message that cannot be sent stays on this machine with a notice.
void RefuseTooLarge(CChatWindow* window)
{
    // The warning goes to the console, and a system-font notice goes into this window only.
    LogConsoleMessage("A chat message with its dice does not fit into one network message; not sent",
                      LogNetwork, LogWarning);
    window->AddEntry(std::make_unique<CChatEntry>("The dice of this message are too many to send.",
                                                  std::string(), "systemfont"),
                     false);
}
} // namespace

int CChatEntry::Deliver(std::unique_ptr<CChatEntry> entry, CChatWindow* window,
                        const std::set<std::string>* recipients)
{
    // -1 is returned only for a missing window or entry. Every other path returns 0, even when
    // nothing is sent.
    if (!window || !entry)
        return -1;
    INetSender* sender = NetSender();
    // A secret roll stays on the machine that made it.
    if (g_localMode || !sender || entry->HasSecretBox())
    {
        window->AddEntry(std::move(entry), false);
        return 0;
    }
    if (sender->IsHost())
    {
        CNetMessage message("CHATR");
        if (!entry->WritePayload(message))
        {
            RefuseTooLarge(window);
            return 0;
        }
        // Vote messages are built before the entry moves into the window, because the poll
        // reference is no longer reachable through entry after the move.
        if (!recipients)
        {
            std::vector<CNetMessage> votes;
            if (entry->m_box && entry->m_box->Kind() == ChatBoxPoll)
            {
                const auto& poll = static_cast<const CPollBox&>(*entry->m_box);
                for (const auto& [name, vote] : poll.Votes())
                    votes.push_back(PollVoteMessage("POLLR", poll.Id(), vote, name));
            }
            // The host shows the entry before broadcasting it, and the votes follow the CHATR so
            // each arrives after its poll.
            window->AddEntry(std::move(entry), true);
            sender->SendToAll(message);
            for (const CNetMessage& vote : votes)
                sender->SendToAll(vote);
            return 0;
        }
        // Only logged-in users whose names are in the set get the message, and on this path the
        // entry is not added to the host's own window.
        for (CNetUser* user : sender->LoggedInUsers())
            if (recipients->count(user->GetName()))
                sender->Send(message, user);
        return 0;
    }
    // The host's CHATR brings the entry back; the whisper's names stay here.
    CNetMessage message(recipients ? "MESGQ" : "CHATQ");
    if (!entry->WritePayload(message))
    {
        RefuseTooLarge(window);
        return 0;
    }
    // The client does not add the entry here; it appears when the host's CHATR arrives.
    sender->SendToHost(message);
    return 0;
}
