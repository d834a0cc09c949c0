// The 3D dice scene as the rest of the program sees it: stepped on every idle pass with the
// fixed physics step, fed the pointer, throws shared with the other users, and the list of dice
// with their world matrices for drawing.
#pragma once

#include "chat/DiceSet.h"
#include "platform/gfx/GfxTypes.h"

#include <cstdint>
#include <glm/mat4x4.hpp>
#include <memory>
#include <vector>

namespace qv
{
class IClock;
class CRandom;
} // namespace qv

// What the renderer needs of one die.
struct SceneDieView
{
    int type;
    glm::mat4 world; // row-vector convention (see RowMatrix.h)
    uint32_t colour;
    uint32_t colourFlags;
};

class CScene
{
public:
    // Pointer actions.
    enum Action : int
    {
        ActionPress = 0, // press, or a move while dice are held
        ActionRelease = 1,
        ActionReleaseWithResults = 2,
        ActionCancel = 4,
    };
    static constexpr uint32_t kDefaultDiceColour = 0xFF70002A;
    static constexpr uint32_t kHostOnlyBodyFlag = 0x10000000;
    // Longer pauses (a dragged window, a debugger) do not fast-forward the dice.
    static constexpr float kMaxFrameTime = 0.25f;

    CScene(const qv::IClock& clock, qv::CRandom& random);

    // The tray dice, left to settle and then put at their die shapes' positions.
    void Initialize(bool isHost);
    void Shutdown();

    void SetViewport(int width, int height);
    CDiceSet& Dice() { return m_dice; }
    const CDiceSet& Dice() const { return m_dice; }

    // Returns 1 when a press took a die, else 0. A release with results hands the drag data on
    // with the throw.
    int HandleMouse(int x, int y, int action, bool altDown, std::unique_ptr<CDragDropToken> data = nullptr);
    // Puts a die of a registered shape into the hand under the pixel; false when refused.
    bool AddDie(int x, int y, const std::string& name);
    // Advances the dice by whole physics steps for the time since the last call.
    void Step();
    int SpawnThrownDice(const uint8_t* payload, int length) { return m_dice.SpawnThrownDice(payload, length); }
    // The tray die whose centre is within 20 pixels of the point (none while it rolls): whether
    // the point belongs to the dice tray.
    CDieBody* FindTrayDieAt(int x, int y) const { return m_dice.FindTrayDieAt(x, y); }
    glm::vec2 ProjectDie(const CDieBody& die) const { return m_dice.ProjectDie(die); }
    // Puts the tray dice back at their die shapes' positions (only those at rest when asked).
    void PlaceTrayDice(bool onlyResting) { m_dice.PlaceTrayDice(onlyResting); }
    void FollowTrayDice(bool follow) { m_dice.FollowTrayDice(follow); }
    void SetDiceColours(float r, float g, float b, float a, float nr, float ng, float nb, float na);
    // The setting "DiceColor": the body 0x00BBGGRR in the low 24 bits, the numbers' level N
    // (0xFF for white numbers) in the high byte.
    static constexpr uint32_t kDefaultDiceColorSetting = 0xFF2A0070;
    void ApplyDiceColorSetting(uint32_t value);
    uint32_t GetDiceColour() const { return m_colour; }
    uint32_t GetColourFlags() const { return m_colourFlags; }
    bool IsGrabbing() const { return m_grabbing; }

    std::vector<SceneDieView> ListDice() const;
    // The screen rectangles to redraw around the dice that move: every die but the tray dice at
    // rest.
    std::vector<qv::gfx::Rect> MovingDiceRects() const;

private:
    const qv::IClock& m_clock;
    CDiceSet m_dice;
    uint32_t m_colour = kDefaultDiceColour;
    uint32_t m_colourFlags = 1;
    float m_accumulator = 0.0f;
    float m_frameTime = 0.0f;
    uint64_t m_lastMs = 0;
    bool m_started = false;
    int m_pointerX = 0, m_pointerY = 0;
    int m_pressX = 0, m_pressY = 0;
    bool m_grabbing = false;
};

// The program's scene while it runs (nullptr before start-up and after shutdown).
CScene* TheScene();
void SetTheScene(CScene* scene);
