// The extension list: enumeration, Enable order, the dependency report, the state file.
#include "ruleset/ExtensionManager.h"
#include "app/ProgramState.h"
#include "platform/Files.h"
#include "ruleset/RulesetLoader.h"
#include "ruleset/RulesetSession.h"
#include "tests/ruleset/RulesetTestData.h"
#include "tests/script/ScriptTestSupport.h"
#include "tests/support/TestSupport.h"

#include <climits>
#include <gtest/gtest.h>
#include <sstream>

namespace
{
// One dependency or ruleset requirement of a test extension; an empty min or max leaves its bound
// out of the description, so that side is unbounded.
struct SDependency
{
    std::string name, min, max;
};

// Builds the text of an extension.xml. Each entry in deps becomes a dependency element with
// optional minversion and maxversion, and each entry in rulesets becomes a ruleset element with
// minrelease and maxrelease. For example, Description("NeedsB", "1.0", {{"B", "", ""}}) gives
// "<root><properties><name>NeedsB</name><version>1.0</version><dependency><name>B</name></dependency></properties><base/></root>".
// The text is inserted without escaping, so a name that needs markup characters must be passed
// with its entities already written.
std::string Description(const std::string& name, const std::string& version,
                        const std::vector<SDependency>& deps, const std::vector<SDependency>& rulesets = {})
{
    std::string xml = "<root><properties><name>" + name + "</name><version>" + version + "</version>";
    for (const auto& d : deps)
        xml += "<dependency><name>" + d.name + "</name>" +
               (d.min.empty() ? "" : "<minversion>" + d.min + "</minversion>") +
               (d.max.empty() ? "" : "<maxversion>" + d.max + "</maxversion>") + "</dependency>";
    for (const auto& r : rulesets)
        xml += "<ruleset><name>" + r.name + "</name>" +
               (r.min.empty() ? "" : "<minrelease>" + r.min + "</minrelease>") +
               (r.max.empty() ? "" : "<maxrelease>" + r.max + "</maxrelease>") + "</ruleset>";
    return xml + "</properties><base/></root>";
}

// The folder name and the name the description declares may differ, and enumeration goes by the
// declared one. data is joined without a separator, so it must already end with one.
void Install(const std::string& data, const std::string& folder, const std::string& description)
{
    qvtest::WriteFile(data + "extensions/" + folder + "/extension.xml", description);
}

// Comma-joins the names without a leading comma; an empty list gives "".
std::string Join(const std::list<std::string>& names)
{
    std::string text;
    for (const auto& n : names)
        text += (text.empty() ? "" : ",") + n;
    return text;
}

// A set of installed extensions used by the order and report tables.
class Extensions : public ::testing::Test
{
protected:
    // The fixture installs plain extensions, dependency chains, a missing dependency, versioned
    // libraries for bound checks, a ruleset bound, a dependency chain of depth three and a cycle.
    // Enumerate runs last so that it sees every folder.
    void SetUp() override
    {
        const std::string& d = data.Path();
        for (const char* plain : {"A", "B", "C", "X"})
            Install(d, plain, Description(plain, "1.0", {}));
        Install(d, "NeedsB", Description("NeedsB", "1.0", {{"B", "", ""}}));
        Install(d, "NeedsNeedsB", Description("NeedsNeedsB", "1.0", {{"NeedsB", "", ""}, {"C", "", ""}}));
        Install(d, "NeedsAbsent", Description("NeedsAbsent", "1.0", {{"A", "", ""}, {"Absent", "", ""}}));
        // Lib15, Lib20, Lib21 and Lib11 straddle the bounds below: Lib21 is above UpTo20's maximum
        // of 2.0, and Lib11 is below From12's minimum of 1.2. These are the two that the report
        // table lists as incompatible.
        Install(d, "Lib15", Description("Lib15", "1.5", {}));
        Install(d, "Lib20", Description("Lib20", "2.0", {}));
        Install(d, "Lib21", Description("Lib21", "2.1", {}));
        Install(d, "Lib11", Description("Lib11", "1.1", {}));
        Install(
            d, "UpTo20",
            Description("UpTo20", "1.0", {{"Lib15", "", "2.0"}, {"Lib20", "", "2.0"}, {"Lib21", "", "2.0"}}));
        Install(d, "From12", Description("From12", "1.0", {{"Lib11", "1.2", ""}, {"Lib15", "1.2", ""}}));
        // Accepts ruleset Starter only up to release 3.0. The report test runs with release 3.1,
        // so NeedsOld, which depends on this extension, is reported incompatible.
        Install(d, "OldRuleset", Description("OldRuleset", "1.0", {}, {{"Starter", "", "3.0"}}));
        Install(d, "NeedsOld", Description("NeedsOld", "1.0", {{"OldRuleset", "", ""}}));
        // Deep reaches the missing Absent only through NeedsAbsent.
        Install(d, "Deep", Description("Deep", "1.0", {{"NeedsAbsent", "", ""}}));
        // CycleA and CycleB need each other, so no order puts both dependencies first.
        Install(d, "CycleA", Description("CycleA", "1.0", {{"CycleB", "", ""}}));
        Install(d, "CycleB", Description("CycleB", "1.0", {{"CycleA", "", ""}}));
        manager.Enumerate(d);
    }
    qvtest::ScopedDataFolder data;
    CExtensionManager manager;
};

struct SEnableCase
{
    // Names passed to Enable one after another.
    std::vector<std::string> enable; // in this order
    // EnabledList comma-joined after the last call.
    std::string expected;
    // The return value of the last Enable only; earlier returns are overwritten.
    int lastResult;
};

// With A, C, B, X each plain one goes after the first entry: A, then A,C, then A,B,C, then
// A,X,B,C. Dependencies come before the extension that needs them, in declared order and
// recursively. A second A changes nothing. An unknown name returns 0 and adds nothing. A missing
// dependency returns -1 but keeps A, and a cycle returns -1 with nothing enabled.
const SEnableCase kEnableCases[] = {
    {{"X"}, "X", 0},
    {{"A", "X"}, "A,X", 0},
    {{"A", "C", "B", "X"}, "A,X,B,C", 0}, // each plain one goes after the first entry
    {{"A", "NeedsB"}, "A,B,NeedsB", 0},
    {{"NeedsB"}, "B,NeedsB", 0},
    {{"A", "A"}, "A", 0},
    {{"A", "NeedsNeedsB"}, "A,B,NeedsB,C,NeedsNeedsB", 0},
    {{"NeedsAbsent"}, "A", -1}, // the installed dependency stays enabled
    {{"Unknown"}, "", 0},
    {{"CycleA"}, "", -1},
};

// Gives each table row the full set of installed extensions from the fixture.
class EnableOrder : public Extensions, public ::testing::WithParamInterface<SEnableCase>
{
};
} // namespace

