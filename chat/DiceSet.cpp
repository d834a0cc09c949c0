// The dice set: the hand, throws, received throws, sinking dice and the gathering of results.
#include "chat/DiceSet.h"

#include "chat/DiceResultSink.h"
#include "chat/DiceThrowSender.h"
#include "chat/DieShape.h"
#include "chat/DieSymmetry.h"
#include "chat/DieThrowRecord.h"
#include "chat/DieType.h"
#include "chat/UniformRotation.h"
#include "platform/Random.h"
#include "ruleset/AssetManager.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kSampleLifetime = 0.1f;  // seconds of pointer motion a throw takes its speed from
// Below this age the motion is too short to measure, and the throw gets no speed.
constexpr float kShortestSample = 0.05f; // a younger oldest sample throws without speed
constexpr float kPixelsToSpeed = 0.0005f;
constexpr float kSinkPerStep = 0.004f;
constexpr float kSunkDepth = 2.0f;
constexpr float kTwoPi = 6.2831854820251465f;

// A die received from another user that rolls in its thrower's throw area.
class CThrowAreaOwner : public IDieOwner
{
public:
    // Received dice roll in the sender's area but report settles to the set, so they pass through
    // the same settle queue.
    CThrowAreaOwner(CDiceSet& set, const DieArea& area) : m_set(set), m_area(area) {}
    DieArea GetThrowArea() const override { return m_area; }
    DieArea GetViewArea() const override { return m_set.GetViewArea(); }
    void DieSettled(CDieBody& die, int value) override { m_set.DieSettled(die, value); }

private:
    CDiceSet& m_set;
    DieArea m_area;
};
} // namespace

CDiceSet::CDiceSet(qv::CRandom& random) : m_random(random), m_shapes(&TheAssetManager().DieShapes()) {}

CDieShape* CDiceSet::FindShape(const std::string& name) const
{
    return FindDieShape(*m_shapes, name);
}

CDiceSet::~CDiceSet() = default;

void CDiceSet::SetThrowScreenRect(int left, int top, int right, int bottom)
{
    // The first valid rectangle sticks; later calls and empty or inverted rectangles are ignored.
    if (m_throwAreaTaken || right <= left || bottom <= top)
        return;
    m_throwArea = m_view.AreaOf(left, top, right, bottom);
    m_throwAreaTaken = true;
}

DieArea CDiceSet::GetThrowArea() const
{
    // Until the chat window has given its rectangle, thrown dice roll anywhere in view.
    return m_throwAreaTaken ? m_throwArea : GetViewArea();
}

void CDiceSet::DieSettled(CDieBody& die, int value)
{
    m_settles.push_back({&die, value});
}

CDieBody* CDiceSet::CreateDie(int type, const glm::vec3& at, uint32_t colour, uint32_t flags,
                              const std::string& name, std::shared_ptr<IDieOwner> owner)
{
    // Without an owner the set owns the body; a given owner is kept in the entry, so it lives as
    // long as any die holding it.
    IDieOwner& bodyOwner = owner ? *owner : static_cast<IDieOwner&>(*this);
    auto body = std::make_unique<CDieBody>(bodyOwner);
    body->Setup(type, colour, flags);
    CDieBody* die = body.get();
    // An empty name falls back to the type's name, so every entry has a name.
    m_dice.push_back({std::move(body), name.empty() ? GetDieTypeName(type) : name, std::move(owner)});
    die->MoveTo(at.x, at.y, at.z);
    return die;
}

void CDiceSet::CreateTrayDice(uint32_t colour, uint32_t flags)
{
    // Made into an empty set, die i is the tray die of type i, and the loops that look only at the
    // first kTrayDice entries rely on this.
    for (int i = 0; i < kTrayDice; ++i)
        CreateDie(i, glm::vec3(0.0f, 2.0f * i, -1.0f), colour, flags, "");
}

void CDiceSet::SetSelected(CDieBody& die, bool selected)
{
    // The count moves only on a real change, so repeated calls do not count a die twice; every
    // call clears settled.
    if (die.IsSelected() != selected)
        m_selectedCount += selected ? 1 : -1;
    die.SetSelected(selected);
    die.SetSettled(false);
}

