// What the host takes of players' chat, on a clock of the test's own: a line is priced by the
// players it goes to, each player has a share of what relaying all chat may cost, and the lines
// go round the players when each asks for more than its share.
#include "chat/ChatRelayRate.h"
#include "net/NetUser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <queue>
#include <string>
#include <utility>
#include <vector>

namespace
{
// A line's payload as a player's program writes it: sender, font, text and icon with their
// zeros, and the box kind.
int64_t LinePayload(int64_t characters)
{
    return 6 + 9 + characters + 1 + 1 + 1;
}
// A roll's: a short text and a die box of one d6.
constexpr int64_t kRollPayload = 6 + 9 + 14 + 1 + 1 + 1 + 8;

// Someone who says lines on a schedule: every period ms from its first, a line (and a roll
// after it, for a person at a person's pace), each of payload bytes; what was taken.
struct SSpeaker
{
    CNetUser* player;
    uint64_t periodMs;
    uint64_t firstMs;
    int64_t payload;
    bool rolls = false;
    int said = 0;
    int taken = 0;
};

// The host's chat rate and its players on addresses of their own, or several on one.
class CChatTable
{
public:
    void Speaker(const std::string& name, uint32_t address, uint64_t periodMs, uint64_t firstMs,
                 int64_t payload, bool rolls = false)
    {
        m_players.push_back(std::make_unique<CNetUser>(name));
        m_players.back()->SetAddress(address);
        speakers.push_back({m_players.back().get(), periodMs, firstMs, payload, rolls});
    }

    // Runs the speakers from start to end, each line at its millisecond, each going to that many
    // players; the relay cost of all lines taken.
    int64_t Speak(int64_t recipients, uint64_t startMs, uint64_t endMs)
    {
        int64_t relayed = 0;
        auto say = [&](SSpeaker& speaker, int64_t payload, uint64_t now)
        {
            ++speaker.said;
            if (rate.Take(*speaker.player, payload, recipients, now) != CChatRelayRate::Verdict::Taken)
                return;
            ++speaker.taken;
            relayed += CChatRelayRate::RelayCost(payload, recipients);
        };
        using Due = std::pair<uint64_t, size_t>; // when, whose
        std::priority_queue<Due, std::vector<Due>, std::greater<Due>> due;
        for (size_t n = 0; n < speakers.size(); ++n)
            due.push({std::max(speakers[n].firstMs, startMs), n});
        while (!due.empty() && due.top().first < endMs)
        {
            const auto [now, n] = due.top();
            due.pop();
            SSpeaker& speaker = speakers[n];
            say(speaker, speaker.payload, now);
            if (speaker.rolls)
                say(speaker, kRollPayload, now);
            due.push({now + speaker.periodMs, n});
        }
        return relayed;
    }

    CChatRelayRate rate;
    std::vector<SSpeaker> speakers;

private:
    std::vector<std::unique_ptr<CNetUser>> m_players;
};

// What relaying may cost over that time at most: twice the rate and two windows' worth.
int64_t RelayBound(uint64_t ms)
{
    return 2 * kChatRelayBytesPerSecond * int64_t(ms) / 1000 +
           2 * kChatRelayBytesPerSecond * int64_t(kChatRelayWindowMs) / 1000;
}
} // namespace

// Sixteen players on their own addresses each paste a page every tenth of a second for five
// minutes (their addresses' rates hold far more than the table takes): with N players at the
// table, the same bytes buy 1/N the lines, and never more than at the least number of players
// a line is counted for.
TEST(ChatRelayRateTest, ThePriceOfALineCountsThePlayersItGoesTo)
{
    struct Case
    {
        int64_t recipients;
        int64_t pricedAs;
    } cases[] = {{1, kChatLeastRecipients},
                 {kChatLeastRecipients / 2, kChatLeastRecipients},
                 {kChatLeastRecipients, kChatLeastRecipients},
                 {2 * kChatLeastRecipients, 2 * kChatLeastRecipients},
                 {4 * kChatLeastRecipients, 4 * kChatLeastRecipients},
                 {16 * kChatLeastRecipients, 16 * kChatLeastRecipients}};
    constexpr uint64_t kStart = 1000000, kMs = 300000;
    const int64_t page = LinePayload(1000);
    int takenAtTheLeast = 0;
    for (const Case& c : cases)
    {
        CChatTable table;
        for (uint32_t n = 0; n < 16; ++n)
            table.Speaker("paster" + std::to_string(n), 0x0A000001 + n, 100, kStart + n, page);
        const int64_t relayed = table.Speak(c.recipients, kStart, kStart + kMs);
        int taken = 0;
        for (const SSpeaker& paster : table.speakers)
            taken += paster.taken;
        EXPECT_LE(relayed, RelayBound(kMs)) << c.recipients;
        // About what the rate gives over the time, at most twice that and two windows' worth.
        const int64_t cost = (page + kChatLineBytes) * c.pricedAs;
        EXPECT_GE(taken, 9 * kChatRelayBytesPerSecond * int64_t(kMs / 1000) / cost / 10) << c.recipients;
        EXPECT_LE(taken, RelayBound(kMs) / cost) << c.recipients;
        if (c.recipients <= kChatLeastRecipients)
        {
            takenAtTheLeast = takenAtTheLeast ? takenAtTheLeast : taken;
            EXPECT_EQ(taken, takenAtTheLeast) << c.recipients;
        }
        else
            EXPECT_NEAR(double(taken) * double(c.pricedAs) / double(kChatLeastRecipients), takenAtTheLeast,
                        0.1 * takenAtTheLeast)
                << c.recipients;
    }
}

