// The program's own start-up wiring: every message code whose subsystem is built has its
// handler in the message table, not the placeholder that logs once and drops, and the
// database reads window class data sources from the loaded ruleset; the slash commands reach
// the program's services.
#include "app/ProgramSteps.h"
#include "app/ShellSteps.h"
#include "chat/Scene.h"
#include "chat/SlashCommands.h"
#include "chat/ChatBoxSettings.h"
#include "chat/ChatEntryBox.h"
#include "chat/ChatWindow.h"
#include "database/DataBaseNodeType.h"
#include "database/DataNode.h"
#include "database/TokenValue.h"
#include "database/ImageUpdateFolder.h"
#include "database/PlayerNotice.h"
#include "database/WindowClassSources.h"
#include "net/IdentityManager.h"
#include "net/NetMessageTable.h"
#include "platform/Settings.h"
#include "render/FrameLayers.h"
#include "ruleset/ModuleManager.h"
#include "ruleset/AssetManager.h"
#include "ruleset/TokenPrototype.h"
#include "table/ImageFolderPictures.h"
#include "table/ImageValue.h"
#include "windows/WindowClass.h"

#include <gtest/gtest.h>
#include <span>
#include <tinyxml.h>

namespace
{
// Puts the placeholders back for the codes, wires the program, and checks each has its handler.
void ExpectHandlersAfterWiring(std::span<const char* const> codes)
{
    for (const char* code : codes)
        CNetMessageTable::Instance().ResetHandler(code);
    WireProgramSteps();
    for (const char* code : codes)
    {
        const NetMessageEntry* entry = CNetMessageTable::Instance().Find(code);
        ASSERT_TRUE(entry) << code;
        EXPECT_FALSE(entry->placeholder) << code;
        EXPECT_TRUE(entry->handler) << code;
    }
}
} // namespace

TEST(ProgramWiring, NodeJoinAndIdentityMessagesHaveTheirHandlersAfterStartUp)
{
    const char* codes[] = {"DATAR", "DATAQ", "DATDQ", "DATDR", "FILEX", "CONNQ", "CNDBQ",
                           "CON2Q", "IDENQ", "IDENR", "IDEAQ", "IDEAR", "IDELR", "LGINR",
                           "LGOTQ", "LGOTR", "CHINQ", "CHINR", "CHSLR", "BELLR"};
    CShellSteps saved = ShellSteps();
    ExpectHandlersAfterWiring(codes);
    ShellSteps() = saved;
}

TEST(ProgramWiring, WhatThePlayersProgramDoesNotPassOnIsToldInHerChat)
{
    SetThisPlayerNotice(nullptr);
    CShellSteps saved = ShellSteps();
    WireProgramSteps();
    EXPECT_TRUE(HasThisPlayerNotice());
    ShellSteps() = saved;
    SetThisPlayerNotice(nullptr);
}

TEST(ProgramWiring, WindowMessagesHaveTheirHandlersAndTheWindowsTheirLayer)
{
    const char* const codes[] = {"WINCR", "WINBQ", "WINDQ", "WINSQ", "WINCQ", "WINVQ"};
    CFrameLayers::Instance().Clear();
    CShellSteps saved = ShellSteps();
    ExpectHandlersAfterWiring(codes);
    EXPECT_TRUE(CFrameLayers::Instance().Get(FrameLayer::Windows));
    ShellSteps() = saved;
    CFrameLayers::Instance().Clear();
}

// The tokens' and pointers' codes are handled, a token value shown by a control binds its
// picture, and tokens follow their owner identities.
TEST(ProgramWiring, TokenAndPointerMessagesHaveTheirHandlersAndTokenValuesTheirPictures)
{
    const char* const codes[] = {"TOKAQ", "TOKAR", "TOKDQ", "TOKDR", "TOKUQ", "TOKUR", "TOKLR", "TOKSR",
                                 "TLIBR", "PNTRQ", "PNTRR", "PNTDQ", "PNTDR", "PNTCQ", "PNTCR"};
    SetTokenPrototypeBinding({});
    IdentityManager().GetEvents().ownership = nullptr;
    IdentityManager().GetEvents().knownColour = nullptr;
    CShellSteps saved = ShellSteps();
    ExpectHandlersAfterWiring(codes);
    // A token given to an identity follows it; an identity takes its pointers' colour.
    EXPECT_TRUE(IdentityManager().GetEvents().ownership);
    EXPECT_TRUE(IdentityManager().GetEvents().knownColour);
    RegisterTokenPrototype(TheAssetManager().TokenPictures(),
                           std::make_unique<CTokenPrototype>("tokens/shared/orc.png", 0, "", "", ""));
    CTokenValue value(nullptr);
    value.SetPrototypeName("tokens/shared/orc.png");
    value.BeginUse();
    EXPECT_EQ(value.GetPrototype(), FindTokenPrototype("tokens/shared/orc.png"));
    value.EndUse();
    TheAssetManager().Clear();
    ShellSteps() = saved;
}

