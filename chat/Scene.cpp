// The scene's time, pointer and colours around the dice set.
#include "chat/Scene.h"

#include "chat/DiceRenderer.h"
#include "chat/DieBody.h"
#include "chat/DieType.h"
#include "platform/Clock.h"

#include <algorithm>

namespace
{
// The number of physics steps run at startup so the tray dice come to rest before they are placed.
constexpr int kSettleSteps = 100;
constexpr int kMaxPointerCoordinate = 32768;

// Set through SetTheScene; the scene is not owned here.
CScene* g_scene = nullptr;

uint8_t ColourByte(float f)
{
    if (f >= 1.0f)
        return 255;
    // The negated test also sends NaN to 0. Values in range round to nearest: 0.5 gives 128.
    if (!(f > 0.0f))
        return 0;
    return static_cast<uint8_t>(static_cast<int>(f * 255.0f + 0.5f));
}

uint32_t PackColour(float r, float g, float b, float a)
{
    // Alpha goes in the top byte, then red, green and blue, so opaque red (1,0,0,1) packs to
    // 0xFFFF0000.
    return static_cast<uint32_t>(ColourByte(a)) << 24 | static_cast<uint32_t>(ColourByte(r)) << 16 |
           static_cast<uint32_t>(ColourByte(g)) << 8 | ColourByte(b);
}
} // namespace

CScene::CScene(const qv::IClock& clock, qv::CRandom& random) : m_clock(clock), m_dice(random) {}

void CScene::Initialize(bool isHost)
{
    m_colour = kDefaultDiceColour;
    // Bit 1 starts set, and the host also gets kHostOnlyBodyFlag.
    m_colourFlags = isHost ? (kHostOnlyBodyFlag | 1u) : 1u;
    // The order matters: clear, create the tray dice, let them settle, then place them.
    m_dice.Clear();
    m_dice.CreateTrayDice(m_colour, m_colourFlags);
    for (int i = 0; i < kSettleSteps; ++i)
        m_dice.Step(CDieBody::kStepTime);
    m_dice.PlaceTrayDice(false);
}

void CScene::Shutdown()
{
    m_dice.Clear();
    // Clearing the grab flag means a press after a restart is not ignored.
    m_grabbing = false;
}

void CScene::SetViewport(int width, int height)
{
    SceneView view = m_dice.GetView();
    // Clamped to at least 1 so the view never has a zero extent.
    view.width = std::max(1, width);
    view.height = std::max(1, height);
    m_dice.SetView(view);
}

int CScene::HandleMouse(int x, int y, int action, bool altDown, std::unique_ptr<CDragDropToken> data)
{
    // Coordinates outside 0..kMaxPointerCoordinate are treated as 0, then capped to the view size.
    if (x < 0 || x > kMaxPointerCoordinate)
        x = 0;
    if (y < 0 || y > kMaxPointerCoordinate)
        y = 0;
    x = std::min(x, m_dice.GetView().width);
    y = std::min(y, m_dice.GetView().height);
    m_pointerX = x;
    m_pointerY = y;
    switch (action)
    {
    case ActionPress:
    {
        // A second press during a grab is ignored. The result is 1 only when the press took hold
        // of dice.
        if (m_grabbing)
            return 0;
        m_pressX = x;
        m_pressY = y;
        const bool took = m_dice.MoveSelection(x, y, m_frameTime);
        m_grabbing = took;
        return took ? 1 : 0;
    }
    case ActionRelease:
    case ActionReleaseWithResults:
    {
        m_grabbing = false;
        const CDieBody* grabbed = m_dice.GetGrabbedDie();
        // Alt with a single grabbed d20 spins it; every other release rolls.
        const int mode = altDown && m_dice.GetSelectedCount() == 1 && grabbed && grabbed->GetType() == DieTypeD20
                             ? CDieBody::LaunchSpin
                             : CDieBody::LaunchRoll;
        m_dice.ThrowDice(x, y, mode, action == ActionReleaseWithResults, std::move(data));
        return 0;
    }
    case ActionCancel:
        m_grabbing = false;
        // A cancel returns the selection to where the press began.
        m_dice.CancelSelection(m_pressX, m_pressY);
        return 0;
    default:
        return 0;
    }
}