// Four people behind one router, each saying a line of a hundred characters and rolling every two
// seconds, while thirty addresses paste pages as fast as their addresses' rates let them: each
// of the four is a person with a share of its own, and every line and roll of theirs is taken.
// A quiet player on an address of its own is heard every time too.
TEST(ChatRelayRateTest, FourPeopleBehindOneAddressKeepAPersonsPaceWhileACrowdFloods)
{
    CChatTable table;
    constexpr uint64_t kStart = 2000000;
    for (uint32_t n = 0; n < 30; ++n)
        table.Speaker("flood" + std::to_string(n), 0x0B000001 + n, 200, kStart + 7 * n, LinePayload(1000));
    for (uint32_t n = 0; n < 4; ++n)
        table.Speaker("four" + std::to_string(n), 0x0C000001, 2000, kStart + 500 * n, LinePayload(100), true);
    table.Speaker("quiet", 0x0C000002, 7000, kStart + 3000, LinePayload(60));
    table.Speak(int64_t(table.speakers.size()), kStart, kStart + 180000);
    for (size_t n = 30; n < table.speakers.size(); ++n)
    {
        EXPECT_GT(table.speakers[n].said, 0);
        EXPECT_EQ(table.speakers[n].taken, table.speakers[n].said) << table.speakers[n].player->GetName();
    }
}

// Two hundred and fifty addresses each say a line at a person's pace, far more than relaying to
// all of them may cost: what the host relays stays within its bound, and the lines go round
// everybody alike, the crowd's, bob's every five seconds and those of four people behind one
// address.
TEST(ChatRelayRateTest, WhenEachAsksForMoreThanItsShareTheLinesGoRoundAlike)
{
    CChatTable table;
    constexpr uint64_t kStart = 3000000, kMs = 600000;
    const int64_t line = LinePayload(100);
    for (uint32_t n = 0; n < 250; ++n)
        table.Speaker("crowd" + std::to_string(n), 0x0D000001 + n, 960, kStart + 4 * n, line);
    for (uint32_t n = 0; n < 4; ++n)
        table.Speaker("four" + std::to_string(n), 0x0E000001, 2000, kStart + 500 * n, line, true);
    table.Speaker("bob", 0x0E000002, 5000, kStart + 1300, line);
    EXPECT_LE(table.Speak(int64_t(table.speakers.size()), kStart, kStart + kMs), RelayBound(kMs));

    // What each got of what it said, against the crowd's middle: alike for those at one pace,
    // whatever their moment in it, and more for bob, who asks least.
    auto got = [&](size_t n) { return double(table.speakers[n].taken) / table.speakers[n].said; };
    std::vector<double> crowd;
    for (size_t n = 0; n < 250; ++n)
        crowd.push_back(got(n));
    std::sort(crowd.begin(), crowd.end());
    const double middle = crowd[crowd.size() / 2];
    ASSERT_GT(middle, 0);
    EXPECT_GT(crowd.front(), middle / 1.5);
    EXPECT_LT(crowd.back(), middle * 1.5);
    std::vector<int> four;
    for (size_t n = 250; n < 254; ++n)
    {
        EXPECT_GT(got(n), middle / 1.5) << table.speakers[n].player->GetName();
        EXPECT_LT(got(n), middle * 1.5) << table.speakers[n].player->GetName();
        four.push_back(table.speakers[n].taken);
    }
    EXPECT_LE(*std::max_element(four.begin(), four.end()) - *std::min_element(four.begin(), four.end()),
              *std::max_element(four.begin(), four.end()) / 5);
    EXPECT_GT(got(254), middle);
}

// Forty players at a table of up to the least number a line is counted for, each at a person's
// pace, sixteen behind each router: all of them within their shares, nothing refused.
TEST(ChatRelayRateTest, FortyPeopleAtAPersonsPaceAreAllHeard)
{
    CChatTable table;
    constexpr uint64_t kStart = 4000000;
    for (uint32_t n = 0; n < 40; ++n)
        table.Speaker("p" + std::to_string(n), 0x0F000001 + n / 16, 2000, kStart + 50 * n, LinePayload(100),
                      true);
    table.Speak(kChatLeastRecipients, kStart, kStart + 180000);
    for (const SSpeaker& speaker : table.speakers)
        EXPECT_EQ(speaker.taken, speaker.said) << speaker.player->GetName();
}

// A name pastes five hundred pages at once while the others' pastes fill what the host relays:
// the pages past its address's burst are past the address's rate, an offence, not only past a
// share of the relay.
TEST(ChatRelayRateTest, AFloodIsPastItsAddressRateWhateverElseFillsTheRelay)
{
    CChatTable table;
    constexpr uint64_t kStart = 5000000, kFlood = kStart + 60000;
    for (uint32_t n = 0; n < 20; ++n)
        table.Speaker("paster" + std::to_string(n), 0x0A100001 + n, 100, kStart + n, LinePayload(1000));
    table.Speak(kChatLeastRecipients, kStart, kFlood);
    CNetUser flooder("flooder");
    flooder.SetAddress(0x0A200001);
    const int64_t page = LinePayload(4000);
    int pastRate = 0;
    for (int n = 0; n < 500; ++n)
        pastRate += table.rate.Take(flooder, page, kChatLeastRecipients, kFlood) ==
                    CChatRelayRate::Verdict::PastAddressRate;
    EXPECT_GE(pastRate, 500 - kChatBurstBytes / (page + kChatLineBytes) - 1);
}
