// An allowance counted per name, per address and for all players: names from one address share
// a few names' worth, a name's holdings follow it to the address it logs in from, a full
// ceiling of all players is shared evenly by the addresses, and the hard ceiling holds whatever
// the addresses.
#include "net/NetUser.h"
#include "net/SharedAllowance.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
std::unique_ptr<CNetUser> Player(const std::string& name, uint32_t address)
{
    auto user = std::make_unique<CNetUser>(name);
    user->SetAddress(address);
    return user;
}
} // namespace

TEST(SharedAllowance, NamesOfOneAddressShareAFewNamesWorth)
{
    CSharedAllowance allowance(CSharedAllowance::PerName(100, 10000));
    std::vector<std::unique_ptr<CNetUser>> names;
    int64_t held = 0;
    for (int n = 0; n < 40; ++n)
    {
        names.push_back(Player("n" + std::to_string(n), 0x7F000003));
        while (allowance.Fits(names.back().get(), 10))
        {
            allowance.Add(names.back().get(), 10);
            held += 10;
        }
    }
    EXPECT_EQ(held, 100 * kNamesPerAddress);
    EXPECT_EQ(allowance.OfAddress(0x7F000003), 100 * kNamesPerAddress);
    // Another address still gets a name's worth, and the one full address its own back once a
    // name gives up what it held.
    auto other = Player("other", 0x7F000004);
    EXPECT_EQ(allowance.Exceeded(other.get(), 101), CSharedAllowance::EWhose::Name);
    EXPECT_TRUE(allowance.Fits(other.get(), 100));
    EXPECT_EQ(allowance.Exceeded(names.back().get(), 10), CSharedAllowance::EWhose::Address);
    allowance.Add(names[0].get(), -100);
    EXPECT_TRUE(allowance.Fits(names.back().get(), 100));
    // What a value gives up while it changes counts first.
    EXPECT_TRUE(allowance.Fits(names[1].get(), 100, 100));
    EXPECT_EQ(allowance.Exceeded(names[1].get(), 101, 100), CSharedAllowance::EWhose::Name);
}

TEST(SharedAllowance, ANameCarriesItsHoldingsToTheAddressItPlaysFrom)
{
    CSharedAllowance allowance(CSharedAllowance::PerName(100, 250));
    auto a = Player("a", 1), b = Player("b", 2);
    allowance.Add(a.get(), 100);
    allowance.Add(b.get(), 100);
    // b logs in again from a's address: its holdings go with it.
    b->SetAddress(1);
    EXPECT_EQ(allowance.OfName(b.get()), 100);
    EXPECT_EQ(allowance.Exceeded(b.get(), 10), CSharedAllowance::EWhose::Name);
    allowance.Add(b.get(), -50);
    EXPECT_EQ(allowance.OfAddress(1), 150);
    EXPECT_EQ(allowance.OfAddress(2), 0);
    EXPECT_EQ(allowance.OfAllPlayers(), 150);

    // Names that have not logged in since the start share no address limit.
    auto d = Player("d", 0), e = Player("e", 0);
    allowance.Add(d.get(), 100);
    EXPECT_TRUE(allowance.Fits(e.get(), 0));
    EXPECT_EQ(allowance.Exceeded(e.get(), 101), CSharedAllowance::EWhose::Name);
    EXPECT_TRUE(allowance.Fits(nullptr, 1 << 30)) << "the game master is never counted";
}

TEST(SharedAllowance, AFullCeilingIsSharedEvenlyByTheAddressesUpToTwiceIt)
{
    CSharedAllowance allowance(CSharedAllowance::PerName(100, 250));
    auto a = Player("a", 1), b = Player("b", 2), c = Player("c", 3);
    allowance.Add(a.get(), 100);
    allowance.Add(b.get(), 100);
    EXPECT_TRUE(allowance.Fits(c.get(), 50));
    // Past the ceiling c's address has its even share of it, a third; a's, which holds more,
    // has nothing more, whichever of its names asks.
    EXPECT_TRUE(allowance.Fits(c.get(), 83));
    EXPECT_EQ(allowance.Exceeded(c.get(), 84), CSharedAllowance::EWhose::Players);
    allowance.Add(c.get(), 83);
    auto a2 = Player("a2", 1);
    EXPECT_EQ(allowance.Exceeded(a2.get(), 1), CSharedAllowance::EWhose::Players);

    // However many addresses come, all players together never pass twice the ceiling.
    std::vector<std::unique_ptr<CNetUser>> names;
    for (uint32_t address = 10; address < 300; ++address)
    {
        names.push_back(Player("n" + std::to_string(address), address));
        while (allowance.Fits(names.back().get(), 1))
            allowance.Add(names.back().get(), 1);
    }
    EXPECT_EQ(allowance.OfAllPlayers(), 500);
    EXPECT_EQ(allowance.Exceeded(names.back().get(), 1), CSharedAllowance::EWhose::Players);
    EXPECT_EQ(allowance.OfName(names.back().get()), 0);
}