TEST(ProgramWiring, LinkCompletionFindsTheRulesetsWindowClasses)
{
    SetWindowClassSourceLookup(nullptr);
    CShellSteps saved = ShellSteps();
    WireProgramSteps();
    TiXmlDocument document;
    document.Parse("<root><windowclass name=\"npc\"><datasource>npc.list</datasource></windowclass>"
                   "<windowclass name=\"item\"><datasource name=\"items\" /></windowclass></root>");
    CDataNode root(document.RootElement());
    root.BuildChildren();
    for (CDataNode* element = root.FindChild("windowclass"); element; element = root.NextNamedChild())
    {
        auto windowClass = std::make_unique<CWindowClass>();
        ASSERT_EQ(windowClass->Load(element, 2002, TheAssetManager().Icons()), 0);
        std::string name = windowClass->name;
        TheAssetManager().WindowClasses().Put(name, std::move(windowClass));
    }
    std::string source;
    EXPECT_TRUE(FindWindowClassDataSource("npc", source));
    EXPECT_EQ(source, "npc.list");
    EXPECT_TRUE(FindWindowClassDataSource("item", source));
    EXPECT_EQ(source, "items");
    EXPECT_FALSE(FindWindowClassDataSource("spell", source));
    TheAssetManager().Clear();
    ShellSteps() = saved;
}

TEST(ProgramWiring, TheDiceStepsMakeTheSceneAndColourItsDice)
{
    qv::CMemorySettings settings;
    qv::SetSettingsStore(&settings);
    settings.SetDword("Software\\Quorvik\\2.0", "DiceColor", 0x00FF8040);
    CShellSteps saved = ShellSteps();
    WireProgramSteps();
    ShellSteps().Run(ShellStep::InitializeDice);
    ShellSteps().Run(ShellStep::ApplyDiceColor);
    ASSERT_NE(TheScene(), nullptr);
    EXPECT_EQ(TheScene()->GetDiceColour(), 0xFF4080FFu);
    ShellSteps().Run(ShellStep::ShutdownDice);
    EXPECT_EQ(TheScene(), nullptr);
    ShellSteps() = saved;
    qv::SetSettingsStore(nullptr);
}

TEST(ProgramWiring, ChatMessagesHaveTheirHandlersAndSlashCommandsTheirServices)
{
    const char* const codes[] = {"CHATQ", "CHATR", "MESGQ", "CHCLR"};
    SetSlashCommandServices({});
    CShellSteps saved = ShellSteps();
    ExpectHandlersAfterWiring(codes);
    const SlashCommandServices& services = TheSlashCommandServices();
    EXPECT_TRUE(services.saveCampaign);
    EXPECT_TRUE(services.openConsole);
    EXPECT_TRUE(services.requestReload);
    ShellSteps() = saved;
}

