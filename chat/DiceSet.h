// Every die body of the scene: the six tray dice, the dice in the hand, the dice rolling after a
// throw (one's own or another user's), and the throws whose results are still being gathered.
#pragma once

#include "chat/DieBody.h"
#include "chat/DieOwner.h"
#include "chat/SceneView.h"
#include "desktop/DragDropToken.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CAssetMap;
class CDieShape;
class IDiceResultSink;
class IDiceThrowSender;
struct DiceResult;

namespace qv
{
class CRandom;
}

class CDiceSet : public IDieOwner
{
public:
    static constexpr int kTrayDice = 6;
    // Dice one hand holds, and so records one throw message may carry.
    static constexpr int kMaxHeldDice = 30;
    // Dice alive at once: received throws beyond it are not spawned.
    static constexpr int kMaxLiveDice = 200;
    static constexpr float kHandZ = -5.0f;

    struct Die
    {
        std::unique_ptr<CDieBody> body;
        // The die's name as taken into the hand ("d6" or a custom die's); looked up in the
        // registry when needed, so that a reload never leaves a die pointing at a freed shape.
        std::string name;
        // The owner of a received die that rolls in its thrower's throw area; else the set.
        std::shared_ptr<IDieOwner> owner;
    };

    explicit CDiceSet(qv::CRandom& random);
    ~CDiceSet() override;

    // The registry's die shapes the dice are looked up in by name (the program's by default).
    void SetShapes(const CAssetMap& shapes) { m_shapes = &shapes; }
    const CAssetMap& Shapes() const { return *m_shapes; }
    void SetResultSink(IDiceResultSink* sink) { m_sink = sink; }
    void SetThrowSender(IDiceThrowSender* sender) { m_sender = sender; }
    void SetView(const SceneView& view) { m_view = view; }
    const SceneView& GetView() const { return m_view; }
    // The area thrown dice stay in, from the chat window's rectangle; taken the first time only.
    void SetThrowScreenRect(int left, int top, int right, int bottom);

    DieArea GetThrowArea() const override;
    DieArea GetViewArea() const override { return m_view.Area(); }
    // Queued: the dice list is never changed while it is walked.
    void DieSettled(CDieBody& die, int value) override;

    CDieBody* CreateDie(int type, const glm::vec3& at, uint32_t colour, uint32_t flags, const std::string& name,
                        std::shared_ptr<IDieOwner> owner = nullptr);
    void CreateTrayDice(uint32_t colour, uint32_t flags);
    void SetSelected(CDieBody& die, bool selected);
    void SetHandPoint(int x, int y);
    // Takes a tray die under the pointer or moves the held dice; true while dice are held.
    bool MoveSelection(int x, int y, float dt);
    // Adds a die of a registered shape to the hand (an empty name repeats the grabbed die's);
    // false, adding nothing, for a name the ruleset does not define or a full hand.
    bool AddSelectedDie(const std::string& name, uint32_t colour, uint32_t flags);
    // Lets the held dice go; with results wanted they roll in the throw area, are sent to the
    // other users and report to the result sink, with the drag data, once the last has settled.
    void ThrowDice(int x, int y, int mode, bool resultsWanted,
                   std::unique_ptr<CDragDropToken> data = nullptr);
    void CancelSelection(int x, int y);
    // One physics step of every die, the settled extra dice sinking away, then the settle reports.
    void Step(float dt);
    // Creates and launches the dice of a received throw, as many as the scene has room for;
    // returns how many sound records the throw holds, spawned or not.
    int SpawnThrownDice(const uint8_t* payload, int length);
    void PlaceTrayDice(bool onlyResting);
    // Every plain die shape takes the screen point of its tray die as the place the tray dice are
    // put back to (follow), or its own configured point again.
    void FollowTrayDice(bool follow);
    void PlaceDieAtScreenPoint(CDieBody& die, float x, float y, float z);
    CDieBody* FindTrayDieAt(int x, int y) const;
    glm::vec2 ProjectDie(const CDieBody& die) const { return m_view.ToScreen(die.GetCentre()); }

    const std::vector<Die>& Dice() const { return m_dice; }
    CDieBody* GetGrabbedDie() const { return m_grabbed; }
    // The name a die was made with; empty for none.
    std::string NameOf(const CDieBody* die) const;
    // The names of the dice in the hand, in list order.
    std::vector<std::string> SelectedNames() const;
    int GetSelectedCount() const { return m_selectedCount; }
    size_t GetOpenThrowCount() const { return m_throws.size(); }
    void Clear();

private:
    struct Sample
    {
        int x, y;
        float age;
    };
    struct ThrowEntry
    {
        int rolling = 0;
        std::vector<std::pair<std::string, int>> results; // shape name, landed value
        std::vector<std::string> dieNames;
        std::unique_ptr<CDragDropToken> data;
    };
    struct Settle
    {
        CDieBody* die;
        int value;
    };

    CDieShape* FindShape(const std::string& name) const;
    CDieBody* PickTrayDie(const glm::vec2& world) const;
    void ArrangeSelectedDice();
    void GiveRandomTurn(CDieBody& die);
    int RandomNumbering(int type);
    void RemoveDie(size_t index);
    void DeliverSettled();
    void SettleOne(CDieBody& die, const std::string& name, int value);

    qv::CRandom& m_random;
    const CAssetMap* m_shapes;
    IDiceResultSink* m_sink = nullptr;
    IDiceThrowSender* m_sender = nullptr;
    std::vector<Die> m_dice;
    SceneView m_view;
    std::map<int, ThrowEntry> m_throws;
    int m_nextThrowId = 1;
    CDieBody* m_grabbed = nullptr;
    int m_selectedCount = 0;
    DieArea m_throwArea{};
    bool m_throwAreaTaken = false;
    glm::vec3 m_hand{0.0f, 0.0f, kHandZ};
    int m_lastX = 0, m_lastY = 0;
    std::deque<Sample> m_samples;
    std::vector<Settle> m_settles;
};