TEST_P(EnableOrder, PutsDependenciesFirst)
{
    const SEnableCase& c = GetParam();
    int result = 0;
    // Only the final result is compared, so a failure in an earlier call shows only through the
    // list.
    for (const std::string& name : c.enable)
        result = manager.Enable(name, false);
    EXPECT_EQ(Join(manager.EnabledList()), c.expected);
    EXPECT_EQ(result, c.lastResult);
}

// Rows are named case0 to case9 by their index in the table.
INSTANTIATE_TEST_SUITE_P(Table, EnableOrder, ::testing::ValuesIn(kEnableCases),
                         [](const ::testing::TestParamInfo<SEnableCase>& info)
                         { return "case" + std::to_string(info.index); });

namespace
{
struct SCheckCase
{
    const char* name;
    // Expected report texts: each listed name sits on its own line, indented by four blanks.
    std::string missing, incompatible;
    int result;
};

// Deep reports Absent, not NeedsAbsent, so missing names are found through the chain. NotInstalled
// returns 1 with both texts empty. A cycle is reported once, as the path back to its start.
const SCheckCase kCheckCases[] = {
    {"A", "", "", 0},
    {"NeedsB", "", "", 0},
    {"NeedsAbsent", "    Absent\n", "", 1},
    {"UpTo20", "", "    Lib21\n", 1},
    {"From12", "", "    Lib11\n", 1},
    {"NeedsOld", "", "    OldRuleset (incompatible with ruleset Starter)\n", 1},
    {"Deep", "    Absent\n", "", 1},
    {"NotInstalled", "", "", 1},
    {"CycleA", "", "    CycleA -> CycleB -> CycleA (dependency cycle)\n", 1},
};

class DependencyReport : public Extensions, public ::testing::WithParamInterface<SCheckCase>
{
};
} // namespace

