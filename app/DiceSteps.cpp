// The program's dice scene: made at start-up, stepped on every idle pass, freed at shutdown.
#include "app/DiceSteps.h"

#include "app/LauncherSettings.h"
#include "app/ProgramState.h"
#include "app/ShellSteps.h"
#include "chat/ChatDiceResults.h"
#include "chat/ChatWindow.h"
#include "chat/DiceLayer.h"
#include "chat/DieControl.h"
#include "chat/DieShapeReaders.h"
#include "chat/ModBoxDraw.h"
#include "chat/ModCollector.h"
#include "chat/Scene.h"
#include "chat/SceneMessages.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/Settings.h"
#include "render/DXCore.h"
#include "render/FrameLayers.h"
#include "ruleset/RulesetProgram.h"
#include "table/PointerColours.h"

#include <memory>

namespace
{
std::unique_ptr<CScene> g_scene;
std::unique_ptr<CDiceLayer> g_layer;
CNetThrowSender g_sender;
CChatDiceResults g_results;

// The scene's dice as the renderer draws them.
std::vector<SDieDraw> DiceToDraw()
{
    std::vector<SDieDraw> dice;
    if (!g_scene)
        return dice;
    for (const SceneDieView& view : g_scene->ListDice())
    {
        SDieDraw die;
        die.type = view.type;
        die.world = view.world;
        // Row-vector convention: the translation is the matrix's last row.
        die.centre = glm::vec3(view.world[3]);
        die.colour = view.colour;
        die.colourFlags = view.colourFlags;
        dice.push_back(die);
    }
    return dice;
}

// The rectangles around the moving dice at the last step: redrawn with the new ones, so that
// a die leaves no picture behind where it was (nor where it sank away).
std::vector<qv::gfx::Rect> g_lastRects;

void InvalidateMovingDice()
{
    std::vector<qv::gfx::Rect> rects = g_scene->MovingDiceRects();
    CDXCore& core = CDXCore::Instance();
    for (const std::vector<qv::gfx::Rect>* list : {&g_lastRects, &rects})
        for (const RECT& rect : *list)
            core.Invalidate(&rect);
    g_lastRects = std::move(rects);
}
} // namespace

void InstallDiceSteps(CShellSteps& steps)
{
    InstallDieShapeReaders(TheRulesetLoader());
    RegisterDieControlMakers();
    RegisterSceneMessages();
    steps.Set(ShellStep::InitializeDice, [](const ShellStepArgs&) {
        if (!g_scene)
            g_scene = std::make_unique<CScene>(qv::Clock(), qv::Random());
        g_scene->Dice().SetThrowSender(&g_sender);
        g_scene->Dice().SetResultSink(&g_results);
        if (CDXCore::Instance().ClientWidth() > 0 && CDXCore::Instance().ClientHeight() > 0)
            g_scene->SetViewport(CDXCore::Instance().ClientWidth(), CDXCore::Instance().ClientHeight());
        g_scene->Initialize(ProgramMode == ModeHost);
        SetTheScene(g_scene.get());
        if (!g_layer && CDXCore::Instance().Device())
            g_layer = std::make_unique<CDiceLayer>(&DiceToDraw, [] { return ProgramMode == ModeHost; });
        CFrameLayers::Instance().Set(FrameLayer::ModifierBox, [](CGraphics& graphics) {
            DrawModifierBox(graphics, ModCollector(), CDXCore::Instance().ClientWidth(), CDXCore::Instance().ClientHeight());
        });
        return 0;
    });
    // On the host and in local mode: the dice colours the user chose last time.
    steps.Set(ShellStep::ApplyDiceColor, [](const ShellStepArgs&) {
        const uint32_t setting =
            qv::Settings().GetDword(kLauncherSettingsKey, "DiceColor").value_or(CScene::kDefaultDiceColorSetting);
        if (g_scene)
            g_scene->ApplyDiceColorSetting(setting);
        // The same colour draws this user's pointers.
        ApplyPointerColourSetting(setting);
        return 0;
    });
    steps.Set(ShellStep::StepDice, [](const ShellStepArgs&) {
        if (g_scene)
        {
            // Thrown dice roll where the chat window was when it was first drawn.
            const RECT chat = ChatWindowScreenRect();
            g_scene->Dice().SetThrowScreenRect(chat.left, chat.top, chat.right, chat.bottom);
            g_scene->Step();
            InvalidateMovingDice();
        }
        return 0;
    });
    steps.Set(ShellStep::ShutdownDice, [](const ShellStepArgs&) {
        g_layer.reset();
        g_lastRects.clear();
        SetTheScene(nullptr);
        if (g_scene)
            g_scene->Shutdown();
        g_scene.reset();
        return 0;
    });
    steps.Set(ShellStep::ResetModCollector, [](const ShellStepArgs&) {
        ModCollector().Reset();
        return 0;
    });
}
