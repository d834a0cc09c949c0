// Reading window classes: defaults, the size rules, flags written as elements or attributes,
// template expansion, and the compilation of control scripts when the ruleset is loaded.
#include "render/Bitmap.h"
#include "ruleset/AssetManager.h"
#include "tests/ruleset/RulesetHarness.h"
#include "tests/script/ScriptTestSupport.h"
#include "tests/windows/WindowsFixtures.h"
#include "windows/WindowClassReader.h"

using namespace qvtest;

TEST(WindowClass, DefaultsAndAMissingName)
{
    // A class without a name attribute fails to load with -1.
    CClassFromXml unnamed("<windowclass><frame>f</frame></windowclass>");
    EXPECT_EQ(unnamed.result, -1);
    CClassFromXml bare("<windowclass name='w'/>");
    const CWindowClass& c = bare.windowClass;
    EXPECT_EQ(bare.result, 0);
    EXPECT_EQ(c.name, "w");
    EXPECT_EQ(c.minimumWidth, 100);
    EXPECT_EQ(c.minimumHeight, 100);
    EXPECT_EQ(c.maximumWidth, 1025);
    EXPECT_EQ(c.maximumHeight, 768);
    EXPECT_FALSE(c.hasPlacementSize || c.hasPlacementPosition || c.dynamic || c.sharable || c.minimizable);
    EXPECT_EQ(c.Sheetdata(), nullptr);
    EXPECT_EQ(c.fileVersion, 2002);
}

// Each case is traced through the size limits: a given placement dimension caps the minimum, and
// an absent one (0) leaves it alone.
TEST(WindowClass, SizeRules)
{
    struct
    {
        const char* xml;
        int minW, minH, maxW, maxH, placeW, placeH;
    } cases[] = {
        {"<placement><size width='80' height='50'/></placement>", 80, 50, 1025, 768, 80, 50},
        {"<placement><size><width>300</width></size></placement><sizelimits><minimum width='400' "
         "height='120'/>"
         "</sizelimits>",
         300, 120, 1025, 768, 300, 0},
        {"<placement><size width='500' height='90'/></placement><sizelimits><minimum width='200' "
         "height='150'/>"
         "<maximum><width>900</width><height>-5</height></maximum></sizelimits>",
         200, 90, 900, -5, 500, 90},
        {"<sizelimits><minimum><width></width><height>7x</height></minimum></sizelimits>", 100, 7, 1025, 768,
         0, 0},
    };
    for (const auto& t : cases)
    {
        CClassFromXml xml(std::string("<windowclass name='w'>") + t.xml + "</windowclass>");
        const CWindowClass& c = xml.windowClass;
        EXPECT_EQ(c.minimumWidth, t.minW) << t.xml;
        EXPECT_EQ(c.minimumHeight, t.minH) << t.xml;
        EXPECT_EQ(c.maximumWidth, t.maxW) << t.xml;
        EXPECT_EQ(c.maximumHeight, t.maxH) << t.xml;
        EXPECT_EQ(c.placementWidth, t.placeW) << t.xml;
        EXPECT_EQ(c.placementHeight, t.placeH) << t.xml;
    }
}

TEST(WindowClass, ValuesWrittenAsTextOrAttributes)
{
    CClassFromXml text(
        "<windowclass name='a'><frame>sheet</frame><datasource>charsheet</datasource>"
        "<minimize>mini</minimize><sharable><shareas>sheet</shareas></sharable><playercontrol/>"
        "<softclose/><nodelete/><tooltip><field>name</field><text>ignored</text></tooltip>"
        "<placement><position><x>-20</x><y>30</y></position></placement>"
        "<sizelimits><dynamic><resize>vertical</resize><hostcontrol>1</hostcontrol></dynamic></sizelimits>"
        "</windowclass>");
    auto icon = std::make_unique<CBitmap>();
    // PutObject returns the stored bitmap, and the class must keep that same pointer as its
    // minimize icon.
    CBitmap* mini = text.icons.PutObject("mini", std::move(icon));
    CWindowClass a;
    // Loaded again by hand because the helper's own class was read before the "mini" icon was
    // registered.
    ASSERT_EQ(a.Load(text.document->FindChild("windowclass"), 2002, text.icons), 0);
    EXPECT_EQ(a.frameName, "sheet");
    EXPECT_EQ(a.dataSource, "charsheet");
    EXPECT_EQ(a.minimizeIcon, mini);
    EXPECT_TRUE(a.minimizable && a.sharable && a.playerControl && a.softClose && a.noDelete);
    EXPECT_EQ(a.shareName, "sheet");
    EXPECT_EQ(a.tooltipField, "name");
    // A text child next to a field child leaves the tooltip text empty.
    EXPECT_EQ(a.tooltipText, "");
    EXPECT_TRUE(a.hasPlacementPosition);
    EXPECT_EQ(a.positionX, -20);
    EXPECT_EQ(a.positionY, 30);
    EXPECT_TRUE(a.dynamic);
    EXPECT_EQ(a.resizeMode, CWindowClass::kResizeVertical);
    EXPECT_TRUE(a.hostControl);

    CClassFromXml attributes(
        "<windowclass name='b'><frame name='sheet'/><datasource name='charsheet'/>"
        "<minimize icon='unknown'/><tooltip text='Fixed'/><sizelimits><dynamic resize='Vertical'"
        " hostcontrol=''/></sizelimits></windowclass>");
    const CWindowClass& b = attributes.windowClass;
    EXPECT_EQ(b.frameName, "sheet");
    EXPECT_EQ(b.dataSource, "charsheet");
    EXPECT_TRUE(b.minimizable);
    // An icon name that is not registered leaves the icon null, but the class is still
    // minimizable.
    EXPECT_EQ(b.minimizeIcon, nullptr);
    EXPECT_EQ(b.tooltipText, "Fixed");
    EXPECT_EQ(b.resizeMode, CWindowClass::kResizeBoth); // the comparison is exact
    // An empty hostcontrol attribute counts as set, while the empty hostcontrol element below
    // reads as false.
    EXPECT_TRUE(b.hostControl);

    CClassFromXml emptyHost(
        "<windowclass name='c'><sizelimits><dynamic><hostcontrol/><resize>horizontal</resize>"
        "</dynamic></sizelimits></windowclass>");
    EXPECT_FALSE(emptyHost.windowClass.hostControl);
    EXPECT_EQ(emptyHost.windowClass.resizeMode, CWindowClass::kResizeHorizontal);
}