TEST_P(DependencyReport, ListsMissingAndIncompatible)
{
    const SCheckCase& c = GetParam();
    CRulesetSession session;
    session.rulesetName = "Starter";
    // ParseVersionNumber("3.1") gives 3001, which is above the 3000 of OldRuleset's "3.0" bound.
    session.SetRulesetRelease(ParseVersionNumber("3.1"));
    std::string missing, incompatible;
    EXPECT_EQ(manager.CheckDependencies(c.name, missing, incompatible, "Starter", session), c.result)
        << c.name;
    EXPECT_EQ(missing, c.missing) << c.name;
    EXPECT_EQ(incompatible, c.incompatible) << c.name;
}

// Test names come from the row names, which are all plain letters and therefore valid identifiers.
INSTANTIATE_TEST_SUITE_P(Table, DependencyReport, ::testing::ValuesIn(kCheckCases),
                         [](const ::testing::TestParamInfo<SCheckCase>& info)
                         { return std::string(info.param.name); });

TEST(ExtensionVersions, ParseAsMajorTimesThousandPlusMinor)
{
    // A version is major times 1000 plus the minor part read as a whole number, so "1.5" gives
    // 1005 but "1.50" gives 1050. Empty, non-numeric and null text give 0. Overflowing or negative
    // text gives INT_MAX.
    const std::pair<const char*, int> cases[] = {
        {"2", 2000}, {"2.5", 2005}, {"1.5", 1005}, {"1.50", 1050},          {"", 0},
        {"abc", 0},  {nullptr, 0},  {"3.1", 3001}, {"99999999.9", INT_MAX}, {"-1", INT_MAX}};
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ParseVersionNumber(text), value) << (text ? text : "(none)");
}

// Extensions are found as folders holding extension.xml and as .ext packs.
TEST(ExtensionEnumeration, FoldersPacksAndSkippedEntries)
{
    qvtest::ScopedDataFolder data;
    const std::string& d = data.Path();
    Install(d, "Plain", Description("Plain", "1.0", {}));
    Install(d, "Shadowed", Description("FromFolder", "1.0", {}));
    Install(d, ".hidden", Description("Hidden", "1.0", {}));
    Install(d, "NoProperties", "<root><base/></root>");
    Install(d, "Unparsable", "<root><properties>");
    qvtest::WriteFile(d + "extensions/Empty/readme.txt", "nothing");
    // Packs made by the build from the fixture folders.
    std::string fixtures = qvtest::BuiltData() + "fixtures/";
    ASSERT_TRUE(qv::FileExists(fixtures + "Packed.ext")) << "fixture packs are built with the data";
    // This pack shares its base name with the Shadowed folder, and only the pack's extension
    // (Packed) appears in the listing.
    qvtest::WriteFile(d + "extensions/Shadowed.ext", qvtest::ReadFile(fixtures + "Packed.ext"));
    // An upper-case .EXT suffix is accepted as well.
    qvtest::WriteFile(d + "extensions/CAPS.EXT", qvtest::ReadFile(fixtures + "PackedForm.ext"));
    // A pack named only ".ext" is absent from the expected listing.
    qvtest::WriteFile(d + "extensions/.ext", qvtest::ReadFile(fixtures + "Packed.ext"));

    CExtensionManager manager;
    manager.Enumerate(d);
    std::string names;
    for (const auto& [name, info] : manager.Installed())
        names += name + "=" + info.folder + ";";
    // Hidden, NoProperties, Unparsable, Empty and FromFolder are all absent. The keys are the
    // declared names, and folder holds the folder or pack file the extension came from.
    EXPECT_EQ(names, "Packed=Shadowed.ext;PackedForm=CAPS.EXT;Plain=Plain;");
    EXPECT_EQ(manager.GetFolderName("Plain"), "Plain");
    EXPECT_EQ(manager.GetFolderName("Nothing"), "");
    // 1005 means version 1.5 under the scheme tested above.
    EXPECT_EQ(manager.Find("PackedForm")->version, 1005);
    EXPECT_EQ(manager.Find("PackedForm")->author, "Quorvik fixtures");
}

