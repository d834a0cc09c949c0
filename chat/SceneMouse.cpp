// The dice hooks of the mouse routing, passed to the scene of the moment.
#include "chat/SceneMouse.h"

#include "chat/ChatWindow.h"
#include "chat/DiceTray.h"
#include "chat/ModCollector.h"
#include "chat/Scene.h"
#include "desktop/DragDropToken.h"
#include "desktop/InputRouting.h"
#include "desktop/MouseCursor.h"
#include "desktop/RadialMenu.h"
#include "net/NetSender.h"
#include "platform/Random.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"

namespace
{
// What a throw with results carries to the chat: the held dice's drag data with the modifiers
// collected on the dice tray, which leave the box.
std::unique_ptr<CDragDropToken> ThrowData()
{
    // Returns null only when the cursor holds no drag data and the modifier box is empty, so a
    // throw with nothing to carry reaches the scene with no token.
    CDragDropToken* held = MouseCursor().GetDragData();
    CModCollector& box = ModCollector();
    if (!held && box.IsEmpty())
        return nullptr;
    // A fresh token is built even without held data so that the box's total alone can travel. It
    // is typed as dice whichever source filled it.
    auto data = std::make_unique<CDragDropToken>();
    if (held)
        data->CopyFrom(*held);
    data->SelectType("dice");
    // The host's Ctrl at the release shows its roll to everybody instead of keeping it secret.
    if (NetIsHost() && qv::InputState().IsDown(qv::kVkControl))
        data->SetRevealDice(true);
    if (!box.IsEmpty())
    {
        // The box's adjusted total becomes the token's number and its description the text. The
        // box is then cleared so the same modifiers do not go with the next throw.
        data->SetNumberData(static_cast<float>(box.GetAdjustedTotal()));
        data->SetDescription(box.Describe().c_str());
        box.Clear();
    }
    return data;
}
} // namespace

void ConnectSceneToMouse(InputRoutingHooks& hooks, std::function<bool(int x, int y)> withResults)
{
    // A drag begins only when HandleMouse reports that the press took a die (1). A missing scene
    // or a press on an empty spot returns false.
    hooks.pickUpDice = [](int x, int y)
    {
        CScene* scene = TheScene();
        if (!scene || scene->HandleMouse(x, y, CScene::ActionPress, false) != 1)
            return false;
        BeginDiceDrag(*scene);
        return true;
    };
    // Moves are sent as ActionPress, which the scene reads as a move while dice are held.
    hooks.moveHeldDice = [](int x, int y)
    {
        if (CScene* scene = TheScene())
            scene->HandleMouse(x, y, CScene::ActionPress, false);
    };
    // withResults is moved into the hook. When it is empty, or false at the release point, the
    // dice are thrown as a plain release with no data. ThrowData is then not called, so the
    // modifier box keeps its contents.
    hooks.throwHeldDice = [withResults = std::move(withResults)](int x, int y)
    {
        CScene* scene = TheScene();
        if (!scene)
            return;
        const bool results = withResults && withResults(x, y);
        // The Alt key's state (kVkMenu) at the release is passed as altDown.
        scene->HandleMouse(x, y, results ? CScene::ActionReleaseWithResults : CScene::ActionRelease,
                           qv::InputState().IsDown(qv::kVkMenu), results ? ThrowData() : nullptr);
    };
    hooks.putBackHeldDice = []
    {
        if (CScene* scene = TheScene())
            scene->HandleMouse(0, 0, CScene::ActionCancel, false);
    };
    MouseCursor().SetDiceHook(
        [](const CDragDropToken& data)
        {
            if (CScene* scene = TheScene())
                TakeDragDataDiceIntoHand(*scene, data);
        });
    hooks.addHeldDie = [](int x, int y)
    {
        if (CScene* scene = TheScene())
            AddDieToHand(*scene, x, y);
    };
    hooks.trayDieAt = [](int x, int y)
    {
        CScene* scene = TheScene();
        return scene && scene->FindTrayDieAt(x, y) != nullptr;
    };
    hooks.handHoldsDice = []
    {
        CScene* scene = TheScene();
        return scene && scene->Dice().GetGrabbedDie() != nullptr;
    };
    hooks.buildDiceTrayMenu = [](int x, int y) -> std::unique_ptr<CRadialMenu>
    {
        CScene* scene = TheScene();
        return scene ? BuildDiceTrayRadialMenu(*scene, x, y) : nullptr;
    };
    hooks.diceTrayMenuCommand = [](int command, int x, int y)
    {
        if (CScene* scene = TheScene())
            OnDiceTrayMenuCommand(*scene, command, x, y);
    };
    // The point comes packed in one intptr_t and is split with qv::PointX and qv::PointY. The two
    // uint32_t arguments are ignored.
    hooks.dropOnDiceTray = [](uint32_t, uint32_t, intptr_t point, CDragDropToken* data)
    {
        CScene* scene = TheScene();
        return scene && DropOnDiceTray(*scene, qv::PointX(point), qv::PointY(point), data);
    };
}

bool InsideChatWindow(int x, int y)
{
    const RECT rect = ChatWindowScreenRect();
    // Right and bottom edges are exclusive: with left 100 and right 300, x 299 is inside and 300
    // is not.
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

void ThrowHandIntoChat(CScene& scene, std::unique_ptr<CDragDropToken> data)
{
    const RECT chat = ChatWindowScreenRect();
    // x lands 50 either side of the horizontal centre, y around three quarters of the way down.
    // For a chat rectangle 0,0 to 400,400 that gives x in 150..249 and y in 250..349.
    const int x = qv::Rand() % 100 + (chat.left + chat.right) / 2 - 50;
    const int y = qv::Rand() % 100 + (chat.top + 3 * chat.bottom) / 4 - 50;
    // The press at the spot comes first so that the release throws from there. Its result is not
    // checked before the release is sent.
    scene.HandleMouse(x, y, CScene::ActionPress, false);
    scene.HandleMouse(x, y, CScene::ActionReleaseWithResults, false, std::move(data));
}
