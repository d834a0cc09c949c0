// Hostile XML through every reader that takes files from users: the campaign database, a
// ruleset and its included files, and an extension's description in a folder or a pack.
#include "app/ProgramState.h"
#include "database/CampaignDataBase.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataDocumentLimits.h"
#include "database/DataFile.h"
#include "platform/Files.h"
#include "tests/ruleset/RulesetHarness.h"
#include "tests/support/HostileXml.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
std::string StrayClosingsThenOpenings(int count)
{
    // Uses the same count for the stray closings and the openings.
    return qvtest::StrayClosingsThenOpenings(count, count);
}

// The expected part of the message box text when the nesting guard refuses a file.
const char* const kNestedTooDeeply = "Error on line 1: Elements nested too deeply.";

// 300 stray closings then 500 openings passed the guard as depth 200; 200,000 of each
// overflowed the stack.
const int kCounts[] = {500, 200000};
} // namespace

// For each count the campaign database load returns -1 and shows the nesting error. Closing then
// returns -2 and leaves db.xml byte for byte as written. ResetCampaignDatabaseSaveBlocks clears
// the state between counts, and ProgramMode is restored afterwards.
TEST(HostileXmlFiles, CampaignDatabaseIsRefusedAndKept)
{
    qvtest::CRulesetHarness harness;
    int savedMode = ProgramMode;
    ProgramMode = ModeHost;
    for (int count : kCounts)
    {
        std::string folder = harness.Data() + "campaigns/Game";
        std::string bomb = StrayClosingsThenOpenings(count);
        qvtest::WriteFile(folder + "/db.xml", bomb);
        EXPECT_EQ(LoadCampaignDatabase(folder), -1);
        ASSERT_FALSE(harness.boxes.empty());
        EXPECT_NE(harness.boxes.back().text.find(kNestedTooDeeply), std::string::npos)
            << harness.boxes.back().text;
        EXPECT_EQ(CloseCampaignDatabase(folder, CampaignRoot()), -2);
        EXPECT_EQ(qvtest::ReadFile(folder + "/db.xml"), bomb);
        ResetCampaignDatabaseSaveBlocks();
    }
    ProgramMode = savedMode;
}

TEST(HostileXmlFiles, TheCampaignsOwnDatabaseOpensAgainPastTheLimitsOfAModulePart)
{
    // Players can fill their characters with records: what the host saved, it must open again.
    qvtest::CRulesetHarness harness;
    int savedMode = ProgramMode;
    ProgramMode = ModeHost;
    std::string folder = harness.Data() + "campaigns/Game";
    // Splits kMaxElements over 1000 groups. The group elements and wrappers push the total past
    // the limit, which Refusal confirms below, yet the campaign database must still load.
    const size_t groups = 1000, perGroup = CDataDocumentLimits::kMaxElements / groups;
    std::string many = "<root version=\"2.2\"><charsheet><mine><holder name=\"mallory\" owner=\"true\"/>";
    for (size_t g = 0; g < groups; ++g)
    {
        many += "<g" + std::to_string(g) + ">";
        for (size_t i = 0; i < perGroup; ++i)
            many += "<r" + std::to_string(i) + "/>";
        many += "</g" + std::to_string(g) + ">";
    }
    many += "</mine></charsheet></root>";
    ASSERT_FALSE(CDataDocumentLimits::Refusal(many).empty());
    qvtest::WriteFile(folder + "/db.xml", many);
    EXPECT_EQ(LoadCampaignDatabase(folder), 0);
    EXPECT_TRUE(harness.boxes.empty());
    // The last group must keep all perGroup children after loading.
    const CDataBaseNode* last = CampaignRoot().FindNode("charsheet.mine.g999", false);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->Children().size(), perGroup);
    EXPECT_EQ(CloseCampaignDatabase(folder, CampaignRoot()), 0);
    const std::string saved = qvtest::ReadFile(folder + "/db.xml");
    // The search starts at <g999, so it finds the last group's r499 in the saved file.
    EXPECT_NE(saved.find("<r499", saved.find("<g999")), std::string::npos);
    ResetCampaignDatabaseSaveBlocks();
    ProgramMode = savedMode;
}

TEST(HostileXmlFiles, CampaignDatabaseInUtf8KeepsItsCharacters)
{
    qvtest::CRulesetHarness harness;
    int savedMode = ProgramMode;
    ProgramMode = ModeHost;
    std::string folder = harness.Data() + "campaigns/Game";
    // The UTF-8 text carries a byte-order mark; the saved file writes the accented letter as
    // &#233;.
    qvtest::WriteFile(folder + "/db.xml",
                      "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<root version=\"2.2\"><cafe type=\"string\">caf\xc3\xa9</cafe></root>");
    ASSERT_EQ(LoadCampaignDatabase(folder), 0);
    ASSERT_EQ(CloseCampaignDatabase(folder, CampaignRoot()), 0);
    std::string saved = qvtest::ReadFile(folder + "/db.xml");
    EXPECT_NE(saved.find("<cafe type=\"string\">caf&#233;</cafe>"), std::string::npos) << saved;
    // Removes the loaded nodes so that they do not reach later tests.
    DeleteAllTopLevelNodes();
    ProgramMode = savedMode;
}

TEST(HostileXmlFiles, RulesetFilesGetTheParseErrorBox)
{
    // Four loads run: both counts, each with the hostile text in base.xml or in a file it
    // includes. Each load shows exactly one box.
    for (int count : kCounts)
        for (bool included : {false, true})
        {
            qvtest::CRulesetHarness harness("Test");
            if (included)
            {
                harness.RulesetFile("base.xml", "<root><includefile source='bomb.xml'/></root>");
                harness.RulesetFile("bomb.xml", StrayClosingsThenOpenings(count));
            }
            else
                harness.RulesetFile("base.xml", StrayClosingsThenOpenings(count));
            EXPECT_NE(harness.Load(), CRulesetLoader::ELoadResult::Loaded);
            ASSERT_EQ(harness.boxes.size(), 1u);
            EXPECT_NE(harness.boxes[0].text.find(kNestedTooDeeply), std::string::npos)
                << harness.boxes[0].text;
        }
}

TEST(HostileXmlFiles, ExtensionDescriptionsAreSkipped)
{
    for (int count : kCounts)
    {
        qvtest::ScopedDataFolder data;
        const std::string& d = data.Path();
        qvtest::WriteFile(d + "extensions/Folder/extension.xml", StrayClosingsThenOpenings(count));
        CDataFile description;
        std::string bomb = StrayClosingsThenOpenings(count);
        description.SetContents(bomb.data(), uint32_t(bomb.size()));
        // WriteIntoPack returns 1 here; the assertion ensures the pack exists before Enumerate
        // runs.
        ASSERT_EQ(description.WriteIntoPack("extension.xml", d + "extensions/Dropped.ext"), 1);
        qvtest::WriteFile(d + "extensions/Fine/extension.xml",
                          "<root><properties><name>Fine</name><version>1.0</version></properties></root>");
        CExtensionManager manager;
        manager.Enumerate(d);
        std::string names;
        for (const auto& [name, info] : manager.Installed())
            names += name + ";";
        // The hostile folder and the hostile pack are both skipped, while Fine is still listed.
        EXPECT_EQ(names, "Fine;");
    }
}
