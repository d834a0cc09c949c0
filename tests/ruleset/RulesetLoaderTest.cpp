// Ruleset loading: the order in which definitions replace each other across files, includes
// and extensions; the error boxes and their choices; the guards; unload and reload.
#include "app/ProgramState.h"
#include "database/DataFile.h"
#include "database/DataNode.h"
#include "database/DieShapeNames.h"
#include "database/ImageUpdateFolder.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "render/Bitmap.h"
#include "render/BitmapFrame.h"
#include "render/TextState.h"
#include "ruleset/KeptElement.h"
#include "ruleset/Template.h"
#include "ruleset/TokenPrototype.h"
#include "tests/gfx/TestPictures.h"
#include "tests/ruleset/RulesetHarness.h"

#include <gtest/gtest.h>
#include <map>
#include <openssl/sha.h>
#include <tinyxml.h>

namespace
{
using qvtest::CRulesetHarness;
using Files = std::map<std::string, std::string>;

// Which definition of the window class "f" won: the `id` attribute of the kept element.
std::string WinnerOf(CAssetMap& map, const std::string& name = "f")
{
    // Gives "-" when nothing of that name was registered and "?" when the kept element has no id
    // attribute, so a table row can expect either result as distinct from any real id.
    const CKeptElement* kept = map.FindObject<CKeptElement>(name);
    if (!kept)
        return "-";
    const char* id = kept->Element()->Attribute("id");
    return id ? id : "?";
}

// The attributes string is pasted straight after "<root", so it must start with a space, as in "
// version='2.1'".
std::string Root(const std::string& body, const std::string& attributes = "")
{
    return "<root" + attributes + ">" + body + "</root>";
}

// One table row: a description printed with each failed check, the ruleset files keyed by their
// path inside the ruleset folder, and the id expected to win.
struct SOrderCase
{
    const char* what;
    Files files;
    std::string winner;
};

// Includes are read in place, in document order. Tracing the self-include row: base includes
// a.xml, which defines id 1 and includes b.xml; b defines id 2 but its include of ./a.xml is
// refused, so a.xml and "./a.xml" count as the same file; base then defines id 3, which wins. In
// the c.xml row, the second include is skipped, so id 1 does not come back after id 2. The nesting
// row also shows the include's text form and a subfolder path.
const SOrderCase kOrderCases[] = {
    {"the second definition in one file wins",
     {{"base.xml", Root("<windowclass name='f' id='1'/><windowclass name='f' id='2'/>")}},
     "2"},
    {"an included file's definition takes its place in document order",
     {{"base.xml",
       Root("<windowclass name='f' id='1'/><includefile source='a.xml'/><windowclass name='f' id='3'/>")},
      {"a.xml", Root("<windowclass name='f' id='2'/>")}},
     "3"},
    {"a definition after the include is replaced by nothing in it",
     {{"base.xml", Root("<windowclass name='f' id='1'/><includefile source='a.xml'/>")},
      {"a.xml", Root("<windowclass name='f' id='2'/>")}},
     "2"},
    {"includes nest",
     {{"base.xml", Root("<includefile>a.xml</includefile><windowclass name='g' id='x'/>")},
      {"a.xml", Root("<windowclass name='f' id='1'/><includefile source='sub/b.xml'/>")},
      {"sub/b.xml", Root("<windowclass name='f' id='2'/>")}},
     "2"},
    {"element names are matched exactly",
     {{"base.xml", Root("<windowclass name='f' id='1'/><WindowClass name='f' id='2'/>")}},
     "1"},
    {"a definition without a name is not registered", {{"base.xml", Root("<windowclass id='1'/>")}}, "-"},
    {"an include without source does nothing",
     {{"base.xml", Root("<windowclass name='f' id='1'/><includefile/>")}},
     "1"},
    {"a file including itself is refused, the rest loads",
     {{"base.xml", Root("<includefile source='a.xml'/><windowclass name='f' id='3'/>")},
      {"a.xml", Root("<windowclass name='f' id='1'/><includefile source='b.xml'/>")},
      {"b.xml", Root("<includefile source='./a.xml'/><windowclass name='f' id='2'/>")}},
     "3"},
    {"a file reached a second time is not read again",
     {{"base.xml",
       Root("<includefile source='c.xml'/><windowclass name='f' id='2'/><includefile source='./c.xml'/>")},
      {"c.xml", Root("<windowclass name='f' id='1'/>")}},
     "2"},
    {"base.xml including itself is refused",
     {{"base.xml", Root("<windowclass name='f' id='1'/><includefile source='base.xml'/>")}},
     "1"},
};

// The fixture is empty; each test body takes its row from GetParam().
class DefinitionOrder : public ::testing::TestWithParam<SOrderCase>
{
};
} // namespace

TEST_P(DefinitionOrder, LaterDefinitionReplacesEarlier)
{
    const SOrderCase& c = GetParam();
    // A fresh harness per row, named "Test", so RulesetFile writes under rulesets/Test/ and no row
    // sees another's files.
    CRulesetHarness harness("Test");
    for (const auto& [name, text] : c.files)
        harness.RulesetFile(name, text);
    // ASSERT stops the row when the load fails, so WinnerOf never runs over a half-built map;
    // streaming c.what names the row in the failure output.
    ASSERT_EQ(harness.Load(), CRulesetLoader::ELoadResult::Loaded) << c.what;
    EXPECT_EQ(WinnerOf(harness.assets.WindowClasses()), c.winner) << c.what;
    // Refused or repeated includes are handled without any message box; only the load errors in
    // the box table below raise one.
    EXPECT_TRUE(harness.boxes.empty()) << c.what;
}

// Test names are made from the row index (case0, case1, …) because the descriptions hold spaces,
// which gtest does not allow in parameter names.
INSTANTIATE_TEST_SUITE_P(Table, DefinitionOrder, ::testing::ValuesIn(kOrderCases),
                         [](const ::testing::TestParamInfo<SOrderCase>& info)
                         { return "case" + std::to_string(info.index); });

