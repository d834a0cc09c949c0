// The desktop lighting: the fade to the new colour over three seconds, the CLRPR bytes, who
// may send it, and the tint reaching the frame through the program's wiring.
#include "desktop/DesktopLighting.h"

#include "app/ProgramSteps.h"
#include "app/ShellSteps.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "platform/Clock.h"
#include "render/BitmapFrame.h"
#include "render/FrameLayers.h"
#include "render/RenderFrame.h"
#include "tests/desktop/DesktopFixtures.h"
#include "tests/net/NetTestHelpers.h"
#include "tests/render/RenderFixtures.h"

using namespace qv;

namespace
{
// A host sender that records each broadcast as its message code followed by its payload bytes.
// Send does nothing and SendToHost returns -1.
class CBroadcastRecorder : public INetSender
{
public:
    bool IsHost() const override { return true; }
    int Send(const CNetMessage&, CNetUser*) override { return 0; }
    int SendToHost(const CNetMessage&) override { return -1; }
    int SendToAll(const CNetMessage& message) override
    {
        sent.push_back(message.CodeString() +
                       std::string(reinterpret_cast<const char*>(message.Payload()), size_t(message.GetLength())));
        return 0;
    }
    std::vector<CNetUser*> LoggedInUsers() const override { return {}; }
    CNetUser* FindUser(const char*) const override { return nullptr; }
    std::vector<std::string> sent;
};

class LightingTest : public DesktopTest
{
protected:
    // The lighting starts reset with a fake clock at 1000 ms installed as the program's clock.
    // TearDown removes the clock before resetting the lighting.
    void SetUp() override
    {
        DesktopTest::SetUp();
        DesktopLighting().Reset();
        clock.Set(1000);
        SetClock(&clock);
    }
    void TearDown() override
    {
        SetClock(nullptr);
        DesktopLighting().Reset();
        DesktopTest::TearDown();
    }
    // Timer 1 every 30 ms up to the time given.
    void TicksUntil(uint64_t until)
    {
        // Runs only whole 30 ms steps that fit. From 1000 up to 2500 that is 1500 / 30 = 50
        // updates, ending exactly at 2500.
        while (clock.NowMs() + 30 <= until)
        {
            clock.Advance(30);
            UpdateLighting();
        }
    }
    CFakeClock clock;
};
} // namespace

TEST_F(LightingTest, FadeReachesTheTargetExactlyAtThreeSeconds)
{
    // With no colour set, the tint is opaque white.
    EXPECT_EQ(DesktopTint(), 0xFFFFFFFFu);
    UpdateLighting(); // nothing to fade
    EXPECT_EQ(DesktopTint(), 0xFFFFFFFFu);

    // The tint fades toward the second of the four colours, which tests read back as Colours()[1].
    // Colours are ARGB, with alpha in the top byte, then red, green and blue.
    SetLightingColour(0xFFFFFFFF, 0xFFA4B8FF, 0xFFFFFFFF, 0xFFFFFFFF); // "/night"
    TicksUntil(1000 + 1500);
    const uint32_t half = DesktopTint();
    EXPECT_EQ(half >> 24, 0xFFu);
    // Halfway the colour lies between (each step's share is truncated, so it lags a little).
    EXPECT_GT((half >> 16) & 0xFF, 0xA4u);
    EXPECT_LT((half >> 16) & 0xFF, 0xFFu);
    EXPECT_GT((half >> 8) & 0xFF, 0xB8u);
    EXPECT_LT((half >> 8) & 0xFF, 0xFFu);
    // The fade began at 1000 and lasts 3000 ms. From 2500, whole steps stop at 3970, still short
    // of the end.
    TicksUntil(3999);
    EXPECT_NE(DesktopTint(), 0xFFA4B8FFu);
    clock.Set(4000);
    // Taking the dirty rectangle clears it, so the check below sees only what the final step
    // marked.
    CDXCore::Instance().TakeDirtyRect();
    UpdateLighting();
    EXPECT_EQ(DesktopTint(), 0xFFA4B8FFu);
    EXPECT_FALSE(CDXCore::Instance().DirtyRect().IsEmpty()); // the window is repainted
    clock.Advance(30);
    UpdateLighting();
    EXPECT_EQ(DesktopTint(), 0xFFA4B8FFu);

    // Uneven ticks: the fade still lands on the target at its end, alpha included.
    SetLightingColour(0, 0x80102030, 0, 0);
    // The steps of 7, 2990 and 3 ms add up to exactly 3000 ms, the length of the fade.
    clock.Advance(7);
    UpdateLighting();
    clock.Advance(2990);
    UpdateLighting();
    EXPECT_EQ(DesktopTint() >> 24, 0xFFu);
    clock.Advance(3);
    UpdateLighting();
    EXPECT_EQ(DesktopTint(), 0x80102030u);
}

TEST_F(LightingTest, ASecondChangeMidFadeStartsFromTheCurrentTint)
{
    SetLightingColour(0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF);
    TicksUntil(1000 + 1500);
    const uint32_t middle = DesktopTint();
    // A new colour mid-fade starts a fresh fade from the current tint. With middle red m, 1500 ms
    // later red is m + (255 - m) / 2 in integer division; for m = 128 that gives 191.
    SetLightingColour(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    clock.Advance(1500);
    UpdateLighting();
    const int red = int((DesktopTint() >> 16) & 0xFF);
    EXPECT_EQ(red, int((middle >> 16) & 0xFF) + (0xFF - int((middle >> 16) & 0xFF)) / 2);
    clock.Advance(1500);
    UpdateLighting();
    EXPECT_EQ(DesktopTint(), 0xFFFFFFFFu);
}

TEST_F(LightingTest, TheHostSendsTheFourColoursAsCLRPR)
{
    CBroadcastRecorder host;
    SetNetSender(&host);
    // As host, setting the colours broadcasts one CLRPR carrying the four colours in argument
    // order as four-byte integers, lowest byte first. 0xFFA4B8FF goes as FF B8 A4 FF, and 5 + 16 =
    // 21 bytes in all.
    SetLightingColour(0xFFFFFFFF, 0xFFA4B8FF, 0x01020304, 0x80000000);
    SetNetSender(nullptr);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0], std::string("CLRPR"
                                        "\xFF\xFF\xFF\xFF"
                                        "\xFF\xB8\xA4\xFF"
                                        "\x04\x03\x02\x01"
                                        "\x00\x00\x00\x80",
                                        21));
}

