// The chat command "/openwindow": the host opens a window of a class and path, or brings the
// open one forward and restores it; a player cannot.
#include "chat/ChatEntryBox.h"
#include "tests/chat/RecordingSender.h"
#include "tests/windows/WindowStackFixtures.h"

using namespace qvtest;

TEST(OpenWindowCommand, OpensOrRaisesAndRestoresOnTheHostOnly)
{
    CWindowStackFixture f;
    f.AddClasses(R"(<windowclass name="notes"><placement><size width="200" height="100"/></placement>
        <sheetdata/></windowclass>
        <windowclass name="other"><placement><size width="200" height="100"/></placement>
        <sheetdata/></windowclass>)");
    CChatEntryBox box(nullptr);
    CRecordingSender player(false);
    SetNetSender(&player);
    box.RunSlashCommand("/openwindow notes");
    EXPECT_TRUE(WindowStack().Windows().empty());

    CRecordingSender host(true);
    SetNetSender(&host);
    box.RunSlashCommand("/openwindow notes");
    box.RunSlashCommand("/o other"); // "/ooc" comes first: no window
    ASSERT_EQ(WindowStack().Windows().size(), 1u);
    CWindowInstance* notes = WindowStack().FindWindow("notes", "");
    ASSERT_NE(notes, nullptr);
    box.RunSlashCommand("/openwindow other");
    ASSERT_EQ(WindowStack().GetTopWindow(), WindowStack().FindWindow("other", ""));
    notes->ToggleMinimize(nullptr);
    ASSERT_TRUE(notes->minimized);
    box.RunSlashCommand("/openw notes");
    EXPECT_EQ(WindowStack().Windows().size(), 2u);
    EXPECT_EQ(WindowStack().GetTopWindow(), notes);
    EXPECT_FALSE(notes->minimized);
    SetNetSender(nullptr);
}
