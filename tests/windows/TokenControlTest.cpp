// The token control on a sheet: its script methods, tokens dropped on it and other drops, and a
// token field that outlives the ruleset's prototypes at a reload.
#include "table/TokenControl.h"
#include "database/TokenValue.h"
#include "desktop/DragDropToken.h"
#include "platform/input/WindowMessages.h"
#include "ruleset/TokenPrototype.h"
#include "tests/windows/WindowStackFixtures.h"

using namespace qvtest;

namespace
{
// Builds a sheet with a field bound to the record's "token" node, a second field that reads the
// same node through its source element, and a plain token control, then opens it on a new "pc"
// record.
struct CTokenFixture : CWindowStackFixture
{
    CTokenFixture()
    {
        // The value binding and the control makers are installed before the class is added and the
        // window opened, so the sheet can build and bind its token controls.
        InstallTokenValueBinding();
        RegisterTokenControlMakers();
        // Each prototype is registered under its path as its name, which is the string that
        // setPrototype and drops look up.
        for (const char* name : {"tokens/orc.png", "tokens/elf.png"})
            RegisterTokenPrototype(TheAssetManager().TokenPictures(),
                                   std::make_unique<CTokenPrototype>(name, 0, "", "tokens", name));
        AddClasses(R"(<windowclass name="sheet"><placement><size width="300" height="100"/></placement>
            <sheetdata>
              <tokenfield name="token"><bounds>10,10,40,40</bounds></tokenfield>
              <tokenfield name="copy"><bounds>60,10,40,40</bounds><source>token</source></tokenfield>
              <tokencontrol name="own"><bounds>110,10,40,40</bounds><empty>none</empty></tokencontrol>
            </sheetdata></windowclass>)");
        record = CampaignRoot().CreateChild("pc", 0);
        // OpenWindow can return null; field and copy then stay null, and every test asserts on
        // them before use.
        window = WindowStack().OpenWindow("sheet", "pc", nullptr, false);
        if (window)
        {
            field = dynamic_cast<CTokenControl*>(window->FindControl("token"));
            copy = dynamic_cast<CTokenControl*>(window->FindControl("copy"));
        }
    }
    // Reads the name stored in the database node rather than in the control, so a check shows that
    // a change reached the data.
    std::string NodeName() const
    {
        return record->GetChild("token")->GetValueAs<CTokenValue>()->GetPrototypeName();
    }

    CDataBaseNode* record = nullptr;
    CWindowInstance* window = nullptr;
    CTokenControl* field = nullptr;
    CTokenControl* copy = nullptr;
};
} // namespace

// Each case checks the node and the second field together, so a script write must reach the node
// and the other control that reads it.
TEST(TokenControl, ScriptMethodsSetTheNodeForEveryBoundControl)
{
    CTokenFixture f;
    ASSERT_NE(f.field, nullptr);
    ASSERT_NE(f.copy, nullptr);
    f.SetGlobal("token", f.field);
    struct SCase
    {
        const char* script;
        const char* error; // nullptr: runs
        const char* after;
    };
    // An unknown name clears the value to "" without an error, while a missing or table argument
    // raises an error and leaves the last value in place.
    const SCase cases[] = {
        {"token.setPrototype('tokens/orc.png')", nullptr, "tokens/orc.png"},
        {"result = token.getPrototype()", nullptr, "tokens/orc.png"},
        {"token.setPrototype('tokens/none.png')", nullptr, ""}, // no such prototype: cleared
        {"token.setPrototype('tokens/elf.png')", nullptr, "tokens/elf.png"},
        {"token.setPrototype()", "Invalid parameter to setPrototype", "tokens/elf.png"},
        {"token.setPrototype({})", "Invalid parameter to setPrototype", "tokens/elf.png"},
        {"result = token.populateFromImageNode('nowhere', 1)", nullptr, "tokens/elf.png"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.script);
        // Run returns 0 when the script runs without error; on failure the message is left in
        // f.error.
        const int result = f.Run(c.script);
        if (c.error)
            EXPECT_NE(f.error.find(c.error), std::string::npos) << f.error;
        else
            EXPECT_EQ(result, 0) << f.error;
        EXPECT_EQ(f.NodeName(), c.after);
        EXPECT_EQ(f.copy->Value()->GetPrototypeName(), c.after);
    }
    // result was last assigned by populateFromImageNode, which overwrote the name from
    // getPrototype, so nil is what it returns for a node that does not exist.
    EXPECT_EQ(f.Global("result"), "nil");
    ASSERT_EQ(f.Run("node = token.getDatabaseNode().getNodeName()"), 0) << f.error;
    // The bound node's full path is the record name and the field name joined by a dot.
    EXPECT_EQ(f.Global("node"), "pc.token");
}

TEST(TokenControl, TokensDroppedOnItAreTakenAndOtherDropsGoOn)
{
    CTokenFixture f;
    ASSERT_NE(f.field, nullptr);
    CDragDropToken token;
    token.SetType("token");
    token.SetTokenPrototype(std::string("tokens/orc.png"));
    // A drop of type "token" is handled, stores the name in the node and resolves it to a
    // registered prototype object.
    EXPECT_EQ(f.field->OnDrop(qv::kWmLButtonUp, 0, 0, &token), kMouseHandled);
    EXPECT_EQ(f.NodeName(), "tokens/orc.png");
    EXPECT_NE(f.field->Value()->GetPrototype(), nullptr);

    CDragDropToken number;
    number.SetType("number");
    number.SetNumberData(4);
    // A drop of another type, or no drop at all, comes back unhandled so it can go on to other
    // handlers, and the stored name stays as it was.
    EXPECT_FALSE(IsMouseHandled(f.field->OnDrop(qv::kWmLButtonUp, 0, 0, &number)));
    EXPECT_FALSE(IsMouseHandled(f.field->OnDrop(qv::kWmLButtonUp, 0, 0, nullptr)));
    EXPECT_EQ(f.NodeName(), "tokens/orc.png");
}

// A reload empties the registry while the sheet is open: the field still holds its prototype,
// and closing the window afterwards lets go of it without touching freed memory.
TEST(TokenControl, AReloadWhileTheFieldIsOpenFreesNothingItUses)
{
    CTokenFixture f;
    ASSERT_NE(f.field, nullptr);
    f.SetGlobal("token", f.field);
    ASSERT_EQ(f.Run("token.setPrototype('tokens/orc.png')"), 0) << f.error;
    CTokenPrototype* held = f.field->Value()->GetPrototype();
    ASSERT_NE(held, nullptr);
    TheAssetManager().TokenPictures().Clear();
    EXPECT_EQ(held->Name(), "tokens/orc.png"); // still alive for the field
    EXPECT_EQ(f.field->Value()->GetPrototype(), held);
    WindowStack().CloseAll();
}
