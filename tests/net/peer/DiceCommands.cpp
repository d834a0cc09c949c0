// The test peer's dice scene.
#include "DiceCommands.h"

#include "chat/DiceResultSink.h"
#include "chat/DieBody.h"
#include "chat/DieThrowRecord.h"
#include "chat/DieType.h"
#include "chat/Scene.h"
#include "chat/SceneMessages.h"
#include "net/NetMessage.h"
#include "net/NetMessageTable.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "ruleset/AssetManager.h"
#include "tests/chat/PlainDieShapes.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <map>
#include <set>
#include <sstream>

namespace
{
// Flushing after each line lets the process reading standard output see it at once.
void Say(const std::string& line)
{
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

// Prints the values of one's own throw in the order the results come.
class CPrintingSink : public IDiceResultSink
{
public:
    void OnDiceLanded(const std::vector<DiceResult>& results, std::unique_ptr<CDragDropToken>) override
    {
        std::string line = "LANDED";
        for (const DiceResult& result : results)
            line += " " + std::to_string(result.value);
        Say(line);
    }
};

qv::CRandom g_random;
std::unique_ptr<CScene> g_scene;
CPrintingSink g_sink;
CNetThrowSender g_sender;
// Received dice by the order they arrived in, and those whose value was printed.
std::map<const CDieBody*, int> g_receivedIndex;
std::set<const CDieBody*> g_printed;
} // namespace

void InstallDiceScene(bool isHost)
{
    qvtest::RegisterPlainDieShapes(TheAssetManager().DieShapes());
    g_scene = std::make_unique<CScene>(qv::Clock(), g_random);
    g_scene->SetViewport(1024, 800);
    g_scene->Dice().SetThrowScreenRect(200, 150, 800, 600);
    g_scene->Dice().SetResultSink(&g_sink);
    g_scene->Dice().SetThrowSender(&g_sender);
    g_scene->Initialize(isHost);
    SetTheScene(g_scene.get());
    RegisterSceneMessages();
    // Every throw that arrives is told, whatever the scene makes of it.
    NetMessageHandler replay = CNetMessageTable::Instance().Find("DIETR")->handler;
    RegisterNetMessageHandler("DIET",
                              [replay](NetIncoming& in)
                              {
                                  Say("THROWN " +
                                      std::to_string(in.message.GetLength() / DieThrowRecord::kSize));
                                  return replay(in);
                              });
}

namespace
{
// Sends throws of sound records straight to the host (or from it), as many players throwing
// at once would, without this scene's hand or room.
void SendThrows(int dice, int throws)
{
    std::vector<uint8_t> payload;
    DieThrowRecord record;
    record.type = GetDieTypeIndex("d6");
    record.centre = {0.0f, 0.0f, -5.0f};
    record.velocity = {0.1f, 0.1f, 0.0f};
    // `dice` identical d6 records, and the same payload sent `throws` times.
    for (int i = 0; i < dice; ++i)
        AppendDieThrowRecord(payload, record);
    for (int i = 0; i < throws; ++i)
        g_sender.SendThrow(payload);
}
} // namespace

bool RunDiceCommand(const std::string& line)
{
    std::istringstream words(line);
    std::string verb;
    unsigned seed = 0;
    if (!(words >> verb) || !g_scene)
        return false;
    // "throws" without two numbers falls through to the "throw" check, which fails and returns
    // false.
    if (int dice = 0, throws = 0; verb == "throws" && words >> dice >> throws)
    {
        SendThrows(dice, throws);
        return true;
    }
    if (verb != "throw" || !(words >> seed))
        return false;
    // Seeding before the dice are added makes the throw the same for the same seed.
    g_random.Seed(seed);
    for (std::string name; words >> name;)
        g_scene->AddDie(500, 400, name);
    // Press and release at the point where the dice were added throws them, with results asked
    // for.
    g_scene->HandleMouse(500, 400, CScene::ActionPress, false);
    g_scene->HandleMouse(500, 400, CScene::ActionReleaseWithResults, false);
    return true;
}

void StepDiceScene()
{
    if (!g_scene)
        return;
    g_scene->Step();
    const auto& dice = g_scene->Dice().Dice();
    // Indexes below `kTrayDice` are the tray's dice, not thrown ones.
    for (size_t i = CDiceSet::kTrayDice; i < dice.size(); ++i)
    {
        // Received dice roll in their thrower's area, one's own in the scene's.
        if (!dice[i].owner)
            continue;
        const CDieBody* body = dice[i].body.get();
        // emplace keeps an existing index. A new body gets the map's current size, so the first
        // received die is 0 and the next is 1.
        const int index = g_receivedIndex.emplace(body, static_cast<int>(g_receivedIndex.size())).first->second;
        // insert reports true only the first time, so a settled die is printed once.
        if (body->IsSettled() && g_printed.insert(body).second)
            Say("DIE " + std::to_string(index) + " " + std::to_string(body->ReadFaceValue()));
    }
}