bool CScene::AddDie(int x, int y, const std::string& name)
{
    // The hand point is set first so that the added die appears at x, y.
    m_dice.SetHandPoint(x, y);
    return m_dice.AddSelectedDie(name, m_colour, m_colourFlags);
}

void CScene::Step()
{
    const uint64_t now = m_clock.NowMs();
    if (!m_started)
    {
        m_started = true;
        m_lastMs = now;
    }
    // The first call, or a clock that went backwards, gives zero elapsed time. Longer gaps are
    // capped at kMaxFrameTime.
    const uint64_t elapsed = now >= m_lastMs ? now - m_lastMs : 0;
    m_lastMs = now;
    m_frameTime = std::min(static_cast<float>(elapsed) / 1000.0f, kMaxFrameTime);
    m_accumulator += m_frameTime;
    // Physics runs in fixed kStepTime steps. Because the test is strict, a leftover of exactly one
    // step waits for the next frame. While grabbing, the selection follows the pointer before each
    // step.
    while (m_accumulator > CDieBody::kStepTime)
    {
        if (m_grabbing)
            m_dice.MoveSelection(m_pointerX, m_pointerY, m_frameTime);
        m_dice.Step(CDieBody::kStepTime);
        m_accumulator -= CDieBody::kStepTime;
    }
}

void CScene::SetDiceColours(float r, float g, float b, float a, float nr, float ng, float nb, float na)
{
    m_colour = PackColour(r, g, b, a);
    // Bit 1 is set only when the numbers' colour packs to opaque white.
    if (PackColour(nr, ng, nb, na) == 0xFFFFFFFFu)
        m_colourFlags |= 1u;
    else
        m_colourFlags &= ~1u;
    const auto& dice = m_dice.Dice();
    // Only the first kTrayDice dice are recoloured; dice already added keep their colours.
    for (size_t i = 0; i < dice.size() && i < static_cast<size_t>(CDiceSet::kTrayDice); ++i)
        dice[i].body->SetColours(m_colour, m_colourFlags);
}

void CScene::ApplyDiceColorSetting(uint32_t value)
{
    // Red is the low byte, then green and blue; the top byte is a grey level for the numbers, used
    // for all four of their channels. Only a top byte of 0xFF sets bit 1.
    const auto level = [value](int shift) { return static_cast<float>((value >> shift) & 0xFFu) / 255.0f; };
    const float numbers = level(24);
    SetDiceColours(level(0), level(8), level(16), 1.0f, numbers, numbers, numbers, numbers);
}

std::vector<SceneDieView> CScene::ListDice() const
{
    std::vector<SceneDieView> list;
    list.reserve(m_dice.Dice().size());
    for (const CDiceSet::Die& die : m_dice.Dice())
        list.push_back({die.body->GetType(), die.body->GetWorldMatrix(), die.body->GetColour(),
                        die.body->GetColourFlags()});
    return list;
}

std::vector<qv::gfx::Rect> CScene::MovingDiceRects() const
{
    std::vector<qv::gfx::Rect> rects;
    const auto& dice = m_dice.Dice();
    for (size_t i = 0; i < dice.size(); ++i)
    {
        const CDieBody& die = *dice[i].body;
        // Resting tray dice are skipped; every other die, even one at rest, yields a dirty rect.
        if (i < static_cast<size_t>(CDiceSet::kTrayDice) && die.IsResting())
            continue;
        rects.push_back(CDiceRenderer::DirtyRect(m_dice.ProjectDie(die)));
    }
    return rects;
}

CScene* TheScene()
{
    return g_scene;
}

void SetTheScene(CScene* scene)
{
    g_scene = scene;
}