// Every kind is defined twice under one name, with id "1" and then id "2", and each map must end
// with one object holding the second definition.
TEST(RulesetLoading, EveryNamedKindReplacesItsEarlierObject)
{
    CRulesetHarness harness("Test");
    std::string twice;
    // For id "2" this yields font colour 000002, a frame whose top-left rect is 0,0,2,2, a die,
    // custom die and window class with id 2, an icon from p2.png and a template whose body is <x
    // id='2'/>.
    for (const char* id : {"1", "2"})
        twice += std::string("<font name='f'><color value='00000") + id + "'/></font>" +
                 "<framedef name='f'><topleft rect='0,0," + id + "," + id +
                 "'/></framedef><die name='f' id='" + id + "'/><customdie name='f' id='" + id +
                 "'/><windowclass name='f' id='" + id + "'/>" + "<icon name='i' file='p" + id +
                 ".png'/><template name='t'><x id='" + id + "'/></template>";
    // The trailing <Font> differs only in case and is not matched, so it must not replace font
    // "f"; its white colour never appears.
    harness.RulesetFile("base.xml", Root(twice + "<Font name='f'><color value='FFFFFF'/></Font>"));
    const std::string icons = qvtest::BuiltData() + "rulesets/Starter/graphics/icons/";
    // The two pictures have different widths, so the icon's width shows which file the kept
    // definition named.
    harness.RulesetFile("p1.png", qvtest::ReadFile(icons + "d6.png"));    // 32 wide
    harness.RulesetFile("p2.png", qvtest::ReadFile(icons + "close.png")); // 16 wide
    ASSERT_EQ(harness.Load(), CRulesetLoader::ELoadResult::Loaded);
    CAssetManager& a = harness.assets;
    // A size of one in each map shows that the second definition replaced the first instead of
    // being added beside it.
    for (CAssetMap* map :
         {&a.Fonts(), &a.Frames(), &a.DieShapes(), &a.WindowClasses(), &a.Icons(), &a.Templates()})
        EXPECT_EQ(map->Size(), 1u);
    // The six-digit value 000002 is expected back with full alpha, giving 0xFF000002.
    EXPECT_EQ(a.Fonts().FindObject<CTextState>("f")->GetColor(), 0xFF000002u);
    // The right edge of the top-left piece comes from the rect 0,0,2,2 of the second framedef.
    EXPECT_EQ(a.Frames().FindObject<CBitmapFrame>("f")->GetPiece(CBitmapFrame::TopLeft).right, 2);
    EXPECT_EQ(WinnerOf(a.DieShapes()), "2");
    EXPECT_EQ(WinnerOf(a.WindowClasses()), "2");
    EXPECT_EQ(a.Icons().FindObject<CBitmap>("i")->GetWidth(), 16);
    // A template's body is its first child element, here <x id='2'/>.
    EXPECT_STREQ(a.Templates().FindObject<CTemplate>("t")->Body()->Attribute("id"), "2");
}

// Versions are read as major*1000+minor: "3.1" gives 3001, "2.2" gives 2002, "1.9" gives 1009, and
// a plain "2" gives 2000. A missing version reads as 2000 and a missing release as 0.
TEST(RulesetLoading, FileVersionsAndRelease)
{
    struct SCase
    {
        std::string root;
        int release, baseVersion;
    };
    // The last row uses <ruleset> as the root element: its version is still read (2002), but the
    // test expects release 0 there, so a release is only taken from a <root> element.
    const SCase cases[] = {
        {"<root release='3.1'>", 3001, 2000},
        {"<root version='2.2' release='2'>", 2000, 2002},
        {"<root version='1.9'>", 0, 1009},
        {"<ruleset release='3.1' version='2.2'>", 0, 2002},
    };
    for (const SCase& c : cases)
    {
        CRulesetHarness harness("Test");
        // The closing tag comes from the opening one: for "<root release='3.1'>" the first space
        // is at 5, so substr(1, 4) is "root" and closing is "</root>".
        std::string closing = "</" + c.root.substr(1, c.root.find(' ') - 1) + ">";
        harness.RulesetFile("base.xml", c.root +
                                            "<windowclass name='w'/><template name='t'><x/></template>"
                                            "<includefile source='a.xml'/>" +
                                            closing);
        // a.xml has no version of its own, so it checks that a file's version is not inherited
        // from the file that includes it.
        harness.RulesetFile("a.xml", "<root><windowclass name='v'/></root>");
        ASSERT_EQ(harness.Load(), CRulesetLoader::ELoadResult::Loaded) << c.root;
        EXPECT_EQ(harness.session.GetRulesetRelease(), c.release) << c.root;
        EXPECT_EQ(harness.assets.WindowClasses().FindObject<CKeptElement>("w")->FileVersion(), c.baseVersion)
            << c.root;
        // Templates carry the same file version as window classes from the same file.
        EXPECT_EQ(harness.assets.Templates().FindObject<CTemplate>("t")->Version(), c.baseVersion) << c.root;
        // An included file without a version is read with 2000 whatever includes it.
        EXPECT_EQ(harness.assets.WindowClasses().FindObject<CKeptElement>("v")->FileVersion(), 2000)
            << c.root;
    }
}