// A ruleset reload makes a new chat window and entry box: unloading forgets the old ones, so
// the new ruleset's are not refused as second instances. Votes have their handlers.
TEST(ProgramWiring, UnloadingForgetsTheChatControlsAndPollsHaveTheirHandlers)
{
    for (const char* code : {"POLLQ", "POLLR", "CHATQ", "CHATR"})
        CNetMessageTable::Instance().ResetHandler(code);
    CShellSteps saved = ShellSteps();
    WireProgramSteps();
    for (const char* code : {"POLLQ", "POLLR", "CHATQ", "CHATR"})
        EXPECT_FALSE(CNetMessageTable::Instance().Find(code)->placeholder) << code;

    auto window = std::make_unique<CChatWindow>(nullptr);
    ASSERT_EQ(window->ReadDefinition(nullptr, nullptr), 0);
    auto entryBox = std::make_unique<CChatEntryBox>(nullptr);
    ASSERT_EQ(entryBox->ReadDefinition(nullptr, nullptr), 0);
    TheDieBoxSettings().margin = 7;
    PollCounter() = 12;
    ShellSteps().Run(ShellStep::ResetDieBoxSettings);
    ShellSteps().Run(ShellStep::ResetPollBoxSettings);
    ShellSteps().Run(ShellStep::ForgetChatControls);
    EXPECT_EQ(TheChatWindow(), nullptr);
    EXPECT_EQ(TheChatEntryBox(), nullptr);
    EXPECT_EQ(TheDieBoxSettings().margin, 0);
    EXPECT_EQ(PollCounter(), 0); // polls are numbered from 0 again after a reload

    CChatWindow reloaded(nullptr);
    EXPECT_EQ(reloaded.ReadDefinition(nullptr, nullptr), 0);
    EXPECT_EQ(TheChatWindow(), &reloaded);
    CChatEntryBox reloadedBox(nullptr);
    EXPECT_EQ(reloadedBox.ReadDefinition(nullptr, nullptr), 0);
    EXPECT_EQ(TheChatEntryBox(), &reloadedBox);
    entryBox.reset();
    window.reset();
    EXPECT_EQ(TheChatWindow(), &reloaded); // the old control's end leaves the new one alone
    EXPECT_EQ(TheChatEntryBox(), &reloadedBox);
    ShellSteps() = saved;
}

// The maps: every image message has its handler, an image node's value is the image value
// (not the kept file form), and the image folder scan has its view of pictures.
TEST(ProgramWiring, ImageMessagesHaveTheirHandlersAndTheFolderScanItsHook)
{
    const char* const codes[] = {"IMGAR", "IMGLQ", "IMGLR", "IMGNR", "IMSTQ", "IMSTR",
                                 "IMSSQ", "IMSSR", "IMSAQ", "DRDLR", "DRSZR"};
    SetImageFolderHook(nullptr);
    SetDataBaseValueMaker(NodeTypeImage, nullptr);
    CShellSteps saved = ShellSteps();
    ExpectHandlersAfterWiring(codes);
    std::unique_ptr<CDataBaseValue> value = CreateDataBaseValue(NodeTypeImage, nullptr);
    EXPECT_TRUE(dynamic_cast<CImageValue*>(value.get()));
    EXPECT_EQ(ImageFolderHook(), &ImageFolderPictures());
    ShellSteps() = saved;
}

// Every step the shell takes is filled by the program's own wiring. The exceptions: the entry
// routine sets the auto-save timer and the Console (they need the main window); a key
// combination has no receiver; the ruleset loader's own unloading empties the category settings
// and lets go of the extensions' files (the installed list stays for the next load).
TEST(ProgramWiring, EveryShellStepIsFilled)
{
    CShellSteps saved = ShellSteps();
    ShellSteps().Clear();
    WireProgramSteps();
    std::vector<std::string> empty;
    for (size_t i = 0; i < static_cast<size_t>(ShellStep::Count); ++i)
        if (!ShellSteps().IsSet(static_cast<ShellStep>(i)))
            empty.push_back(ShellStepName(static_cast<ShellStep>(i)));
    EXPECT_EQ(empty, (std::vector<std::string>{"StartAutoSaveTimer", "ResetCategorySelection", "DeleteExtensions",
                                               "OpenConsole", "KeyCombination"}));
    ShellSteps() = saved;
}

// What the table does on a module's maps is kept: the host's keeping hears of every load and
// unload of a module's parts.
TEST(ProgramWiring, EveryLoadAndUnloadOfAModuleReachesTheKeepingOfItsMaps)
{
    ModuleManager().SetPartHooks({});
    CShellSteps saved = ShellSteps();
    WireProgramSteps();
    EXPECT_TRUE(ModuleManager().GetPartHooks().loaded);
    EXPECT_TRUE(ModuleManager().GetPartHooks().unloading);
    ShellSteps() = saved;
}
