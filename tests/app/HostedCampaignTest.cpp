// A campaign hosted from the command line, from its first run to the next: the session
// record, the network manager and the campaign database through the shell's start-up and
// shutdown order.
#include "AppFixture.h"

#include "app/CampaignSteps.h"
#include "app/CommandLine.h"
#include "app/SessionLifecycle.h"
#include "app/SessionNetwork.h"
#include "app/SessionRecordSteps.h"
#include "app/ShellSteps.h"
#include "database/CampaignDataBase.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/StringValue.h"
#include "net/NetManager.h"
#include "platform/Files.h"

using namespace qvtest;

namespace
{
class HostedCampaignTest : public AppTest
{
protected:
    HostedCampaignTest() : m_saved(ShellSteps())
    {
        ShellSteps().Clear();
        InstallSessionRecordSteps(ShellSteps());
        InstallCampaignDatabaseSteps(ShellSteps());
        WriteFile(Data("rulesets/Starter/base.xml"), "<root release=\"1.0\" />");
    }
    ~HostedCampaignTest() override
    {
        SessionNetwork().Stop();
        DeleteAllTopLevelNodes();
        ResetCampaignDatabaseSaveBlocks();
        ShellSteps() = m_saved;
    }

    // One run of the program as far as the campaign goes: start-up, play, shutdown.
    int Run(const std::string& commandLine, const std::function<void()>& play)
    {
        ResetProgramRecords();
        DeleteAllTopLevelNodes();
        SessionManager().DiscoverRulesets();
        int started = ParseCommandLine(commandLine);
        if (started != StartRun)
            return started;
        InitializeSessionData();
        play();
        ShutdownSession();
        return started;
    }
    std::string CommandLine() const
    {
        return "-hMy_Campaign -uGM -p" + std::to_string(qvtest::FreeListeningPort());
    }

private:
    CShellSteps m_saved;
};

TEST_F(HostedCampaignTest, FirstRunCreatesTheDatabaseAndTheNextFindsItAgain)
{
    // The campaign is made as the host page's Create button makes it.
    ASSERT_EQ(SessionManager().CreateCampaignWithRuleset("My Campaign", "Starter"), 0);
    const std::string folder = Data("campaigns/My Campaign/");

    ASSERT_EQ(Run(CommandLine(),
                  [&]
                  {
                      EXPECT_TRUE(NetIsHost());
                      EXPECT_EQ(SessionManager().GetRulesetName(), "Starter");
                      CDataBaseNode* note = CampaignRoot().FindOrCreateNode("notes.first", false, 2, nullptr);
                      ASSERT_NE(note, nullptr);
                      note->GetValueAs<CStringValue>()->SetText("The party met at the inn.");
                  }),
              StartRun);
    EXPECT_TRUE(qv::FileExists(folder + "campaign.xml"));
    ASSERT_TRUE(qv::FileExists(folder + "db.xml"));
    EXPECT_FALSE(qv::FileExists(folder + "db.restore.xml"));
    EXPECT_EQ(NetworkManager, nullptr);

    ASSERT_EQ(Run(CommandLine(),
                  [&]
                  {
                      // While the campaign is open its restore copy marks it as in use.
                      EXPECT_TRUE(qv::FileExists(folder + "db.restore.xml"));
                      CDataBaseNode* note = CampaignRoot().FindNode("notes.first", false);
                      ASSERT_NE(note, nullptr);
                      EXPECT_STREQ(note->GetValueAs<CStringValue>()->GetText(), "The party met at the inn.");
                      note->GetValueAs<CStringValue>()->SetText("Then they went north.");
                  }),
              StartRun);
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes().front().text;

    ASSERT_EQ(Run(CommandLine(),
                  [&]
                  {
                      CDataBaseNode* note = CampaignRoot().FindNode("notes.first", false);
                      ASSERT_NE(note, nullptr);
                      EXPECT_STREQ(note->GetValueAs<CStringValue>()->GetText(), "Then they went north.");
                  }),
              StartRun);
}

TEST_F(HostedCampaignTest, ABrokenDatabaseIsNeverSavedOver)
{
    ASSERT_EQ(SessionManager().CreateCampaignWithRuleset("My Campaign", "Starter"), 0);
    const std::string database = Data("campaigns/My Campaign/db.xml");
    WriteFile(database, "<root version=\"2.2\"><notes>");
    Run(CommandLine(), [] { CampaignRoot().FindOrCreateNode("fresh", false, 2, nullptr); });
    EXPECT_EQ(ReadFile(database), "<root version=\"2.2\"><notes>");
    EXPECT_FALSE(boxes.Boxes().empty());
}

TEST_F(HostedCampaignTest, ACampaignThatWasNeverCreatedIsMadeOnTheOneRulesetOnly)
{
    // With two rulesets installed the command line cannot tell which one a new campaign uses.
    WriteFile(Data("rulesets/Other/base.xml"), "<root release=\"1.0\" />");
    EXPECT_EQ(Run(CommandLine(), [] { ADD_FAILURE() << "the program must not run"; }), StartFailed);
    EXPECT_FALSE(qv::FolderExists(Data("campaigns/My Campaign")));
    EXPECT_EQ(NetworkManager, nullptr);
}
} // namespace