TEST(RulesetLoading, SmallElementsOfTheRuleset)
{
    CRulesetHarness harness("Test");
    // The desktop frame keeps its first non-empty name. Export nodes count only <node> with a
    // name. Accepted rulesets take both the attribute and the text form and skip empty entries. Of
    // the two image update folders, the second lacks <field>, and only one folder is kept. Icons
    // with a missing file or no name, an unknown element, and repeated settings elements are all
    // covered.
    harness.RulesetFile("base.xml", Root(R"(
        <desktopframe>first</desktopframe><desktopframe/><desktopframe></desktopframe>
        <exportinfo><node name="charsheet"/><node/><other name="x"/></exportinfo>
        <importinfo><acceptfrom ruleset="Old"/><acceptfrom>Older</acceptfrom><acceptfrom/></importinfo>
        <imageupdatefolder><rootnode>a</rootnode><folder>b</folder><field>c</field><namefield>d</namefield></imageupdatefolder>
        <imageupdatefolder><rootnode>a</rootnode><folder>b</folder><namefield>d</namefield></imageupdatefolder>
        <icon file="missing.png" name="gone"/><icon name="nofile"/><icon file="p.png"/>
        <unknownthing name="x"/>
        <tooltip id="1"/><tooltip id="2"/><panel name="chat"/>)"));
    // "bytes" does not decode as a picture; the file is still recorded as used because base.xml
    // named it.
    harness.RulesetFile("p.png", "bytes");
    ASSERT_EQ(harness.Load(), CRulesetLoader::ELoadResult::Loaded);
    EXPECT_EQ(harness.assets.DesktopFrameName(), "first");
    EXPECT_EQ(harness.session.exportNodeNames, (std::set<std::string>{"charsheet"}));
    // The ruleset's own name, "Test", is always in the accepted set beside the names read from
    // importinfo.
    EXPECT_EQ(harness.session.acceptedModuleRulesets, (std::set<std::string>{"Old", "Older", "Test"}));
    // ImageUpdateFolders() is program-wide state, not part of the harness.
    ASSERT_EQ(ImageUpdateFolders().size(), 1u);
    EXPECT_EQ(ImageUpdateFolders()[0].nameField, "d");
    const CBitmap* gone = harness.assets.Icons().FindObject<CBitmap>("gone");
    ASSERT_TRUE(gone);
    // An icon whose file cannot be loaded is still registered, with an empty picture of width 0,
    // and one warning is logged.
    EXPECT_EQ(gone->GetWidth(), 0);
    EXPECT_EQ(harness.console.With("Ruleset Warning: Could not load icon resource missing.png").size(), 1u);
    // Only "gone" is registered: the icon without a file adds nothing, and the icon without a name
    // loads its picture and then releases it.
    EXPECT_EQ(harness.assets.Icons().Size(), 1u); // without a name the picture is released
    EXPECT_TRUE(harness.session.IsUsedFile("p.png"));
    // Settings elements such as tooltip keep only their last occurrence, here id 2.
    EXPECT_STREQ(harness.assets.LastSettings("tooltip")->Element()->Attribute("id"), "2");
    EXPECT_TRUE(harness.assets.LastSettings("panel"));

    std::string longName(300, 'n');
    // SetDesktopFrameName keeps at most 255 characters, so the 300-character name comes back cut
    // to 255.
    harness.assets.SetDesktopFrameName(longName);
    EXPECT_EQ(harness.assets.DesktopFrameName().size(), 255u);
}

TEST(RulesetLoading, LaterIssuesPlugTheirReaderIn)
{
    CRulesetHarness harness("Test");
    std::vector<std::string> seen;
    // SetReader replaces the built-in framedef reader and registers a reader for an element that
    // had none.
    harness.loader.Readers().SetReader("framedef",
                                       [&](const SRulesetElement& in) {
                                           seen.push_back(std::string(in.element.GetAttribute("name")) + "@" +
                                                          std::to_string(in.fileVersion));
                                       });
    harness.loader.Readers().SetReader("newthing", [&](const SRulesetElement& in)
                                       { seen.push_back(in.element.GetName()); });
    harness.RulesetFile("base.xml",
                        Root("<framedef name='a'/><newthing/><framedef name='b'/>", " version='2.1'"));
    ASSERT_EQ(harness.Load(), CRulesetLoader::ELoadResult::Loaded);
    // Readers run in document order, and each receives the file version: "2.1" becomes 2001.
    EXPECT_EQ(seen, (std::vector<std::string>{"a@2001", "newthing", "b@2001"}));
    // With its reader replaced, framedef no longer builds any frame.
    EXPECT_TRUE(harness.assets.Frames().Empty());
}

TEST(RulesetLoading, IncludeDepthIsBounded)
{
    CRulesetHarness harness("Test");
    // base.xml starts a chain: each fN.xml defines id N and includes fN+1.xml, sixty files deep.
    harness.RulesetFile("base.xml", Root("<includefile source='f0.xml'/>"));
    for (int i = 0; i < 60; ++i)
        harness.RulesetFile("f" + std::to_string(i) + ".xml",
                            Root("<windowclass name='f' id='" + std::to_string(i) +
                                 "'/><includefile source='f" + std::to_string(i + 1) + ".xml'/>"));
    ASSERT_EQ(harness.Load(), CRulesetLoader::ELoadResult::Loaded);
    // base.xml plus f0 to f(kMaxIncludeDepth-2) fill kMaxIncludeDepth levels, and the next include
    // is refused; with a limit of 32, for example, the winner would be id 30.
    EXPECT_EQ(WinnerOf(harness.assets.WindowClasses()), std::to_string(CRulesetLoader::kMaxIncludeDepth - 2));
    // The chain is cut at one include, so the message is logged once and nothing deeper is tried.
    EXPECT_EQ(harness.console.With("nested too deeply").size(), 1u);
}

TEST(RulesetLoading, IncludeDiamondsReadEachFileOnce)
{
    // Every file includes the next one twice: 2^levels parses if each include read its file.
    constexpr int kLevels = 14;
    CRulesetHarness harness("Test");
    // base.xml also includes f0 twice, so the diamond starts at the top.
    harness.RulesetFile("base.xml", Root("<includefile source='f0.xml'/><includefile source='f0.xml'/>"));
    for (int i = 0; i < kLevels; ++i)
    {
        std::string next = "<includefile source='f" + std::to_string(i + 1) + ".xml'/>";
        harness.RulesetFile("f" + std::to_string(i) + ".xml",
                            Root("<windowclass name='f' id='" + std::to_string(i) + "'/>" + next + next));
    }
    harness.RulesetFile("f" + std::to_string(kLevels) + ".xml", Root("<windowclass name='g' id='last'/>"));
    ASSERT_EQ(harness.Load(), CRulesetLoader::ELoadResult::Loaded);
    // Each file is parsed once per load: base.xml plus f0 to f14 gives 16 documents, not 2^14.
    EXPECT_EQ(harness.loader.DocumentCount(), size_t(kLevels + 2));
    // f14 defines "g" and not "f", so the last "f" is f13's id 13.
    EXPECT_EQ(WinnerOf(harness.assets.WindowClasses()), std::to_string(kLevels - 1));
    EXPECT_TRUE(harness.console.With("Error").empty());
    EXPECT_TRUE(harness.console.With("Warning").empty());
    // The next load reads them all again.
    ASSERT_EQ(harness.Load(), CRulesetLoader::ELoadResult::Loaded);
    // The count is per load, so it stays at 16 after a second load instead of growing to 32.
    EXPECT_EQ(harness.loader.DocumentCount(), size_t(kLevels + 2));
}

struct SBoxCase
{
    const char* what;
    Files files;
    std::string boxText;
};

// boxText is compared as a prefix, because the parse error text goes on with the parser's own
// message after "Error on line".
const SBoxCase kBoxCases[] = {
    {"missing base.xml",
     {},
     "Could not load ruleset root file base.xml.\n\nDo you want to try reloading the data?"},
    {"unparsable base.xml",
     {{"base.xml", "<root><windowclass></root>"}},
     "A XML parse error occurred processing file base.xml\n\nError on line 1: "},
    {"missing included file",
     {{"base.xml", Root("<includefile source='gone.xml'/><windowclass name='f'/>")}},
     "Could not load included file gone.xml.\n\nDo you want to try reloading the data?"},
    {"unparsable included file",
     {{"base.xml", Root("<includefile source='bad.xml'/>")}, {"bad.xml", "<root>"}},
     "A XML parse error occurred processing file bad.xml\n\nError on line "},
};

class LoadErrorBox : public ::testing::TestWithParam<SBoxCase>
{
};

// With no answer set, the harness answers No to a Yes/No box, which ends the load with a quit
// request.
TEST_P(LoadErrorBox, NoRequestsAnOrderlyShutdown)
{
    const SBoxCase& c = GetParam();
    CRulesetHarness harness("Test");
    for (const auto& [name, text] : c.files)
        harness.RulesetFile(name, text);
    EXPECT_EQ(harness.Load(), CRulesetLoader::ELoadResult::QuitRequested) << c.what;
    ASSERT_EQ(harness.boxes.size(), 1u) << c.what;
    EXPECT_EQ(harness.boxes[0].caption, "Error loading data");
    EXPECT_EQ(harness.boxes[0].text.substr(0, c.boxText.size()), c.boxText) << c.what;
    // The type is the Yes/No button set combined with the error icon.
    EXPECT_EQ(harness.boxes[0].type, unsigned(qv::kMbYesNo) | qv::kMbIconError);
    // The quit handler records code -1 instead of ending the test process.
    EXPECT_EQ(harness.quitCodes, std::vector<int>{-1});
    EXPECT_TRUE(harness.loader.QuitRequested());
    EXPECT_FALSE(harness.loader.IsLoaded());
    // Nothing after the failing include was read, and the process is still here.
    EXPECT_FALSE(harness.assets.WindowClasses().Contains("f"));
}

TEST_P(LoadErrorBox, YesRetriesAfterTheFileIsMended)
{
    const SBoxCase& c = GetParam();
    CRulesetHarness harness("Test");
    for (const auto& [name, text] : c.files)
        harness.RulesetFile(name, text);
    // The answer rewrites all three names, so whichever one failed is mended before Yes sends the
    // loader back to reading.
    harness.answer = [&](const std::string&, const std::string&)
    {
        // Whichever file failed is mended before the answer (base.xml is read only once).
        for (const char* name : {"base.xml", "gone.xml", "bad.xml"})
            harness.RulesetFile(name, Root("<windowclass name='f' id='mended'/>"));
        return int(qv::kIdYes);
    };
    EXPECT_EQ(harness.Load(), CRulesetLoader::ELoadResult::Loaded) << c.what;
    // One box shows that the mended files loaded on the first retry.
    EXPECT_EQ(harness.boxes.size(), 1u);
    EXPECT_TRUE(harness.quitCodes.empty());
}

// The same with the ruleset in a pack that the user replaces while the box is up: a load checks a
// pack's file once, so the retry must look at the file again.
TEST_P(LoadErrorBox, YesRetriesAfterThePackIsReplaced)
{
    const SBoxCase& c = GetParam();
    CRulesetHarness harness("Test");
    qvtest::TempDir scratch;
    auto packOf = [&](const Files& files)
    {
        // The box is pushed before the answer runs, so the first pack is made0.pak and the mended
        // one made1.pak, which is a new pack file rather than the one already holding the first
        // entries.
        const std::string made = scratch / ("made" + std::to_string(harness.boxes.size()) + ".pak");
        for (const auto& [name, text] : files)
        {
            CDataFile file;
            file.SetContents(text.data(), uint32_t(text.size()));
            EXPECT_EQ(file.WriteIntoPack(name, made), 1);
        }
        qvtest::WriteFile(harness.Data() + "rulesets/Test.pak", qvtest::ReadFile(made));
    };
    Files first = c.files;
    // The extra entry makes sure the loop writes something, so the pack file exists even for the
    // row that has no base.xml.
    first["readme.txt"] = "a pack is never empty";
    packOf(first);
    harness.answer = [&](const std::string&, const std::string&)
    {
        Files mended = first;
        for (const char* name : {"base.xml", "gone.xml", "bad.xml"})
            mended[name] = Root("<windowclass name='f' id='mended'/>");
        // Test.pak is overwritten while the box is up; the retry must then read the new pack, and
        // "f" below shows it did.
        packOf(mended);
        return int(qv::kIdYes);
    };
    EXPECT_EQ(harness.Load(), CRulesetLoader::ELoadResult::Loaded) << c.what;
    EXPECT_EQ(harness.boxes.size(), 1u) << c.what;
    EXPECT_TRUE(harness.assets.WindowClasses().Contains("f")) << c.what;
}

// Rows are named by index, as for DefinitionOrder.
INSTANTIATE_TEST_SUITE_P(Table, LoadErrorBox, ::testing::ValuesIn(kBoxCases),
                         [](const ::testing::TestParamInfo<SBoxCase>& info)
                         { return "case" + std::to_string(info.index); });

TEST(RulesetLoading, ALoadCutShortIsClearedByTheNext)
{
    CRulesetHarness harness("Test");
    // The window class and the script package come before the failing include, so they are
    // registered when the load is cut short.
    harness.RulesetFile("base.xml", Root("<windowclass name='old' id='1'/><script name='P'>x = 1</script>"
                                         "<includefile source='gone.xml'/>"));
    ASSERT_EQ(harness.Load(), CRulesetLoader::ELoadResult::QuitRequested);
    // A load that ends in a quit request does not take back what it already read.
    EXPECT_TRUE(harness.assets.WindowClasses().Contains("old"));
    harness.RulesetFile("base.xml", Root("<windowclass name='f' id='new'/>"));
    // The next load starts by clearing the leftovers: "old" and package "P" are gone, and only the
    // new base.xml is counted.
    ASSERT_EQ(harness.Load(), CRulesetLoader::ELoadResult::Loaded);
    EXPECT_FALSE(harness.assets.WindowClasses().Contains("old"));
    EXPECT_FALSE(harness.scripts.HasPackage("P"));
    EXPECT_EQ(harness.loader.DocumentCount(), 1u);
}

TEST(RulesetLoading, UnattendedYesDoesNotLoopForever)
{
    CRulesetHarness harness("Test");
    // With no base.xml, every retry fails again, so only the retry limit ends the loop:
    // kMaxRetries boxes, then a quit request.
    harness.answer = [](const std::string&, const std::string&) { return int(qv::kIdYes); };
    EXPECT_EQ(harness.Load(), CRulesetLoader::ELoadResult::QuitRequested);
    EXPECT_EQ(harness.boxes.size(), size_t(CRulesetLoader::kMaxRetries));
}

TEST(RulesetLoading, NamesLeavingTheRulesetAreRefused)
{
    CRulesetHarness harness("Test");
    // Every reference below points outside the ruleset folder: includes, icons by attribute and by
    // text, a package script, a token root, and scripts nested in a template and a window class.
    // Only the nested script named "ok.lua" stays inside.
    harness.RulesetFile("base.xml",
                        Root(R"(<includefile source="../Other/base.xml"/><includefile source="/etc/hosts"/>
        <icon name="a" file="../../secret.png"/><icon name="b">/etc/passwd</icon>
        <script name="S" file="../x.lua"/><tokenroot source="../../tokens"/>
        <template name="t"><x><script file="../../y.lua"/></x></template>
        <windowclass name="w"><script file="../z.lua"/><sheetdata><x><script file="ok.lua"/></x></sheetdata></windowclass>)"));
    // Files are planted at the outside targets, so any read of them would show in the results.
    qvtest::WriteFile(harness.Data() + "rulesets/Other/base.xml",
                      Root("<windowclass name='f' id='escaped'/>"));
    qvtest::WriteFile(harness.Data() + "secret.png", "secret");
    qvtest::WriteFile(harness.Data() + "rulesets/x.lua", "leaked = true");
    ASSERT_EQ(harness.Load(), CRulesetLoader::ELoadResult::Loaded);
    EXPECT_FALSE(harness.assets.WindowClasses().Contains("f"));
    // Refused icons are still registered, like missing ones, with width 0.
    EXPECT_TRUE(harness.assets.Icons().FindObject<CBitmap>("a")->GetWidth() == 0);
    EXPECT_TRUE(harness.assets.Icons().FindObject<CBitmap>("b")->GetWidth() == 0);
    // The package is registered (as every package is, loaded or not) but nothing of the file ran.
    EXPECT_EQ(qvtest::EvaluateInPackage("S", "return leaked and 'ran' or 'empty'"), "empty");
    EXPECT_EQ(harness.console.With("Could not load script file ../x.lua").size(), 1u);
    EXPECT_TRUE(harness.assets.TokenPictures().Empty());
    // Only names inside the ruleset are recorded as used: ok.lua, from inside sheetdata, and
    // base.xml, in that order.
    EXPECT_EQ(harness.session.UsedFiles(), (std::vector<std::string>{"ok.lua", "base.xml"}));
    // Refusals are logged and raise no box, unlike a missing include.
    EXPECT_TRUE(harness.boxes.empty());
    EXPECT_FALSE(harness.console.With("Refused").empty());
}

namespace
{
// The fixture extensions installed beside the "Starter" folder.
class ExtensionLoading : public ::testing::Test
{
protected:
    // Enumerate has to run after the folders are copied so it finds all six fixture extensions.
    void SetUp() override
    {
        harness.InstallStarterFolder();
        for (const char* name : {"StarterPlus", "StarterMore", "Broken", "CycleA", "CycleB", "Escaping"})
            harness.InstallFixtureExtension(name);
        harness.extensions.Enumerate(harness.Data());
    }
    // The default harness uses the ruleset name "Starter", matching the installed folder.
    CRulesetHarness harness;
};
} // namespace

TEST_F(ExtensionLoading, ExtensionsReplaceTheRulesetInLoadOrder)
{
    struct SCase
    {
        std::vector<std::string> enable;
        // The top-left piece's right edge and the picture's width together tell which definition
        // of "sheet" was kept.
        int sheetCorner; // the top-left piece's width tells whose "sheet" frame won
        int sheetWidth;  // and the picture's width which file it was drawn from
        std::string stringFont;
    };
    const SCase cases[] = {
        {{}, 10, 64, "sheettext"},
        {{"StarterPlus"}, 1, 24, "sheetlabel"},
        {{"StarterMore"}, 2, 24, "sheetlabel"}, // its dependency comes first
    };
    for (const SCase& c : cases)
    {
        // The same harness reloads for each row, so the selection is cleared first so that it does
        // not carry over from the row before.
        harness.extensions.ClearSelection();
        for (const auto& name : c.enable)
            harness.extensions.Enable(name, false);
        ASSERT_EQ(harness.Load(), CRulesetLoader::ELoadResult::Loaded);
        const CBitmapFrame* sheet = harness.assets.Frames().FindObject<CBitmapFrame>("sheet");
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->GetPiece(CBitmapFrame::TopLeft).right, c.sheetCorner);
        EXPECT_EQ(sheet->GetBitmap()->GetWidth(), c.sheetWidth);
        const CTemplate* field = harness.assets.Templates().FindObject<CTemplate>("sheetstring");
        EXPECT_STREQ(field->Body()->FirstChildElement("font")->GetText(), c.stringFont.c_str());
        EXPECT_TRUE(harness.boxes.empty());
        EXPECT_TRUE(harness.console.With("Error").empty());
    }
    // The extension's include and package came from the extension; its files are served.
    EXPECT_TRUE(harness.assets.WindowClasses().Contains("plusnotes"));
    EXPECT_EQ(harness.assets.WindowClasses().FindObject<CKeptElement>("plusnotes")->Extension(),
              "StarterPlus");
    EXPECT_EQ(harness.assets.Icons().FindObject<CBitmap>("plusicon")->GetWidth(), 32); // from the ruleset
    EXPECT_TRUE(harness.scripts.HasPackage("Plus"));
    // Every file the extension supplied to the load is listed as served to clients under the
    // extension's name.
    EXPECT_EQ(harness.files.ServedExtensionFiles().at("StarterPlus"),
              (std::set<std::string>{"extension.xml", "plus/more.xml", "plus/plus.lua"}));
    // Extension files are tracked as served, not in the session's list of used ruleset files.
    EXPECT_FALSE(harness.session.IsUsedFile("plus/more.xml"));
}

TEST_F(ExtensionLoading, ABrokenExtensionGetsItsBoxAndLoadingGoesOn)
{
    // Broken is enabled beside StarterPlus to show that a failing extension does not stop the
    // others.
    harness.extensions.Enable("Broken", false);
    harness.extensions.Enable("StarterPlus", false);
    ASSERT_EQ(harness.Load(), CRulesetLoader::ELoadResult::Loaded);
    ASSERT_EQ(harness.boxes.size(), 1u);
    EXPECT_EQ(harness.boxes[0].caption, "Could not load extension");
    // The text is expected to end right after "\n\n", with nothing following it.
    EXPECT_EQ(harness.boxes[0].text, "Error processing extension 'Broken':\n\n");
    // An OK box with the error icon: there is no retry and no quit for an extension.
    EXPECT_EQ(harness.boxes[0].type, unsigned(qv::kMbOk) | qv::kMbIconError);
    EXPECT_TRUE(harness.assets.WindowClasses().Contains("plusnotes"));
    EXPECT_TRUE(harness.quitCodes.empty());
}

TEST_F(ExtensionLoading, CyclesAndEscapesAreRefused)
{
    // Enabling an extension in a dependency cycle returns -1 and leaves nothing enabled, and a
    // "depends on itself" line is logged.
    EXPECT_EQ(harness.extensions.Enable("CycleA", false), -1);
    EXPECT_TRUE(harness.extensions.EnabledList().empty());
    harness.extensions.Enable("Escaping", false);
    ASSERT_EQ(harness.Load(), CRulesetLoader::ELoadResult::Loaded);
    // Escaping loads, but its icon that points outside gets an empty picture and its outside
    // script is refused.
    EXPECT_TRUE(harness.assets.Icons().FindObject<CBitmap>("escaped")->GetWidth() == 0);
    EXPECT_EQ(harness.console.With("Could not load script file ../secret.lua").size(), 1u);
    EXPECT_FALSE(harness.console.With("Refused").empty());
    EXPECT_FALSE(harness.console.With("depends on itself").empty());
    EXPECT_TRUE(harness.boxes.empty());
}

TEST_F(ExtensionLoading, HostExtensionListLoadsEachOnceInItsTurn)
{
    std::vector<std::string> order;
    // The replacement reader records which extension, if any, is being read each time a framedef
    // appears, which shows the order and count of extension loads.
    harness.loader.Readers().SetReader("framedef",
                                       [&](const SRulesetElement& in)
                                       {
                                           if (!in.loader.Files().ExtensionContext().empty())
                                               order.push_back(in.loader.Files().ExtensionContext());
                                       });
    // Enabling StarterMore also enables its dependency StarterPlus; StarterPlus is then added
    // twice to the host list.
    harness.extensions.Enable("StarterMore", false); // StarterPlus, StarterMore
    harness.extensions.AddHostExtension("StarterPlus");
    harness.extensions.AddHostExtension("StarterPlus");
    ASSERT_EQ(harness.Load(), CRulesetLoader::ELoadResult::Loaded);
    // Each extension is read once, in the order shown, despite the duplicate host entries.
    EXPECT_EQ(order, (std::vector<std::string>{"StarterMore", "StarterPlus"}));
}

namespace
{
// A sender that records each direct Send and returns 0; the other sends return -1. The host flag
// drives IsHost, which the token test switches off.
class CRecordingSender : public INetSender
{
public:
    bool IsHost() const override { return host; }
    int Send(const CNetMessage& message, CNetUser* user) override
    {
        sent.push_back({message, user});
        return 0;
    }
    int SendToHost(const CNetMessage&) override { return -1; }
    int SendToAll(const CNetMessage&) override { return -1; }
    std::vector<CNetUser*> LoggedInUsers() const override { return {}; }
    CNetUser* FindUser(const char*) const override { return nullptr; }
    bool host = true;
    std::vector<std::pair<CNetMessage, CNetUser*>> sent;
};
} // namespace

TEST_F(ExtensionLoading, JoiningPlayerHearsTheExtensionFiles)
{
    harness.extensions.Enable("StarterPlus", false);
    ASSERT_EQ(harness.Load(), CRulesetLoader::ELoadResult::Loaded);
    CRecordingSender sender;
    CNetUser user("player");
    // One message per served file of StarterPlus, each sent to the joining user only.
    EXPECT_EQ(harness.extensions.SendExtensionFileList(harness.files, sender, &user), 3);
    ASSERT_EQ(sender.sent.size(), 3u);
    std::vector<std::string> names;
    for (auto& [message, to] : sender.sent)
    {
        EXPECT_EQ(to, &user);
        // Each message carries, in order: the extension name, the file name, a 20-byte SHA-1
        // digest of the file, and its size as an int.
        EXPECT_EQ(message.CodeString(), "CNDCR");
        EXPECT_STREQ(message.ReadString(), "StarterPlus");
        std::string name = message.ReadString();
        names.push_back(name);
        std::string contents =
            qvtest::ReadFile(qvtest::SourceDir() + "data/fixtures/extensions/StarterPlus/" + name);
        // The digest is computed from the fixture source, which was copied unchanged into the data
        // folder.
        unsigned char digest[SHA_DIGEST_LENGTH];
        SHA1(reinterpret_cast<const unsigned char*>(contents.data()), contents.size(), digest);
        const uint8_t* sent = message.ReadBytes(SHA_DIGEST_LENGTH);
        ASSERT_TRUE(sent);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent), 20),
                  std::string(reinterpret_cast<char*>(digest), 20));
        EXPECT_EQ(message.ReadInt(), int32_t(contents.size()));
        EXPECT_FALSE(message.IsBad());
        // No read failed and nothing is left over, so the message holds exactly the four fields.
        EXPECT_EQ(message.Remaining(), 0);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"extension.xml", "plus/more.xml", "plus/plus.lua"}));
    // After sending, the extension context is empty again, so later reads are not filed under
    // StarterPlus.
    EXPECT_TRUE(harness.files.ExtensionContext().empty());
}