TEST(ExtensionState, SavedChoiceReadsBackAndCommandLineHostKeepsIt)
{
    qvtest::ScopedDataFolder data;
    const std::string& d = data.Path();
    Install(d, "A", Description("A", "1.0", {}));
    // The entities in the declared name decode to B&<", which is the name Enable uses below.
    Install(d, "Amp", Description("B&amp;&lt;&quot;", "1.0", {{"A", "", ""}}));
    CExtensionManager manager;
    manager.Enumerate(d);
    // ProgramMode is global, so it is reset to ModeNone at the end of this test.
    ProgramMode = ModeHost;
    // Enabling this extension also enables its dependency A, so two extensions are saved.
    manager.Enable("B&<\"", false);
    ASSERT_TRUE(manager.SaveExtensionState(d, "Game", "extensionstate.xml"));
    // The saved file writes the special characters as numeric character references.
    EXPECT_EQ(qvtest::ReadFile(d + "campaigns/Game/extensionstate.xml"),
              "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<extensionstate version=\"2.2\">\n"
              "\t<extension name=\"A\">\n\t\t<loaded />\n\t</extension>\n"
              "\t<extension name=\"B&#38;&#60;&#34;\">\n\t\t<loaded />\n\t</extension>\n</extensionstate>\n");
    std::set<std::string> names;
    ReadExtensionState(d, "Game", "extensionstate.xml", names);
    EXPECT_EQ(names, (std::set<std::string>{"A", "B&<\""}));

    // A host started from the command line restores the choice instead of saving an empty one.
    CExtensionManager restarted;
    restarted.Enumerate(d);
    // Returns 2, one for each name restored from the file.
    EXPECT_EQ(restarted.RestoreSavedSelection(d, "Game", "extensionstate.xml"), 2);
    // Saving after the restore writes both names again instead of an empty choice.
    ASSERT_TRUE(restarted.SaveExtensionState(d, "Game", "extensionstate.xml"));
    names.clear();
    ReadExtensionState(d, "Game", "extensionstate.xml", names);
    EXPECT_EQ(names.size(), 2u);

    // Clients and local mode write nothing; a broken or missing file selects nothing.
    for (int mode : {ModeClient, ModeLocal})
    {
        ProgramMode = mode;
        // Saving returns false in client and local mode, and the check below shows no file is
        // created.
        EXPECT_FALSE(manager.SaveExtensionState(d, "Other", "extensionstate.xml"));
    }
    EXPECT_FALSE(qv::FileExists(d + "campaigns/Other/extensionstate.xml"));
    qvtest::WriteFile(d + "campaigns/Broken/extensionstate.xml", "<extensionstate><extension name=");
    names.clear();
    ReadExtensionState(d, "Broken", "extensionstate.xml", names);
    ReadExtensionState(d, "Missing", "extensionstate.xml", names);
    // A campaign name that climbs out with "../" yields no names, even though the Game file
    // exists.
    ReadExtensionState(d, "../Game", "extensionstate.xml", names);
    EXPECT_TRUE(names.empty());
    ProgramMode = ModeNone;
}

TEST(ExtensionState, AChosenExtensionThatCannotBeReadIsReportedAndStaysChosen)
{
    qvtest::ScopedDataFolder data;
    const std::string& d = data.Path();
    Install(d, "A", Description("A", "1.0", {}));
    Install(d, "Broken", Description("Broken", "1.0", {}));
    ProgramMode = ModeHost;
    {
        CExtensionManager manager;
        manager.Enumerate(d);
        manager.Enable("A", false);
        manager.Enable("Broken", false);
        ASSERT_TRUE(manager.SaveExtensionState(d, "Game", "extensionstate.xml"));
    }
    const std::string saved = qvtest::ReadFile(d + "campaigns/Game/extensionstate.xml");
    // The extension's description is damaged between two sessions; the host starts again.
    Install(d, "Broken", "<root><properties><name>Broken</name>");
    qvtest::LogCapture log;
    CExtensionManager restarted;
    restarted.Enumerate(d);
    EXPECT_TRUE(log.Contains("Ruleset Error: The extension in \"Broken\" cannot be read"));
    // Only A is restored, so the count is 1, and Broken is logged as not installed or unreadable.
    EXPECT_EQ(restarted.RestoreSavedSelection(d, "Game", "extensionstate.xml"), 1);
    EXPECT_TRUE(
        log.Contains("Ruleset Error: The campaign's extension 'Broken' is not installed or cannot be read"));
    ASSERT_TRUE(restarted.SaveExtensionState(d, "Game", "extensionstate.xml"));
    // The file is identical to the first save, so the unreadable extension stays in the saved
    // choice.
    EXPECT_EQ(qvtest::ReadFile(d + "campaigns/Game/extensionstate.xml"), saved);
    ProgramMode = ModeNone;
}