void CDiceSet::SetHandPoint(int x, int y)
{
    m_lastX = x;
    m_lastY = y;
    const glm::vec2 world = m_view.ToWorld(static_cast<float>(x), static_cast<float>(y));
    m_hand = glm::vec3(world, kHandZ);
}

CDieBody* CDiceSet::PickTrayDie(const glm::vec2& world) const
{
    CDieBody* best = nullptr;
    // The limit is a squared distance: only dice whose centre is within one world unit are picked,
    // and dice of a throw are skipped.
    float bestDistance = 1.0f;
    for (size_t i = 0; i < m_dice.size() && i < static_cast<size_t>(kTrayDice); ++i)
    {
        CDieBody& die = *m_dice[i].body;
        if (die.GetThrowId() != 0)
            continue;
        const glm::vec2 d = world - glm::vec2(die.GetCentre());
        const float distance = glm::dot(d, d);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = &die;
        }
    }
    return best;
}

void CDiceSet::GiveRandomTurn(CDieBody& die)
{
    // Drawn over all orientations alike: angles drawn per axis favour some faces.
    die.SetRotationMatrix(UniformRotation(m_random));
    // The particles and orientation are rebuilt from the new rotation.
    die.RebuildParticles();
    die.UpdateOrientation();
}

bool CDiceSet::MoveSelection(int x, int y, float dt)
{
    m_lastX = x;
    m_lastY = y;
    const glm::vec2 world = m_view.ToWorld(static_cast<float>(x), static_cast<float>(y));
    if (!m_grabbed)
    {
        // The first move grabs the nearest tray die; if none is near, nothing moves and no sample
        // is kept.
        m_grabbed = PickTrayDie(world);
        if (!m_grabbed)
            return false;
        SetSelected(*m_grabbed, true);
        GiveRandomTurn(*m_grabbed);
    }
    for (Sample& sample : m_samples)
        sample.age += dt;
    // Samples older than kSampleLifetime are dropped, so the oldest left marks the start of the
    // last 0.1 s of motion.
    while (!m_samples.empty() && m_samples.front().age > kSampleLifetime)
        m_samples.pop_front();
    m_samples.push_back({x, y, dt});
    m_hand = glm::vec3(world, kHandZ);
    ArrangeSelectedDice();
    return true;
}

void CDiceSet::ArrangeSelectedDice()
{
    if (m_selectedCount == 1)
    {
        if (m_grabbed)
            m_grabbed->MoveTo(m_hand.x, m_hand.y, m_hand.z);
        return;
    }
    float radius = 2.0f;
    int room = 6;
    int left = m_selectedCount;
    int inRing = 0;
    // Rings hold 6, 12, 18 dice at radius 2, 4, 6; 8 dice give six at 60-degree steps on radius 2,
    // then two at 0 and 180 degrees on radius 4.
    int divisor = std::min(room, left);
    for (Die& entry : m_dice)
    {
        CDieBody& die = *entry.body;
        if (!die.IsSelected())
            continue;
        if (inRing == divisor)
        {
            left -= inRing;
            inRing = 0;
            radius += 2.0f;
            room += 6;
            divisor = std::min(room, left);
        }
        const float angle = kTwoPi / static_cast<float>(divisor) * static_cast<float>(inRing);
        die.MoveTo(m_hand.x + std::cos(angle) * radius, m_hand.y + std::sin(angle) * radius, m_hand.z);
        ++inRing;
    }
}

bool CDiceSet::AddSelectedDie(const std::string& name, uint32_t colour, uint32_t flags)
{
    // Both the hand size and the total number of live dice are capped.
    if (m_selectedCount >= kMaxHeldDice || m_dice.size() >= static_cast<size_t>(kMaxLiveDice))
        return false;
    if (name.empty())
    {
        // No name repeats the die the hand took first.
        const std::string held = NameOf(m_grabbed);
        // The stored name is never empty, so the recursion goes one level at most.
        return !held.empty() && AddSelectedDie(held, colour, flags);
    }
    const CDieShape* shape = FindShape(name);
    if (!shape)
        return false;
    // Made at the origin and moved into its ring by the arrangement below.
    CDieBody* die = CreateDie(shape->GetRollType(), glm::vec3(0.0f), colour, flags, name);
    if (!m_grabbed)
        m_grabbed = die;
    SetSelected(*die, true);
    GiveRandomTurn(*die);
    ArrangeSelectedDice();
    return true;
}

