// The hot key bar in the program and the chat, dice and windows its keys reach.
#include "app/HotKeySteps.h"

#include "app/ProgramState.h"
#include "app/ShellSteps.h"
#include "chat/ChatEntry.h"
#include "chat/ChatEntryBox.h"
#include "chat/ChatWindow.h"
#include "chat/DieBox.h"
#include "chat/DieShape.h"
#include "chat/Scene.h"
#include "chat/SceneMouse.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/WindowClassSources.h"
#include "desktop/DragDropToken.h"
#include "desktop/HotKeyBar.h"
#include "desktop/MouseTargetList.h"
#include "desktop/ShortcutManager.h"
#include "net/IdentityManager.h"
#include "net/NetUser.h"
#include "platform/Random.h"
#include "render/FrameLayers.h"
#include "ruleset/AssetManager.h"
#include "ruleset/RulesetLoader.h"
#include "ruleset/RulesetProgram.h"
#include "windows/WindowShortcuts.h"
#include "windows/WindowStack.h"

namespace
{
// Returns false only when a record path is given and no such node is in the campaign. A window
// already open for the class and record is brought back before the class or record is checked.
bool OpenShortcut(const std::string& windowClass, const std::string& recordPath)
{
    CWindowShortcuts windows(nullptr);
    if (BringBackWindow(windows, windowClass, recordPath))
        return true;
    std::string dataSource;
    if (!FindWindowClassDataSource(windowClass, dataSource))
        return true; // a class the ruleset lacks opens nothing and keeps the key
    if (!recordPath.empty() && !CampaignRoot().FindNode(recordPath, false))
        return false;
    WindowStack().OpenWindow(windowClass, recordPath, nullptr, false);
    return true;
}

// Nothing is said when there is no chat entry box. With a current identity, the text goes out
// under its label, mood and chat font. Without one, it goes out unlabelled in "narratorfont".
void Say(const std::string& text)
{
    CChatEntryBox* box = TheChatEntryBox();
    if (!box)
        return;
    if (const CIdentity* identity = IdentityManager().CurrentIdentity())
        box->DeliverTyped(text, identity->label, identity->mood, identity->chatFont, std::string(), "chat");
    else
        box->DeliverTyped(text, std::string(), std::string(), "narratorfont", std::string(), "chat");
}

// A number key posts a die box without dice: the number is its modifier and its total.
void RollNumber(const std::string& description, float number)
{
    // The entry is labelled with the current identity in "systemfont", or with the local user's
    // name in "oocfont" when there is none.
    auto box = std::make_unique<CDieBox>();
    box->SetModifier(ModifierOfNumber(number, 0));
    const CIdentity* identity = IdentityManager().CurrentIdentity();
    auto entry = identity ? std::make_unique<CChatEntry>(description, identity->label, "systemfont")
                          : std::make_unique<CChatEntry>(description, LocalUserName(), "oocfont");
    entry->SetBox(std::move(box));
    CChatEntry::Deliver(std::move(entry), TheChatWindow(), nullptr);
}

// The dice go into the hand over the key and are thrown into the chat window with the key's
// payload, as any throw with drag data.
void ThrowDice(std::unique_ptr<CDragDropToken> payload, int x, int y)
{
    CScene* scene = TheScene();
    // Without a scene or a chat window, the payload is dropped and no die is added.
    if (!scene || !TheChatWindow())
        return;
    // Every die of the payload starts at the key's point (x, y) before the hand is thrown.
    for (const std::string& die : payload->GetLayerDice())
        scene->AddDie(x, y, die);
    ThrowHandIntoChat(*scene, std::move(payload));
}

HotKeyBarServices ProgramServices()
{
    // Each callback looks up the current identity when it is called, not when it is installed, so
    // it follows identity switches without being rebuilt.
    HotKeyBarServices services;
    services.activeIdentity = []
    {
        const CIdentity* identity = IdentityManager().CurrentIdentity();
        return identity ? identity->id : std::string();
    };
    services.activeIdentityName = []
    {
        const CIdentity* identity = IdentityManager().CurrentIdentity();
        // An identity still labelled CIdentity::kUnnamed gives an empty name, the same as having
        // no identity.
        return identity && identity->label != CIdentity::kUnnamed ? identity->label : std::string();
    };
    services.scriptTakes = [](CDragDropToken& payload)
    { return WindowStack().FireOnHotkeyActivated(&payload) != 0; };
    services.openShortcut = OpenShortcut;
    services.say = Say;
    services.rollNumber = RollNumber;
    services.throwDice = ThrowDice;
    services.runSlashCommand = [](const std::string& line)
    {
        if (CChatEntryBox* box = TheChatEntryBox())
            box->RunSlashCommand(line);
    };
    services.diePicture = [](const std::string& name) -> const CBitmap*
    {
        const CDieShape* shape = FindDieShape(TheAssetManager().DieShapes(), name);
        return shape ? shape->GetIcon() : nullptr;
    };
    return services;
}

void JoinRuleset()
{
    // A "hotkeybar" element in the ruleset gives the bar its definition, and the bar loads once
    // the ruleset has finished loading.
    TheRulesetLoader().Readers().SetReader("hotkeybar", [](const SRulesetElement& in)
                                           { HotKeyBar().ReadDefinition(in.element); });
    TheRulesetLoader().AddAfterLoadStep([] { HotKeyBar().Load(); });
}
} // namespace

void InstallHotKeySteps(CShellSteps& steps)
{
    // The static's initialiser calls JoinRuleset only once per process, so a second install adds
    // no second reader or after-load step. The services, identity events and layer below are set
    // again on every call.
    static const bool joined = (JoinRuleset(), true);
    (void)joined;
    CHotKeyBar& bar = HotKeyBar();
    bar.SetServices(ProgramServices());
    // A label being edited is the old identity's: it is saved to its file before the switch.
    IdentityManager().GetEvents().activeChanging = [] { HotKeyBar().EndLabelEdit(); };
    // After a switch, the bar loads again for the new identity.
    IdentityManager().GetEvents().activeChanged = [] { HotKeyBar().Load(); };
    IdentityManager().GetEvents().activeRenamed = [] { HotKeyBar().FollowRename(); };
    // The bar is drawn on its own frame layer each time that layer is drawn.
    CFrameLayers::Instance().Set(FrameLayer::HotKeyBar,
                                 [](CGraphics& graphics) { HotKeyBar().Draw(graphics); });
    steps.Set(ShellStep::AddHotKeyBarTarget,
              [](const ShellStepArgs&)
              {
                  // In local mode the bar is never added as a mouse target. Otherwise its
                  // rectangle is recomputed from BarRect before it is added.
                  if (ProgramMode == ModeLocal)
                      return 0;
                  CHotKeyBar& bar = HotKeyBar();
                  bar.rect = bar.BarRect();
                  MouseTargets().AddMouseTarget(&bar);
                  return 0;
              });
    // The comma operator clears the bar and still returns 0.
    steps.Set(ShellStep::ClearHotKeyBar, [](const ShellStepArgs&) { return HotKeyBar().ClearAll(), 0; });
    steps.Set(ShellStep::ActivateHotKey,
              [](const ShellStepArgs& args)
              {
                  // The key's index args.a is activated inside RouteInputMessage rather than
                  // directly.
                  RouteInputMessage([&] { HotKeyBar().Activate(args.a); });
                  return 0;
              });
}
