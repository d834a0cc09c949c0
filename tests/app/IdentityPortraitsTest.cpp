// Identity portraits with the sample ruleset "Starter": its portrait sets, the composed icons
// of an identity from a user's portrait file, the host's scan of its campaign portraits, and
// the characters window that local mode opens.
#include "AppFixture.h"

#include "app/IdentityPortraits.h"
#include "app/ProgramSteps.h"
#include "app/SessionLifecycle.h"
#include "app/SessionStart.h"
#include "app/ShellSteps.h"
#include "database/CampaignDataBase.h"
#include "database/DataBaseManager.h"
#include "database/DataFileContext.h"
#include "database/DataNode.h"
#include "platform/Files.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/Bitmap.h"
#include "render/DXCore.h"
#include "ruleset/AssetManager.h"
#include "ruleset/RulesetLoader.h"
#include "ruleset/RulesetProgram.h"
#include "ruleset/TokenPrototype.h"
#include "windows/WindowStack.h"

#include <array>
#include <memory>

using namespace qvtest;

namespace
{
class IdentityPortraitsTest : public AppTest
{
protected:
    IdentityPortraitsTest() : m_saved(ShellSteps())
    {
        ShellSteps().Clear();
        WireProgramSteps();
        qv::CopyTree(BinaryDir() + "data/rulesets/Starter", Data("rulesets/Starter"));
        qv::CopyTree(BinaryDir() + "data/portraits", Data("portraits"));
        CDXCore::Instance().AttachDevice(std::make_unique<qv::gfx::RecordingDevice>(1024, 768), 1024, 768);
        DeleteAllTopLevelNodes();
        SessionManager().DiscoverRulesets();
        LauncherState().mode = ModeLocal;
        LauncherState().ruleset = "Starter";
        started = StartChosenMode(true) == StartRun && InitializeSessionData();
        ShellSteps().Run(ShellStep::InitScriptPackages);
    }
    ~IdentityPortraitsTest() override
    {
        ProgramMode = ModeLocal;
        if (started)
            ShutdownSession();
        TheRulesetLoader().UnloadRuleset();
        DeleteAllTopLevelNodes();
        ResetCampaignDatabaseSaveBlocks();
        ShellSteps() = m_saved;
        CDXCore::Instance().ReleaseDevice();
    }
    static CBitmap* Icon(const std::string& name)
    {
        return TheAssetManager().Icons().FindObject<CBitmap>(name);
    }
    static std::array<uint8_t, 4> Pixel(CBitmap& bitmap, int x, int y)
    {
        std::array<uint8_t, 4> p{};
        bitmap.Lock(nullptr);
        bitmap.GetPixel(p.data(), x, y, true);
        bitmap.Unlock();
        return p;
    }
    bool started = false;

private:
    CShellSteps m_saved;
};
} // namespace

TEST_F(IdentityPortraitsTest, StartersSetsComposeEveryIdentitysPortraitAsNamedIcons)
{
    ASSERT_TRUE(started);
    const auto& sets = IdentityPortraits().Sets();
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets.at("chat").mask, "portrait_chat_mask");
    EXPECT_EQ(sets.at("sheet").base, "portrait_base");
    // Local mode opens the characters window.
    EXPECT_TRUE(WindowStack().FindWindow("identityselection", ""));

    IdentityPortraits().BuildPortraits("hero", "scholar.png", false);
    CBitmap* chat = Icon("portrait_hero_chat");
    CBitmap* sheet = Icon("portrait_hero_sheet");
    ASSERT_TRUE(chat && sheet);
    EXPECT_EQ(chat->GetWidth(), 40); // the base is larger than the mask
    EXPECT_EQ(sheet->GetWidth(), 64);
    // The middle shows the portrait (the scholar's blue ground at its top), the corner the
    // base's transparent outside.
    std::array<uint8_t, 4> middle = Pixel(*chat, 20, 6);
    EXPECT_GT(middle[0], middle[2] + 40) << int(middle[0]) << "," << int(middle[1]) << "," << int(middle[2]);
    EXPECT_EQ(middle[3], 255);
    EXPECT_EQ(Pixel(*chat, 0, 0)[3], 0);

    // Built again without a file: the same icon, now the base alone.
    IdentityPortraits().BuildPortraits("hero", "", false);
    EXPECT_EQ(Icon("portrait_hero_chat"), chat);
    std::array<uint8_t, 4> base = Pixel(*chat, 20, 6);
    EXPECT_NE(base, middle);

    // A set without a mask is ignored; a later set of a name replaces the earlier.
    CDataNode* definition =
        ParseXmlText("<portraitset name=\"nomask\"><base>portrait_base</base></portraitset>", "t", nullptr);
    ASSERT_TRUE(definition);
    IdentityPortraits().AddPortraitSet(*definition);
    delete definition;
    EXPECT_EQ(IdentityPortraits().Sets().count("nomask"), 0u);

    // A set that makes tokens gives the token picture of the icon's name, the host's own and
    // kept out of the token bag.
    definition = ParseXmlText("<portraitset name=\"token\"><mask>portrait_chat_mask</mask><createtoken />"
                              "</portraitset>",
                              "t", nullptr);
    ASSERT_TRUE(definition);
    IdentityPortraits().AddPortraitSet(*definition);
    delete definition;
    IdentityPortraits().BuildPortraits("hero", "scholar.png", false);
    CTokenPrototype* token = FindTokenPrototype("portrait_hero_token");
    ASSERT_TRUE(token);
    EXPECT_TRUE(token->Hidden());
    EXPECT_EQ(token->SourceKind(), TokenHostOnly);
    ASSERT_TRUE(token->Bitmap());
    EXPECT_EQ(Pixel(*token->GetBitmap(), 20, 6), Pixel(*Icon("portrait_hero_token"), 20, 6));
}

TEST_F(IdentityPortraitsTest, TheHostBuildsItsCampaignPortraitsNamedByIdentityIds)
{
    ASSERT_TRUE(started);
    const std::string portrait = qv::ReadWholeFile(Data("portraits/ranger.png")).value_or("");
    ASSERT_FALSE(portrait.empty());
    WriteFile(Data("campaigns/Camp/portraits/id-00007"), portrait);
    WriteFile(Data("campaigns/Camp/portraits/notes.txt"), "not an id");
    WriteFile(Data("campaigns/Camp/portraits/.hidden"), portrait);
    CDataFileContext context = DataFileContext();
    context.campaignFolder = "Camp";
    SetDataFileContext(context);
    ProgramMode = ModeHost;
    IdentityPortraits().ScanCampaignPortraits();
    EXPECT_TRUE(Icon("portrait_id-00007_chat"));
    EXPECT_FALSE(Icon("portrait_notes.txt_chat"));
    EXPECT_FALSE(Icon("portrait_.hidden_chat"));
}