int CDiceSet::RandomNumbering(int type)
{
    const int count = std::max<int>(1, static_cast<int>(GetDieSymmetries(type).size()));
    const int range = qv::CRandom::kRandMax + 1;
    // Draws at or above the largest multiple of count are redrawn, so each remainder is equally
    // likely: with a range of 10 and count 4, 8 and 9 are redrawn.
    const int limit = range - range % count;
    int value;
    do
        value = m_random.Next();
    while (value >= limit);
    return value % count;
}

void CDiceSet::ThrowDice(int x, int y, int mode, bool resultsWanted, std::unique_ptr<CDragDropToken> data)
{
    if (!m_grabbed)
        return;
    float vx = 0.0f, vy = 0.0f;
    if (m_samples.size() == 1)
    {
        // A throw after a single sample gets a random push: vx in -300..299 and vy in 150..449
        // pixels per second.
        vx = static_cast<float>(m_random.Next() % 600 - 300);
        vy = static_cast<float>(m_random.Next() % 300 + 150);
    }
    else if (!m_samples.empty() && m_samples.front().age >= kShortestSample)
    {
        const Sample& oldest = m_samples.front();
        // Pixels per second since the oldest sample, y flipped because screen y grows down; 60
        // pixels right over 0.08 s gives 750, or 0.375 once scaled.
        vx = static_cast<float>(x - oldest.x) / oldest.age;
        vy = static_cast<float>(oldest.y - y) / oldest.age;
    }
    m_samples.clear();

    int throwId = 0;
    if (resultsWanted)
    {
        // Zero means no throw, so dice thrown without wanting results keep id 0 and report
        // nothing.
        throwId = m_nextThrowId++;
        ThrowEntry& entry = m_throws[throwId];
        entry.data = std::move(data);
        for (Die& die : m_dice)
            if (die.body->IsSelected())
            {
                die.body->SetThrowId(throwId);
                die.body->SetRolling(true);
                entry.dieNames.push_back(die.name);
                ++entry.rolling;
            }
    }
    const glm::vec3 velocity(vx * kPixelsToSpeed, vy * kPixelsToSpeed, 0.0f);
    std::vector<uint8_t> payload;
    for (Die& entry : m_dice)
    {
        CDieBody& die = *entry.body;
        if (!die.IsSelected())
            continue;
        // The die is clamped and cleared before its record is made, and it launches from that same
        // record, so the dice rebuilt from the sent payload start as this one does.
        die.ClampCentre();
        die.RebuildParticles();
        die.ClearVelocities();
        const DieThrowRecord record = MakeDieThrowRecord(die, velocity, mode, RandomNumbering(die.GetType()));
        LaunchFromRecord(die, record);
        SetSelected(die, false);
        if (resultsWanted)
            AppendDieThrowRecord(payload, record);
    }
    if (resultsWanted)
    {
        // The throw area follows all the records, so receivers roll the dice in the thrower's
        // area.
        AppendDieThrowArea(payload, GetThrowArea());
        if (m_sender)
            m_sender->SendThrow(payload);
    }
    m_grabbed = nullptr;
}

void CDiceSet::CancelSelection(int x, int y)
{
    if (!m_grabbed)
        return;
    m_samples.clear();
    // Only tray dice go back, rolled in place under the pointer with no speed.
    for (size_t i = 0; i < m_dice.size() && i < static_cast<size_t>(kTrayDice); ++i)
    {
        CDieBody& die = *m_dice[i].body;
        if (!die.IsSelected())
            continue;
        die.ClampCentre();
        die.RebuildParticles();
        die.ClearVelocities();
        die.Launch(0.0f, 0.0f, 0.0f, CDieBody::LaunchRoll, RandomNumbering(die.GetType()));
        SetSelected(die, false);
        PlaceDieAtScreenPoint(die, static_cast<float>(x), static_cast<float>(y), -1.0f);
    }
    for (size_t i = kTrayDice; i < m_dice.size();)
    {
        if (m_dice[i].body->IsSelected())
        {
            // It is unselected first, so the count drops once and removal finds it unselected.
            SetSelected(*m_dice[i].body, false);
            RemoveDie(i);
        }
        else
            ++i;
    }
    m_grabbed = nullptr;
}