TEST(TokenLibrary, JoiningClientGetsOnlyPicturesUsersMaySee)
{
    CRulesetHarness harness;
    harness.InstallStarterFolder();
    const std::string& d = harness.Data();
    // Token pictures are taken only when they read as pictures.
    const std::string p = *qv::gfx::EncodeImagePng(qvtest::MakePicture(2, 2, [](int, int) { return 0xFF808080u; }));
    qvtest::WriteFile(d + "tokens/shared/orc.png", p);
    qvtest::WriteFile(d + "tokens/shared/beasts/wolf.jpg", p);
    qvtest::WriteFile(d + "tokens/shared/notes.txt", "not a picture");
    qvtest::WriteFile(d + "tokens/host/secret.png", p);
    qvtest::WriteFile(d + "campaigns/Game/tokens/boss.png", p);
    harness.RulesetFile("local/trap.png", p);
    std::string base = qvtest::ReadFile(d + "rulesets/Starter/base.xml");
    // The token root is inserted just before the closing tag; 7 is the length of "</root>".
    base.replace(base.find("</root>"), 7,
                 "<tokenroot type='LOCAL'><source>local</source></tokenroot></root>");
    harness.RulesetFile("base.xml", base);

    // Only the load runs as host, which reads the campaign's pictures too; the mode goes back to
    // local afterwards.
    ProgramMode = ModeHost;
    ASSERT_EQ(harness.Load(), CRulesetLoader::ELoadResult::Loaded);
    ProgramMode = ModeLocal;
    std::vector<std::string> all;
    harness.assets.TokenPictures().ForEach([&](const std::string& name, CAsset&) { all.push_back(name); });
    // The library holds every picture that was read, listed in name order, including host-only and
    // campaign pictures.
    EXPECT_EQ(all, (std::vector<std::string>{
                       "campaign/tokens/boss.png", "ruleset/local/trap.png", "ruleset/tokens/beasts/bear.png",
                       "ruleset/tokens/beasts/wolf.png", "ruleset/tokens/foe.png", "ruleset/tokens/hero.png",
                       "tokens/host/secret.png", "tokens/shared/beasts/wolf.jpg", "tokens/shared/orc.png"}));

    CRecordingSender sender;
    CNetUser user("player");
    // Only ruleset/tokens and tokens/shared reach the user: 6 pictures. Host, campaign and LOCAL
    // token-root pictures stay back.
    EXPECT_EQ(harness.assets.SendTokenLibrary(&user, sender), 6);
    std::vector<std::string> sent;
    for (auto& [message, to] : sender.sent)
    {
        EXPECT_EQ(message.CodeString(), "TLIBR");
        std::string name = message.ReadString();
        sent.push_back(name + "=" + message.ReadString());
    }
    // Each names the picture and the folder the token bag files it under.
    EXPECT_EQ(sent, (std::vector<std::string>{
                        "ruleset/tokens/beasts/bear.png=beasts", "ruleset/tokens/beasts/wolf.png=beasts",
                        "ruleset/tokens/foe.png=", "ruleset/tokens/hero.png=",
                        "tokens/shared/beasts/wolf.jpg=beasts", "tokens/shared/orc.png="}));
    // A sender that is not host sends nothing and the count is 0.
    sender.host = false;
    sender.sent.clear();
    EXPECT_EQ(harness.assets.SendTokenLibrary(&user, sender), 0);
}

