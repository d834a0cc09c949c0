// The program's own start-up wiring: every message code whose subsystem is built has its
// handler in the message table, not the placeholder that logs once and drops.
#include "app/ProgramSteps.h"
#include "app/ShellSteps.h"
#include "net/NetMessageTable.h"

#include <gtest/gtest.h>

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
