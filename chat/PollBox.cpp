// The poll box: its rows, its vote and how it lays out and draws.
#include "chat/PollBox.h"

#include "chat/ChatBoxSettings.h"
#include "net/IdentityManager.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "render/Bitmap.h"
#include "render/BitmapFrame.h"
#include "render/Graphics.h"

#include <algorithm>

namespace
{
constexpr uint32_t kOpaque = 0xFFFFFFFF;
constexpr uint32_t kHalf = 0x7FFFFFFF;

// The id after this one; ids from the network may be the largest there is.
int32_t NextPollId(int32_t id)
{
    // The add is done unsigned, so the largest int32 wraps to the smallest negative id instead of
    // overflowing a signed int.
    return int32_t(uint32_t(id) + 1u);
}
} // namespace

// The new poll takes the shared counter's value as its id and advances the counter. Each logged-in
// user gets an unvoted row; names past kMaxRows are refused by SetVote without notice.
CPollBox::CPollBox() : IChatBox(ChatBoxPoll), m_id(PollCounter())
{
    PollCounter() = NextPollId(m_id);
    if (INetSender* sender = NetSender())
        for (CNetUser* user : sender->LoggedInUsers())
            SetVote(user->GetName(), 0);
}

CPollBox::CPollBox(int32_t id) : IChatBox(ChatBoxPoll), m_id(id)
{
    // The counter is set to the id after the received one, not to the larger of the two.
    PollCounter() = NextPollId(id);
}

bool CPollBox::SetVote(const std::string& user, int32_t vote)
{
    // An existing row is always updated, even in a full poll; only a new name is refused once
    // kMaxRows rows exist.
    auto row = m_votes.find(user);
    if (row == m_votes.end())
    {
        if (m_votes.size() >= kMaxRows)
            return false;
        m_votes.emplace(user, vote);
        return true;
    }
    row->second = vote;
    return true;
}

void CPollBox::Vote() const
{
    INetSender* sender = NetSender();
    // Nothing is sent without a network, by the host, or with no current identity. The vote sent
    // is always 1.
    if (!sender || sender->IsHost() || !IdentityManager().CurrentIdentity())
        return;
    sender->SendToHost(PollVoteMessage("POLLQ", m_id, 1, LocalUserName()));
}

CNetMessage PollVoteMessage(const char* code, int32_t id, int32_t vote, const std::string& user)
{
    // Readers must take the fields in this order: id, vote, user.
    CNetMessage message(code);
    message.WriteInt(id);
    message.WriteInt(vote);
    message.WriteStdString(user);
    return message;
}

void WritePollId(uint8_t* bytes, int32_t id)
{
    // The least significant byte goes first: id 258 is written as 02 01 00 00. Negative ids
    // round-trip through the unsigned cast.
    const uint32_t value = uint32_t(id);
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
}

int32_t ReadPollId(const uint8_t* bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(bytes[i]) << (8 * i);
    return int32_t(value);
}

void CPollBox::Measure(SIZE& size, CGraphics&, int width)
{
    const PollBoxSettings& settings = ThePollBoxSettings();
    const int p = settings.margin;
    size = SIZE{2 * p, 2 * p};
    CBitmap* empty = FindChatBoxIcon(settings.emptyIcon);
    // Without a usable empty icon the size stays at the bare margins.
    if (!empty || empty->GetWidth() <= 0)
        return;
    const int w = empty->GetWidth(), h = empty->GetHeight();
    // With margin 4, icon width 16 and width 100, perRow is (100-8)/16 = 5. For 3 votes cx is 8+48
    // = 56 and cy stays 8. For 7 votes cx is 8+80 = 88 and cy is 8 + 1·h.
    const int perRow = std::max(1, (width - 2 * p) / w);
    const int n = int(m_votes.size());
    if (n < perRow)
        size.cx = 2 * p + n * w;
    else
    {
        size.cx = 2 * p + perRow * w;
        size.cy = 2 * p + ((n + perRow - 1) / perRow - 1) * h;
    }
}

void CPollBox::Draw(CGraphics& graphics, const RECT& place, const RECT& clip)
{
    const PollBoxSettings& settings = ThePollBoxSettings();
    const int p = settings.margin;
    // The layout is recorded before the visibility check, so it is kept even when nothing is
    // drawn.
    m_layout = Intersect(place, clip);
    CBitmap* empty = FindChatBoxIcon(settings.emptyIcon);
    CBitmap* checked = FindChatBoxIcon(settings.checkedIcon);
    const int w = empty ? empty->GetWidth() : 0, h = empty ? empty->GetHeight() : 0;
    const int n = int(m_votes.size());
    // Without an icon width, every row goes on one line.
    const int perRow = w > 0 ? std::max(1, place.Width() / w) : std::max(1, n);
    // The span is the distance between the first and last icon centres of a full row. The frame
    // spans it plus both margins.
    const int span = n > 0 ? w * (std::min(n, perRow) - 1) : 0;
    // The poll is drawn only when its top-left corner lies inside the clip.
    if (place.left < clip.left || place.left >= clip.right || place.top < clip.top ||
        place.top >= clip.bottom)
        return;
    if (CBitmapFrame* frame = FindChatBoxFrame(settings.frame))
        frame->Draw(graphics, RECT{place.left, place.top, place.left + 2 * p + span, place.bottom}, kOpaque,
                    &clip);
    const bool host = NetIsHost();
    const std::string self = LocalUserName();
    int x = place.left + p, y = place.top + p, inRow = 0;
    for (const auto& [name, vote] : m_votes)
    {
        CBitmap* icon = vote != 0 ? checked : empty;
        // The host sees every row opaque; a player sees only their own row opaque and the rest in
        // the kHalf tint.
        const uint32_t tint = host || name == self ? kOpaque : kHalf;
        if (icon)
            graphics.DrawBitmap(icon, x - icon->GetWidth() / 2, y - icon->GetHeight() / 2, tint, &clip);
        if (++inRow >= perRow)
        {
            inRow = 0;
            x = place.left + p;
            y += h;
        }
        else
            x += w;
    }
}
