// The "ClosingStorm" test ruleset driven with random input through the real routing: windows
// whose scripts close them, destroy and make again their controls and delete their records from
// every event they have, opened, shared, edited, dragged from and closed by the mouse, the keys,
// scripts, and the window and node messages both sides send (what the host sent is replayed as
// a player receives it). A fixed number of steps from fixed seeds, so a run is the same on any
// machine. The sanitizers report any use of what was freed; after every step nothing may stay
// stuck on the pointer or in the capture, and no closed window may stay on the stack.
#include "database/NodeSharingReceiver.h"
#include "database/NumberValue.h"
#include "database/StringValue.h"
#include "net/NetMessage.h"
#include "net/NetUser.h"
#include "render/TextState.h"
#include "tests/database/DataBaseTestSupport.h"
#include "tests/windows/FormattedTextFixtures.h"
#include "tests/windows/LifetimeFixtures.h"
#include "windows/WindowSharing.h"

#include <random>

using namespace qvtest;

namespace
{
constexpr int kStepsPerSeed = 600;
constexpr int kStepsPerFrame = 6;
constexpr size_t kKeptMessages = 200;

class CStorm
{
public:
    // Even seeds storm a player's desktop, odd ones the host's.
    CStorm(CLifetimeFixture& fixture, unsigned seed) : m_f(fixture), m_random(seed), m_player(seed % 2 == 0)
    {
        m_sender.loggedIn = {m_alice};
        SetNetSender(&m_sender);
        Become(m_player);
        MakeRecords();
    }
    ~CStorm()
    {
        Become(false);
        SetNetSender(nullptr);
    }

    void Step()
    {
        const int dice = int(m_random() % 997);
        SetDice(dice);
        // Sheets to storm: one is opened whenever fewer than two are.
        if (WindowStack().Windows().size() < 2 && Roll(2) == 0)
            m_f.Run("Interface.openWindow('stormsheet', 'storm.sheet" + std::to_string(Roll(3)) + "')");
        const int what = Roll(100);
        if (what < 20)
            m_f.Move(Point().x, Point().y, Held());
        else if (what < 30)
            Press(false);
        else if (what < 40)
            Release(false);
        else if (what < 45)
            m_f.Click(Point().x, Point().y, true);
        else if (what < 50)
            ChooseSlot();
        else if (what < 58)
            Drag();
        else if (what < 61)
            Wheel();
        else if (what < 67)
            Keys();
        else if (what < 70)
            Escape();
        else if (what < 74)
            m_f.Run("Interface.openWindow('stormsheet', 'storm.sheet" + std::to_string(Roll(3)) + "')");
        else if (what < 78)
            PlayerMessage();
        else if (what < 86)
            Replay();
        else if (what < 88)
            HostMessageToPlayer();
        else if (what < 90)
            MakeRecords();
        else if (what < 92)
            Timers();
        else
            m_f.Frame();
        if (CDataBaseNode* node = CampaignRoot().FindNode("storm.dice", false))
            stepsWithScripts += node->GetValueAs<CNumberValue>()->Get() != float(dice);
        messagesSent = int(m_sender.messages.size());
        CheckNothingStuck();
        if (++m_steps % kStepsPerFrame == 0)
        {
            m_f.Frame();
            CheckNoClosedWindowStays();
        }
    }

    int windowsSeen = 0;
    int stepsWithScripts = 0;
    int messagesSent = 0;

private:
    int Roll(int n) { return int(m_random() % unsigned(n)); }

    void SetDice(int value)
    {
        if (CDataBaseNode* dice = CampaignRoot().FindOrCreateNode("storm.dice", false, 1))
            dice->GetValueAs<CNumberValue>()->Set(float(value));
    }

    // The records the sheets show: the host's three and the player's own, made again when gone.
    void MakeRecords()
    {
        for (const char* path : {"storm.sheet0", "storm.sheet1", "storm.sheet2", "alices"})
        {
            CDataBaseNode* record = CampaignRoot().FindOrCreateNode(path, false, 0);
            if (!record)
                continue;
            if (std::string(path) == "alices")
                record->SetOwner(m_alice, true);
            if (CDataBaseNode* name = record->FindOrCreateNode("name", true, 2))
                if (auto* text = name->GetValueAs<CStringValue>(); text && text->Text().empty())
                    text->SetText("A storm");
            record->FindOrCreateNode("score", true, 1);
            record->FindOrCreateNode("notes", true, 4);
            if (CDataBaseNode* items = record->FindOrCreateNode("items", true, 0))
                if (items->GetChildCount() < 3)
                    items->CreateChild(items->MakeUniqueChildName(), 0);
        }
    }