TEST_F(LightingTest, AShortPayloadIsRefused)
{
    CNetMessage message("CLRPR");
    // Only three integers (12 bytes) are written, one short of the four colours, so Receive
    // refuses the message. The colours and tint stay white even after a full fade time.
    for (int i = 0; i < 3; ++i)
        message.WriteInt(0x11223344);
    // Rewinds to the start so that Receive reads what was just written.
    message.SetReadPosition(0);
    EXPECT_FALSE(DesktopLighting().Receive(message));
    EXPECT_EQ(DesktopLighting().Colours()[1], 0xFFFFFFFFu);
    clock.Advance(3000);
    UpdateLighting();
    EXPECT_EQ(DesktopTint(), 0xFFFFFFFFu);
}

// Through the program's wiring and real connections: a player takes the host's CLRPR and
// fades; the host drops one a player sends; the frame is drawn with the tint.
TEST_F(LightingTest, PlayersTakeTheColoursOnlyFromTheHost)
{
    // WireProgramSteps changes the global shell steps, and this copy is put back at the end.
    const CShellSteps saved = ShellSteps();
    WireProgramSteps();
    nettest::LogCapture log;
    SetLocalUserName("GM");
    CNetManager host(true);
    // Port 0 lets the host pick any free port, which ListeningPort then reports.
    ASSERT_EQ(host.StartListening(0), 0);
    CNetManager client(false);
    client.Connect("bob", "localhost", host.ListeningPort());
    int login = 0;
    // Pumps the host until the client's login is decided; the test requires the value 1.
    ASSERT_TRUE(nettest::Until([&] { return login != 0; },
                               [&]
                               {
                                   host.Pump();
                                   login = client.PollLogin("bob");
                               }));
    ASSERT_EQ(login, 1);

    // A CLRPR sent by the client reaches the host, as the log shows, but the colours stay white.
    client.SendToHost(CDesktopLighting::MakeMessage(1, 0xFF000000, 3, 4));
    ASSERT_TRUE(nettest::PumpUntil([&] { return log.Has("CLRPR"); }, {&host, &client}));
    EXPECT_EQ(DesktopLighting().Colours()[1], 0xFFFFFFFFu);

    // Host and client share the one DesktopLighting in this process, so the colour checked here is
    // the one the client took from the host.
    host.SendToAll(CDesktopLighting::MakeMessage(0xFFFFFFFF, 0xFFA4B8FF, 0xFFFFFFFF, 0xFFFFFFFF));
    ASSERT_TRUE(nettest::PumpUntil([&] { return DesktopLighting().Colours()[1] == 0xFFA4B8FFu; },
                                   {&host, &client}));
    clock.Advance(3000);
    // The UpdateLighting shell step, run after the full fade, passes the finished tint to the
    // frame layers.
    ShellSteps().Run(ShellStep::UpdateLighting);
    EXPECT_EQ(CFrameLayers::Instance().DesktopTint(), 0xFFA4B8FFu);

    CFrameLayers::Instance().SetDesktopTint(nullptr);
    ShellSteps() = saved;
}

// A real frame under the virtual display: the program's wiring draws the desktop frame in
// the lighting's tint.
class LightingFrameTest : public GlCoreTest
{
};

TEST_F(LightingFrameTest, TheDesktopFrameIsDrawnInTheFadedTint)
{
    Open(64, 64);
    const CShellSteps saved = ShellSteps();
    WireProgramSteps();
    CFakeClock clock;
    clock.Set(1000);
    SetClock(&clock);
    DesktopLighting().Reset();

    // A 16 by 16 opaque white bitmap serves as the frame's middle piece, so each drawn pixel shows
    // the tint alone.
    auto white = std::make_unique<CBitmap>();
    ASSERT_TRUE(white->Create(16, 16, false, false));
    ASSERT_TRUE(white->Lock(nullptr));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            white->SetColor(x, y, 0x00FFFFFF);
            white->SetAlpha(x, y, 0xFF);
        }
    white->Unlock();
    CBitmapFrame frame;
    frame.SetBitmap(std::move(white));
    frame.SetPiece(CBitmapFrame::Middle, RECT{0, 0, 16, 16});
    CFrameLayers::Instance().SetDesktopFrame(&frame);

    SetLightingColour(0xFFFFFFFF, 0xFF4080C0, 0xFFFFFFFF, 0xFFFFFFFF);
    // One jump of kFadeMs finishes the whole fade in a single update.
    clock.Advance(CDesktopLighting::kFadeMs);
    ShellSteps().Run(ShellStep::UpdateLighting);
    ASSERT_EQ(RenderFrame(), 1);
    const uint32_t pixel = Pixel(32, 32);
    // Blue, green and red are compared at shifts 0, 8 and 16; alpha is not checked.
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(int((pixel >> shift) & 0xFF), int((0xFF4080C0u >> shift) & 0xFF), 2) << std::hex << pixel;

    CFrameLayers::Instance().SetDesktopFrame(nullptr);
    SetClock(nullptr);
    DesktopLighting().Reset();
    ShellSteps() = saved;
}