void CDiceSet::RemoveDie(size_t index)
{
    CDieBody* body = m_dice[index].body.get();
    // The hand, the selection count and the settle queue forget the body before it is freed, so
    // none points at an erased die.
    if (m_grabbed == body)
        m_grabbed = nullptr;
    if (body->IsSelected())
        --m_selectedCount;
    m_settles.erase(std::remove_if(m_settles.begin(), m_settles.end(),
                                   [body](const Settle& settle) { return settle.die == body; }),
                    m_settles.end());
    body->FreeArrays();
    // Later entries shift down one, so callers walking by index do not advance after a removal.
    m_dice.erase(m_dice.begin() + static_cast<long>(index));
}

void CDiceSet::Step(float dt)
{
    for (Die& die : m_dice)
        die.body->Step(dt);
    // Tray dice never sink; other dice sink once settled, and from z = -1 a die passes the depth
    // after about 750 steps.
    for (size_t i = kTrayDice; i < m_dice.size();)
    {
        CDieBody& die = *m_dice[i].body;
        if (die.IsSettled())
        {
            glm::vec3 centre = die.GetCentre();
            centre.z += kSinkPerStep;
            die.SetCentre(centre);
            die.UpdateWorldMatrix();
            if (centre.z > kSunkDepth)
            {
                RemoveDie(i);
                // The erase moved the next die to index i, so the index stays.
                continue;
            }
        }
        ++i;
    }
    // Settles are delivered only after every die has stepped and the sunk ones are gone.
    DeliverSettled();
}

void CDiceSet::DeliverSettled()
{
    // Reports run scripts (onValue, the chat's onDiceLanded) that may add or throw dice: they
    // run only now, after the walk, and from a list of their own.
    std::vector<Settle> settles;
    // Settles that the scripts cause land in the emptied member list and wait for the next step.
    settles.swap(m_settles);
    for (const Settle& settle : settles)
    {
        // A script may have removed the die meanwhile, so it is looked up by pointer first.
        auto it = std::find_if(m_dice.begin(), m_dice.end(),
                               [&](const Die& die) { return die.body.get() == settle.die; });
        if (it != m_dice.end())
            SettleOne(*it->body, it->name, settle.value);
    }
}

void CDiceSet::SettleOne(CDieBody& die, const std::string& name, int value)
{
    const int throwId = die.GetThrowId();
    if (throwId == 0)
        return;
    // Clearing the id stops a later settle of the same die from counting again.
    die.SetThrowId(0);
    auto found = m_throws.find(throwId);
    if (found == m_throws.end())
        return;
    ThrowEntry& entry = found->second;
    --entry.rolling;
    std::string shape;
    if (FindShape(name))
        shape = name;
    else if (FindShape(GetDieTypeName(die.GetType())))
        shape = GetDieTypeName(die.GetType());
    // A die without a known shape still counts down the throw but leaves no result.
    if (!shape.empty())
        entry.results.emplace_back(shape, value);
    if (entry.rolling > 0)
        return;

    // The entry is moved out before it is erased, so its data outlives the map slot.
    ThrowEntry done = std::move(entry);
    m_throws.erase(found);
    std::vector<DiceResult> results;
    std::vector<bool> taken(done.results.size(), false);
    // Each name takes the first unused result of that shape: names d6, d6, d8 with results d8 3
    // and d6 5 give d6 5, d6 -1, d8 3.
    for (const std::string& dieName : done.dieNames)
    {
        int result = -1;
        for (size_t i = 0; i < done.results.size(); ++i)
            if (!taken[i] && done.results[i].first == dieName)
            {
                taken[i] = true;
                result = done.results[i].second;
                if (CDieShape* dieShape = FindShape(dieName))
                    result = dieShape->ApplyValueHandler(result);
                break;
            }
        results.push_back({dieName, result});
    }
    if (m_sink)
        m_sink->OnDiceLanded(results, std::move(done.data));
}