    // Mostly a point inside an open window (often near its top-left, where the controls are).
    POINT Point()
    {
        const std::vector<CWindowInstance*>& windows = WindowStack().Windows();
        if (!windows.empty() && Roll(10) < 8)
        {
            windowsSeen = std::max(windowsSeen, int(windows.size()));
            const RECT r = windows[size_t(Roll(int(windows.size())))]->rect;
            const int w = std::max(1, int(r.right - r.left)), h = std::max(1, int(r.bottom - r.top));
            const bool controls = Roll(2) == 0;
            return POINT{r.left + Roll(controls ? std::min(w, 300) : w),
                         r.top + Roll(controls ? std::min(h, 200) : h)};
        }
        return POINT{Roll(CLifetimeFixture::kWidth), Roll(CLifetimeFixture::kHeight)};
    }
    static uint32_t Held() { return qv::InputState().IsDown(qv::kVkLButton) ? uint32_t(qv::kMkLButton) : 0u; }
    void Press(bool right)
    {
        const POINT at = Point();
        m_f.Move(at.x, at.y, Held());
        m_f.Press(at.x, at.y, right);
    }
    void Release(bool right)
    {
        const POINT at = Point();
        m_f.Release(at.x, at.y, right);
    }
    // A left click on a slot of the open menu (or anywhere when none is open).
    void ChooseSlot()
    {
        CRadialMenu* menu = MouseTargets().Menu();
        if (!menu)
        {
            const POINT at = Point();
            m_f.Click(at.x, at.y);
            return;
        }
        const CRadialMenu& shown = menu->ShownLevel();
        const POINT origin = MouseTargets().MenuOrigin(),
                    offset = shown.SlotOffset(Roll(CRadialMenu::kSlots));
        m_f.Click(origin.x + shown.LevelOffset().x + offset.x, origin.y + shown.LevelOffset().y + offset.y);
    }
    void Drag()
    {
        const POINT from = Point(), to = Point();
        m_f.Drag(from.x, from.y, to.x, to.y);
    }
    void Wheel()
    {
        const POINT at = Point();
        const int delta = (Roll(5) - 2) * 120;
        RouteInputMessage(
            [&]
            {
                InputRouting().OnMouseMessage(qv::kWmMouseWheel, uintptr_t(uint16_t(int16_t(delta))) << 16,
                                              qv::PackPoint(at.x, at.y));
            });
    }
    void Keys()
    {
        static const uint32_t kKeys[] = {qv::kVkEnd,  qv::kVkHome,   qv::kVkLeft, qv::kVkRight, qv::kVkUp,
                                         qv::kVkDown, qv::kVkDelete, qv::kVkBack, qv::kVkReturn};
        if (Roll(2) == 0)
            m_f.Key(kKeys[Roll(int(std::size(kKeys)))]);
        else
            m_f.Type(std::string(1 + size_t(Roll(6)), char('a' + Roll(26))) + (Roll(4) == 0 ? "\t" : ""));
    }
    void Escape()
    {
        if (InputRouting().DragInProgress())
            RouteInputMessage([] { InputRouting().CancelDrag(); });
        m_f.Type("\x1b");
    }
    void Timers()
    {
        RouteInputMessage([] { InputRouting().OnRadialMenuTimer(); });
        RouteInputMessage([] { InputRouting().OnTooltipTimer(); });
    }