// Local mode reads token pictures where the host does, so its token bag shows the ruleset's
// and the data folder's pictures; it opens no campaign, whose pictures it leaves.
TEST(TokenLibrary, LocalModeHasTheRulesetsAndTheDataFoldersPictures)
{
    CRulesetHarness harness;
    harness.InstallStarterFolder();
    const std::string& d = harness.Data();
    const std::string p = *qv::gfx::EncodeImagePng(qvtest::MakePicture(2, 2, [](int, int) { return 0xFF808080u; }));
    qvtest::WriteFile(d + "tokens/shared/orc.png", p);
    qvtest::WriteFile(d + "tokens/host/secret.png", p);
    qvtest::WriteFile(d + "campaigns/Game/tokens/boss.png", p);
    ASSERT_EQ(ProgramMode, ModeLocal);
    ASSERT_EQ(harness.Load(), CRulesetLoader::ELoadResult::Loaded);
    std::vector<std::string> all;
    harness.assets.TokenPictures().ForEach([&](const std::string& name, CAsset&) { all.push_back(name); });
    // In local mode the campaign picture is absent, and tokens/host is still listed.
    EXPECT_EQ(all,
              (std::vector<std::string>{"ruleset/tokens/beasts/bear.png", "ruleset/tokens/beasts/wolf.png",
                                        "ruleset/tokens/foe.png", "ruleset/tokens/hero.png",
                                        "tokens/host/secret.png", "tokens/shared/orc.png"}));
}