int CDiceSet::SpawnThrownDice(const uint8_t* payload, int length)
{
    const DieThrow received = ReadDieThrow(payload, length, kMaxHeldDice);
    std::shared_ptr<IDieOwner> owner;
    // Without an area the owner stays null, and the dice belong to the set itself.
    if (received.throwArea)
        owner = std::make_shared<CThrowAreaOwner>(*this, *received.throwArea);
    for (const DieThrowRecord& record : received.records)
    {
        // Records past the dice cap are dropped, but the return counts every record read.
        if (m_dice.size() >= static_cast<size_t>(kMaxLiveDice))
            break;
        CDieBody* die =
            CreateDie(record.type, record.centre, record.colour, record.colourFlags, "", owner);
        die->SetRolling(true);
        LaunchFromRecord(*die, record);
    }
    return static_cast<int>(received.records.size());
}

void CDiceSet::PlaceDieAtScreenPoint(CDieBody& die, float x, float y, float z)
{
    const glm::vec2 world = m_view.ToWorld(x, y);
    die.MoveTo(world.x, world.y, z);
}

void CDiceSet::PlaceTrayDice(bool onlyResting)
{
    for (size_t i = 0; i < m_dice.size() && i < static_cast<size_t>(kTrayDice); ++i)
    {
        CDieBody& die = *m_dice[i].body;
        // Types without a built-in shape go to a point far off screen.
        float x = -1000.0f, y = -1000.0f;
        if (CDieShape* shape = FindShape(GetDieTypeName(die.GetType())); shape && !shape->IsCustom())
        {
            shape->UpdateScreenPosition(m_view.width, m_view.height);
            x = static_cast<float>(shape->GetScreenX());
            y = static_cast<float>(shape->GetScreenY());
        }
        if (!onlyResting || die.IsResting())
        {
            PlaceDieAtScreenPoint(die, x, y, -1.0f);
            die.UpdateOrientation();
            die.ClearResting();
        }
    }
}

void CDiceSet::FollowTrayDice(bool follow)
{
    m_shapes->ForEach(
        [&](const std::string&, CAsset& asset)
        {
            auto* shape = dynamic_cast<CDieShape*>(&asset);
            if (!shape || shape->IsCustom())
                return;
            const int type = GetDieTypeIndex(shape->GetName().c_str());
            for (size_t i = 0; i < m_dice.size() && i < static_cast<size_t>(kTrayDice); ++i)
                if (m_dice[i].body->GetType() == type)
                {
                    const glm::vec2 at = ProjectDie(*m_dice[i].body);
                    shape->FollowTrayDie(follow, at.x, at.y, m_view.width, m_view.height);
                    // Only the first tray die of the type counts; the return ends this shape's
                    // visit.
                    return;
                }
            // Shapes with no tray die are told only to stop following.
            if (!follow)
                shape->FollowTrayDie(false, 0.0f, 0.0f, m_view.width, m_view.height);
        });
}

CDieBody* CDiceSet::FindTrayDieAt(int x, int y) const
{
    for (size_t i = 0; i < m_dice.size() && i < static_cast<size_t>(kTrayDice); ++i)
    {
        CDieBody& die = *m_dice[i].body;
        const glm::vec2 d = ProjectDie(die) - glm::vec2(static_cast<float>(x), static_cast<float>(y));
        // Within 20 pixels the first tray die in list order decides: if it is rolling the result
        // is null, even if another die is near.
        if (glm::dot(d, d) <= 400.0f)
            return die.IsRolling() ? nullptr : &die;
    }
    return nullptr;
}

std::string CDiceSet::NameOf(const CDieBody* die) const
{
    for (const Die& entry : m_dice)
        if (die && entry.body.get() == die)
            return entry.name;
    return std::string();
}

std::vector<std::string> CDiceSet::SelectedNames() const
{
    std::vector<std::string> names;
    for (const Die& die : m_dice)
        if (die.body->IsSelected())
            names.push_back(die.name);
    return names;
}

void CDiceSet::Clear()
{
    // Tray dice are removed too, and the throw id counter keeps counting.
    m_dice.clear();
    m_throws.clear();
    m_settles.clear();
    m_samples.clear();
    m_grabbed = nullptr;
    m_selectedCount = 0;
}