    // What the player alice sends the host about her own record.
    void PlayerMessage()
    {
        static const char* const kPaths[] = {"alices", "alices.name", "alices.notes", "alices.items"};
        const std::string path = kPaths[Roll(int(std::size(kPaths)))];
        const int kind = Roll(3);
        CNetMessage message(kind == 0 ? "DATDQ" : kind == 1 ? "WINCQ" : "WINBQ");
        if (kind != 0)
            message.WriteStdString(Roll(4) == 0 ? "stormgone" : "stormsheet");
        message.WriteStdString(path);
        message.WriteInt(300 + Roll(200));
        message.WriteInt(200 + Roll(200));
        As(false, [&] { Receive(message, m_alice); });
    }
    // What the host sends a player, made here: a sheet shared or closed for all, a node deleted.
    void HostMessageToPlayer()
    {
        const std::string path = "storm.sheet" + std::to_string(Roll(3)) + (Roll(2) == 0 ? ".name" : "");
        CNetMessage message(Roll(3) == 0 ? "DATDR" : Roll(2) == 0 ? "WINDQ" : "WINCR");
        if (!message.HasCode("DATDR"))
            message.WriteStdString(Roll(4) == 0 ? "stormgone" : "stormsheet");
        message.WriteStdString(path);
        message.WriteInt(300 + Roll(200));
        message.WriteInt(200 + Roll(200));
        As(true, [&] { Receive(message, nullptr); });
    }
    // A message the host (or, while acting as one, the player) sent earlier, received again by
    // the other side: shared sheets, closed sheets, node values and deletions as they went out.
    void Replay()
    {
        std::vector<CNetMessage>& sent = m_sender.messages;
        if (sent.size() > kKeptMessages)
            sent.erase(sent.begin(), sent.end() - kKeptMessages);
        if (sent.empty())
            return;
        CNetMessage message = sent[size_t(Roll(int(sent.size())))];
        static const char* const kToHost[] = {"WINBQ", "WINCQ", "WINVQ", "DATDQ"};
        bool toHost = false;
        for (const char* code : kToHost)
            toHost = toHost || message.HasCode(code);
        if (toHost)
            As(false, [&] { Receive(message, m_alice); });
        else
            As(true, [&] { Receive(message, nullptr); });
    }
    // The dispatch of the window and node messages, by code, from a player (or the host).
    static void Receive(CNetMessage& message, CNetUser* from)
    {
        const std::string code = message.CodeString();
        if (code == "WINCR")
            ReceiveWindowCreate(message);
        else if (code == "WINBQ")
            ReceiveWindowShareRequest(message, from);
        else if (code == "WINDQ")
            ReceiveWindowClose(message);
        else if (code == "WINSQ")
            ReceiveWindowSize(message);
        else if (code == "WINCQ")
            ReceiveNewWindowRequest(message, from);
        else if (code == "WINVQ")
            ReceiveViewerChange(message, from);
        else if (code == "DATAR")
            CNodeSharingReceiver::ReceiveNode(message, from);
        else if (code == "DATDQ")
            CNodeSharingReceiver::ReceiveDeleteRequest(message, from);
        else if (code == "DATDR")
            CNodeSharingReceiver::ReceiveDelete(message);
    }
    // Runs what the player's (or the host's) program does with a message, then goes back to
    // the side this storm is on.
    template <class Body> void As(bool player, Body body)
    {
        Become(player);
        RouteInputMessage(body);
        Become(m_player);
    }
    void Become(bool player)
    {
        ProgramMode = player ? ModeClient : ModeHost;
        m_sender.host = !player;
    }

    void CheckNothingStuck()
    {
        const bool held = qv::InputState().IsDown(qv::kVkLButton) || qv::InputState().IsDown(qv::kVkRButton);
        if (held || MouseTargets().Menu())
            return;
        EXPECT_EQ(MouseCursor().GetDragData(), nullptr) << "step " << m_steps;
        EXPECT_FALSE(InputRouting().DragInProgress()) << "step " << m_steps;
        EXPECT_EQ(MouseTargets().Capture(), nullptr) << "step " << m_steps;
    }
    void CheckNoClosedWindowStays()
    {
        for (CWindowInstance* window : WindowStack().Windows())
            EXPECT_FALSE(window->IsClosing()) << "step " << m_steps;
    }

    CLifetimeFixture& m_f;
    std::mt19937 m_random;
    bool m_player;
    dbtest::CRecordingSender m_sender;
    CNetUser* m_alice = dbtest::ConnectedUser("alice");
    int m_steps = 0;
};
} // namespace

TEST(ClosingStorm, RandomInputThroughTheRoutingLeavesNothingDanglingOrStuck)
{
    for (unsigned seed : {1u, 2u, 3u, 4u})
    {
        SCOPED_TRACE("seed " + std::to_string(seed));
        CLifetimeFixture f;
        TheAssetManager().Fonts().PutObject("plain", FixedFont(6, 10));
        f.AddClassesFromFile(SourceDir() + "data/fixtures/rulesets/ClosingStorm/base.xml");
        ASSERT_NE(TheAssetManager().WindowClasses().FindObject<CWindowClass>("stormsheet"), nullptr);
        {
            CStorm storm(f, seed);
            for (int step = 0; step < kStepsPerSeed && !::testing::Test::HasFailure(); ++step)
                storm.Step();
            f.ResetInput();
            f.Frame();
            // The storm reached the windows: sheets were open, their scripts ran, messages went.
            EXPECT_GT(storm.windowsSeen, 1);
            EXPECT_GT(storm.stepsWithScripts, kStepsPerSeed / 10);
            EXPECT_GT(storm.messagesSent, 10);
            // Closing everything ends, whatever the windows' onClose opens.
            WindowStack().CloseAll();
            EXPECT_TRUE(WindowStack().Windows().empty());
        }
        ProgramMode = ModeHost;
    }
}
