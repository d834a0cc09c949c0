// The program's dice scene: made at start-up, stepped on every idle pass, freed at shutdown.
#include "app/DiceSteps.h"

#include "app/ProgramState.h"
#include "app/ShellSteps.h"
#include "chat/DieShapeReaders.h"
#include "chat/ModCollector.h"
#include "chat/Scene.h"
#include "chat/SceneMessages.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "render/DXCore.h"
#include "ruleset/RulesetProgram.h"

#include <memory>

namespace
{
std::unique_ptr<CScene> g_scene;
CNetThrowSender g_sender;
} // namespace

void InstallDiceSteps(CShellSteps& steps)
{
    InstallDieShapeReaders(TheRulesetLoader());
    RegisterSceneMessages();
    steps.Set(ShellStep::InitializeDice, [](const ShellStepArgs&) {
        if (!g_scene)
            g_scene = std::make_unique<CScene>(qv::Clock(), qv::Random());
        g_scene->Dice().SetThrowSender(&g_sender);
        if (CDXCore::Instance().ClientWidth() > 0 && CDXCore::Instance().ClientHeight() > 0)
            g_scene->SetViewport(CDXCore::Instance().ClientWidth(), CDXCore::Instance().ClientHeight());
        g_scene->Initialize(ProgramMode == ModeHost);
        SetTheScene(g_scene.get());
        return 0;
    });
    steps.Set(ShellStep::StepDice, [](const ShellStepArgs&) {
        if (g_scene)
            g_scene->Step();
        return 0;
    });
    steps.Set(ShellStep::ShutdownDice, [](const ShellStepArgs&) {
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
