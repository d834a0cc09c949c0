// The dice hooks of the mouse routing, passed to the scene of the moment.
#include "chat/SceneMouse.h"

#include "chat/ChatWindow.h"
#include "chat/Scene.h"
#include "desktop/DragDropToken.h"
#include "desktop/InputRouting.h"
#include "desktop/MouseCursor.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"

void BeginDiceDrag(const CScene& scene)
{
    const CDieBody* grabbed = scene.Dice().GetGrabbedDie();
    for (const CDiceSet::Die& die : scene.Dice().Dice())
        if (die.body.get() == grabbed)
        {
            auto token = std::make_unique<CDragDropToken>();
            token->SetType("dice");
            token->AddDie(die.name.c_str());
            MouseCursor().SetDragData(std::move(token));
            return;
        }
}

void ConnectSceneToMouse(InputRoutingHooks& hooks, std::function<bool(int x, int y)> withResults)
{
    hooks.pickUpDice = [](int x, int y)
    {
        CScene* scene = TheScene();
        if (!scene || scene->HandleMouse(x, y, CScene::ActionPress, false) != 1)
            return false;
        BeginDiceDrag(*scene);
        return true;
    };
    hooks.moveHeldDice = [](int x, int y)
    {
        if (CScene* scene = TheScene())
            scene->HandleMouse(x, y, CScene::ActionPress, false);
    };
    hooks.throwHeldDice = [withResults = std::move(withResults)](int x, int y)
    {
        CScene* scene = TheScene();
        if (!scene)
            return;
        const int action =
            withResults && withResults(x, y) ? CScene::ActionReleaseWithResults : CScene::ActionRelease;
        scene->HandleMouse(x, y, action, qv::InputState().IsDown(qv::kVkMenu));
    };
    hooks.putBackHeldDice = []
    {
        if (CScene* scene = TheScene())
            scene->HandleMouse(0, 0, CScene::ActionCancel, false);
    };
}

bool InsideChatWindow(int x, int y)
{
    const RECT rect = ChatWindowScreenRect();
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}