TEST(WindowClass, LongValuesAreCutToTheirFields)
{
    std::string longName(300, 'n'), longText(2000, 't');
    CClassFromXml xml("<windowclass name='" + longName + "'><frame>" + longName + "</frame><tooltip text='" +
                      longText + "'/></windowclass>");
    // The name and the frame are cut to 255 characters and the tooltip text to 1023.
    EXPECT_EQ(xml.windowClass.name.size(), 255u);
    EXPECT_EQ(xml.windowClass.frameName.size(), 255u);
    EXPECT_EQ(xml.windowClass.tooltipText.size(), 1023u);
}

// The label template replaces a direct child with its stringcontrol, which keeps the child's name
// attribute and its own children beside the template's font, and the XML comment does not appear
// among the children.
TEST(WindowClass, TemplatesOfDirectChildrenAreExpandedAndTheWrittenSheetIsKept)
{
    CClassFromXml xml(
        "<template name='label'><stringcontrol><font>f</font></stringcontrol></template>"
        "<windowclass name='w'><sheetdata><label name='a'><static>A</static></label>"
        "<genericcontrol name='b'><label/></genericcontrol><!-- note --></sheetdata></windowclass>");
    CDataNode* sheet = xml.windowClass.Sheetdata();
    ASSERT_NE(sheet, nullptr);
    std::vector<std::string> tags;
    for (CDataNode* child : sheet->Children())
        tags.push_back(child->GetName());
    EXPECT_EQ(tags, (std::vector<std::string>{"stringcontrol", "genericcontrol"}));
    CDataNode* a = sheet->FindChild("stringcontrol");
    EXPECT_STREQ(a->GetAttribute("name"), "a");
    EXPECT_STREQ(a->GetChildText("font"), "f");
    EXPECT_STREQ(a->GetChildText("static"), "A");
    // A template tag deeper down is left to the control factory.
    EXPECT_NE(sheet->FindChild("genericcontrol")->FindChild("label"), nullptr);
    // The unexpanded copy still starts with the label tag as written.
    EXPECT_STREQ(xml.windowClass.UnexpandedSheetdata()->FirstChild()->GetName(), "label");
}

TEST(WindowClass, TheLaterDefinitionOfANameWinsAndScriptsAreCompiledAtLoad)
{
    CRulesetHarness harness("Tiny");
    // The file defines "w" twice and then a class "old"; its scripts cover a valid one, two that
    // fail to compile and one whose file does not exist.
    harness.RulesetFile("base.xml",
                        "<root version='3.1'><windowclass name='w'><frame>first</frame></windowclass>"
                        "<windowclass name='w'><frame>second</frame><sheetdata>"
                        "<c><script>function f() end</script></c><u><script>broken (</script></u>"
                        "<d name='d'><script>this is not lua</script></d>"
                        "<e name='e'><script file='missing.lua'/></e>"
                        "</sheetdata></windowclass><windowclass name='old'/></root>");
    InstallWindowClassReader(harness.loader);
    ASSERT_EQ(harness.Load(), CRulesetLoader::ELoadResult::Loaded);
    const auto* w = harness.assets.WindowClasses().FindObject<CWindowClass>("w");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->frameName, "second");
    // The root version "3.1" is stored as 3001.
    EXPECT_EQ(w->fileVersion, 3001);
    // Chunk names: the class and the control's name, "<unnamed>" without one.
    EXPECT_EQ(harness.console.With("Script Error").size(), 2u);
    EXPECT_EQ(harness.console.With("\"w:d\"").size(), 1u);
    EXPECT_EQ(harness.console.With("\"w:<unnamed>\"").size(), 1u);
    EXPECT_EQ(harness.console.With("Ruleset Warning: Could not load script file missing.lua").size(), 1u);
}