TEST(RulesetReload, LeavesNothingOfTheOldRuleset)
{
    // The counters outlive the harness: its end unloads the ruleset again, which counts.
    int unloads = 0, rebuilds = 0;
    CRulesetHarness harness;
    harness.InstallStarterFolder();
    harness.InstallFixtureExtension("StarterPlus");
    harness.extensions.Enumerate(harness.Data());
    harness.extensions.Enable("StarterPlus", false);
    // The steps run on each unload and each rebuild; the counts are checked before the harness
    // ends.
    harness.loader.AddUnloadStep([&] { ++unloads; });
    harness.loader.AddRebuildStep([&] { ++rebuilds; });
    ASSERT_EQ(harness.Load(), CRulesetLoader::ELoadResult::Loaded);
    // InitPackages runs the packages' start-up after the load; Plus then reports that it ran after
    // loading.
    harness.scripts.InitPackages();
    EXPECT_EQ(qvtest::EvaluateInPackage("Plus", "return loadedAfter and 'yes' or 'no'"), "yes");
    size_t documents = harness.loader.DocumentCount();
    // A leftover: a package, a frame and a handler the next ruleset does not define.
    qvtest::EvaluateInPackage("Starter", "leftover = 'old'");
    // These leftovers must not survive: a global set in Starter's package and a reader for an
    // element the new ruleset never uses.
    harness.loader.Readers().SetReader("oldonly", [](const SRulesetElement&) {});

    // The next version of the ruleset drops the extension's frame and the Rules package.
    harness.extensions.ClearSelection();
    std::string base = qvtest::ReadFile(harness.Data() + "rulesets/Starter/base.xml");
    // The erase relies on the exact text in the built base.xml; if find misses, npos is passed and
    // erase throws std::out_of_range.
    base.erase(base.find("<script name=\"Rules\""),
               std::string("<script name=\"Rules\" file=\"scripts/rules.lua\" />").size());
    harness.RulesetFile("base.xml", base);

    // One reload runs the unload steps and then the rebuild steps, once each.
    ASSERT_EQ(harness.loader.ReloadRuleset(), CRulesetLoader::ELoadResult::Loaded);
    EXPECT_EQ(unloads, 1);
    EXPECT_EQ(rebuilds, 1);
    EXPECT_FALSE(harness.scripts.HasPackage("Plus"));
    EXPECT_FALSE(harness.scripts.HasPackage("Rules"));
    // The Starter package is rebuilt from scratch, so the global set before the reload is gone.
    EXPECT_EQ(qvtest::EvaluateInPackage("Starter", "return leftover or 'none'"), "none");
    EXPECT_FALSE(harness.assets.WindowClasses().Contains("plusnotes"));
    EXPECT_EQ(
        harness.assets.Frames().FindObject<CBitmapFrame>("sheet")->GetPiece(CBitmapFrame::TopLeft).right, 10);
    EXPECT_TRUE(harness.files.ServedExtensionFiles().empty());
    // Dropping the extension and the Rules script leaves fewer documents than the first load had.
    EXPECT_LT(harness.loader.DocumentCount(), documents);
    // onInit of the new Starter package ran, in the package's fresh state.
    EXPECT_EQ(qvtest::EvaluateInPackage("Starter", "return started and 'yes' or 'no'"), "yes");

    EXPECT_TRUE(DieShapeNames::IsKnown("d6"));
    harness.loader.UnloadRuleset();
    // Unloading also clears the die shape names registered by the ruleset, and then assets,
    // documents, script state and used files.
    EXPECT_FALSE(DieShapeNames::IsKnown("d6"));
    EXPECT_TRUE(harness.assets.IsEmpty());
    EXPECT_EQ(harness.loader.DocumentCount(), 0u);
    EXPECT_FALSE(harness.scripts.HasState());
    EXPECT_TRUE(harness.session.UsedFiles().empty());
}

TEST(RulesetReload, NoAtTheBoxDuringReloadEndsInOrder)
{
    CRulesetHarness harness;
    harness.InstallStarterFolder();
    ASSERT_EQ(harness.Load(), CRulesetLoader::ELoadResult::Loaded);
    // An unclosed charsheet.xml gives a parse error box during the reload, answered No by default.
    harness.RulesetFile("windows/charsheet.xml", "<root><windowclass name='charsheet'>");
    EXPECT_EQ(harness.loader.ReloadRuleset(), CRulesetLoader::ELoadResult::QuitRequested);
    EXPECT_EQ(harness.quitCodes, std::vector<int>{-1});
    // The quit request goes through the handler with -1 and leaves the program-wide QuittingFlag
    // unset.
    EXPECT_FALSE(QuittingFlag);                          // the shell still saves the campaign on its way out
    EXPECT_FALSE(harness.scripts.HasPackage("Starter")); // no onInit for a half-read ruleset
}
