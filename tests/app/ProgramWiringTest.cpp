// The program's own start-up wiring: every message code whose subsystem is built has its
// handler in the message table, not the placeholder that logs once and drops, and the
// database reads window class data sources from the loaded ruleset.
#include "app/ProgramSteps.h"
#include "app/ShellSteps.h"
#include "database/WindowClassSources.h"
#include "net/NetMessageTable.h"
#include "ruleset/AssetManager.h"
#include "ruleset/KeptElement.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

TEST(ProgramWiring, NodeMessagesHaveTheirHandlersAfterStartUp)
{
    for (const char* code : {"DATAR", "DATAQ", "DATDQ", "DATDR"})
        CNetMessageTable::Instance().ResetHandler(code);
    CShellSteps saved = ShellSteps();
    WireProgramSteps();
    for (const char* code : {"DATAR", "DATAQ", "DATDQ", "DATDR"})
    {
        const NetMessageEntry* entry = CNetMessageTable::Instance().Find(code);
        ASSERT_TRUE(entry) << code;
        EXPECT_FALSE(entry->placeholder) << code;
        EXPECT_TRUE(entry->handler) << code;
    }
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
    const TiXmlElement* npc = document.RootElement()->FirstChildElement("windowclass");
    TheAssetManager().WindowClasses().Put("npc", std::make_unique<CKeptElement>(npc, 2002, ""));
    TheAssetManager().WindowClasses().Put(
        "item", std::make_unique<CKeptElement>(npc->NextSiblingElement("windowclass"), 2002, ""));
    std::string source;
    EXPECT_TRUE(FindWindowClassDataSource("npc", source));
    EXPECT_EQ(source, "npc.list");
    EXPECT_TRUE(FindWindowClassDataSource("item", source));
    EXPECT_EQ(source, "items");
    EXPECT_FALSE(FindWindowClassDataSource("spell", source));
    TheAssetManager().Clear();
    ShellSteps() = saved;
}
