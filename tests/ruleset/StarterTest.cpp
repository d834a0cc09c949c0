// The sample ruleset "Starter" loads cleanly from its folder and from its packs, with every
// kind of definition in the registry and its packages initialised.
#include "database/DieShapeNames.h"
#include "render/Bitmap.h"
#include "render/BitmapFrame.h"
#include "render/TextState.h"
#include "ruleset/KeptElement.h"
#include "ruleset/Template.h"
#include "tests/ruleset/RulesetHarness.h"

#include "tests/ruleset/RulesetTestData.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

namespace
{
// The three forms the Starter ruleset is installed in; every test of the suite below runs once for
// each form.
enum class EForm
{
    Folder,
    Pack,
    PackedPack
};

// Fixture parameterised by the form; Install has to be called before harness.Load so the loader
// reads the chosen source.
class StarterRuleset : public ::testing::TestWithParam<EForm>
{
protected:
    void Install()
    {
        // The folder form uses the harness's own folder install; both pack forms read a built pack
        // file under the build tree's data folder, the second one from the fixtures folder.
        switch (GetParam())
        {
        case EForm::Folder:
            harness.InstallStarterFolder();
            break;
        case EForm::Pack:
            harness.InstallStarterPack(qvtest::BuiltData() + "packs/Starter.pak");
            break;
        case EForm::PackedPack:
            harness.InstallStarterPack(qvtest::BuiltData() + "fixtures/StarterPacked.pak");
            break;
        }
    }
    // One harness per test, so each run starts with empty registries, console and session.
    qvtest::CRulesetHarness harness;
};

} // namespace

TEST_P(StarterRuleset, LoadsEveryKindOfDefinitionWithoutError)
{
    Install();
    // ASSERT ends the test here, because every later lookup needs a loaded ruleset.
    ASSERT_EQ(harness.Load(), CRulesetLoader::ELoadResult::Loaded);
    EXPECT_TRUE(harness.boxes.empty());
    // The test framework only evaluates the streamed message when the expectation fails, which is
    // when the list is not empty, so element 0 exists whenever it is read.
    EXPECT_TRUE(harness.console.With("Error").empty()) << harness.console.With("Error")[0];
    EXPECT_TRUE(harness.console.With("Warning").empty()) << harness.console.With("Warning")[0];
    // Only the folder form counts as not a pack; both pack forms must report a pack.
    EXPECT_EQ(harness.files.RulesetIsPack(), GetParam() != EForm::Folder);

    CAssetManager& assets = harness.assets;
    // Each font must be found and give a positive advance for 'A'; the failure message names the
    // glyph font tool as where the glyphs come from.
    for (const char* font : {"sheettext", "sheetlabel", "sheetnumber", "chatfont"})
    {
        const CTextState* found = assets.Fonts().FindObject<CTextState>(font);
        ASSERT_TRUE(found) << font;
        EXPECT_GT(found->Advance('A'), 0) << font << ": glyphs from the glyph font tool";
    }
    // Each frame needs a bitmap with a width and a middle piece whose right edge is above zero.
    for (const char* frame : {"desktop", "sheet", "fieldlight", "button", "tooltip"})
    {
        const CBitmapFrame* found = assets.Frames().FindObject<CBitmapFrame>(frame);
        ASSERT_TRUE(found) << frame;
        EXPECT_GT(found->GetBitmap()->GetWidth(), 0) << frame;
        EXPECT_GT(found->GetPiece(CBitmapFrame::Middle).right, 0) << frame;
    }
    for (const char* icon : {"d4", "d6", "d8", "d10", "d12", "d20", "d100", "button_close"})
    {
        const CBitmap* picture = assets.Icons().FindObject<CBitmap>(icon);
        ASSERT_TRUE(picture) << icon;
        EXPECT_GT(picture->GetWidth(), 0) << icon;
    }
    // The count of 8 equals the eight names below, so no extra die shape may be registered; each
    // name must also be one the die shape name list knows.
    EXPECT_EQ(assets.DieShapes().Size(), 8u);
    for (const char* die : {"d20", "d12", "d10", "d8", "d6", "d4", "d100", "hit"})
    {
        EXPECT_TRUE(assets.DieShapes().Contains(die)) << die;
        EXPECT_TRUE(DieShapeNames::IsKnown(die)) << die;
    }
    for (const char* name :
         {"sectionlabel", "sheetstring", "attributefield", "skillfield", "trackfield", "closebutton"})
        EXPECT_TRUE(assets.Templates().FindObject<CTemplate>(name)) << name;
    // The charsheet window class is kept with the file version of its definition, checked as 2002.
    const CKeptElement* sheet = assets.WindowClasses().FindObject<CKeptElement>("charsheet");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->FileVersion(), 2002);
    EXPECT_EQ(assets.DesktopFrameName(), "desktop");
    EXPECT_TRUE(assets.LastSettings("tooltip"));
    EXPECT_TRUE(assets.LastSettings("diebox"));

    // The session facts: release, the files offered to players, module lists.
    EXPECT_EQ(harness.session.GetRulesetRelease(), 1000);
    // The session records each file the ruleset reads as used; the list covers XML, scripts,
    // images and a glyph file.
    for (const char* used :
         {"base.xml", "graphics/graphics.xml", "dice.xml", "windows/templates.xml", "windows/charsheet.xml",
          "scripts/rules.lua", "scripts/starter.lua", "graphics/icons/d20.png", "graphics/frames/sheet.png",
          "graphics/fonts/sans-13.qvf"})
        EXPECT_TRUE(harness.session.IsUsedFile(used)) << used;
    EXPECT_TRUE(harness.session.acceptedModuleRulesets.count("Starter"));
    // Compared as sets, so any extra or missing export node name fails.
    EXPECT_EQ(harness.session.exportNodeNames, (std::set<std::string>{"charsheet", "notes"}));

    // The script packages load now and initialise after the data.
    EXPECT_TRUE(harness.scripts.HasPackage("Rules"));
    EXPECT_TRUE(harness.scripts.HasPackage("Starter"));
    // Before InitPackages the Starter package's started flag is unset and the probe gives "no";
    // after it, "yes". This pins the order: packages are loaded by Load but only initialise when
    // asked.
    EXPECT_EQ(qvtest::EvaluateInPackage("Starter", "return started and 'yes' or 'no'"), "no");
    harness.scripts.InitPackages();
    EXPECT_EQ(qvtest::EvaluateInPackage("Starter", "return started and 'yes' or 'no'"), "yes");
    // Rules functions are called inside the Rules package table and the results come back as text,
    // so the number from maximumHealth compares as "8".
    EXPECT_EQ(qvtest::EvaluateInPackage("Rules", "return describe(countSuccesses({6, 5, 5, 1}))"),
              "heroic success");
    EXPECT_EQ(qvtest::EvaluateInPackage("Rules", "return maximumHealth(3)"), "8");
    EXPECT_EQ(qvtest::EvaluateInPackage("Rules", "return describeRoll('Fight', {6, 2, 5})"),
              "Fight: 2 (hard success)");
    // The test expects false from rollPool here; the next check installs a stub chat window whose
    // throwDice records the kind, the number of dice and the label, and expects 4 dice for the
    // arguments 3 and 1.
    EXPECT_EQ(qvtest::EvaluateInPackage("Rules", "return tostring(rollPool(3, 1, 'Fight'))"), "false");
    EXPECT_EQ(qvtest::EvaluateInPackage("Rules",
                                        "local thrown = {}; setChatWindow({ throwDice = function(kind, dice, "
                                        "mod, label) thrown = {kind, #dice, label} end }); rollPool(3, 1, "
                                        "'Fight'); return table.concat(thrown, ',')"),
              "pool,4,Fight");
    // Checked again because the probes above run ruleset script that could log errors.
    EXPECT_TRUE(harness.console.With("Error").empty()) << harness.console.With("Error")[0];
    // The ruleset says nothing to the console while it works as meant.
    EXPECT_TRUE(harness.console.With("Script").empty()) << harness.console.With("Script")[0];
}

// Every sheetdata child that names a template must expand into one of four control kinds.
TEST_P(StarterRuleset, CharacterSheetControlsExpandFromTemplates)
{
    Install();
    ASSERT_EQ(harness.Load(), CRulesetLoader::ELoadResult::Loaded);
    const CKeptElement* sheet = harness.assets.WindowClasses().FindObject<CKeptElement>("charsheet");
    ASSERT_TRUE(sheet);
    const TiXmlElement* sheetdata = sheet->Element()->FirstChildElement("sheetdata");
    ASSERT_TRUE(sheetdata);
    int expanded = 0;
    // Only the direct children of sheetdata are walked; each child's element name is the template
    // name looked up.
    for (const TiXmlElement* usage = sheetdata->FirstChildElement(); usage;
         usage = usage->NextSiblingElement())
    {
        const CTemplate* found = harness.assets.Templates().FindObject<CTemplate>(usage->ValueStr());
        // The sheet's picture, scroll and history controls are written out in full.
        if (!found && usage->FirstChildElement("bounds"))
            continue;
        ASSERT_TRUE(found) << usage->ValueStr() << " is built from a template";
        // The instantiated element is owned by the test and freed at the end of each pass.
        std::unique_ptr<TiXmlElement> control(found->InstantiateElement(usage));
        ASSERT_TRUE(control) << usage->ValueStr();
        EXPECT_TRUE(control->ValueStr() == "stringcontrol" || control->ValueStr() == "stringfield" ||
                    control->ValueStr() == "numberfield" || control->ValueStr() == "buttoncontrol")
            << control->ValueStr();
        // Counted so that a sheet could not pass by expanding nothing at all.
        ++expanded;
        // The sneak skill is checked in depth: its attribute and max come from the usage, and the
        // template's script ends up nested inside the usage's script.
        if (std::string(usage->Attribute("name")) == "sneak")
        {
            // A skill: its own attribute replaced, the skill script around the attribute script.
            EXPECT_EQ(control->ValueStr(), "numberfield");
            EXPECT_STREQ(control->FirstChildElement("attribute")->GetText(), "agility");
            EXPECT_STREQ(control->FirstChildElement("max")->GetText(), "3");
            const TiXmlElement* script = control->FirstChildElement("script");
            ASSERT_TRUE(script && script->FirstChildElement("script"));
            // The outer script holds the skill's text and the inner one the attribute's; each
            // search string is a fragment of one of them.
            EXPECT_NE(qvtest::PrintXml(script).find("attribute.getValue()"), std::string::npos);
            EXPECT_NE(qvtest::PrintXml(script->FirstChildElement("script")).find("getValue(), 0"), std::string::npos);
        }
    }
    EXPECT_GT(expanded, 0);
}

// The generator gives each form a plain name as the test name suffix.
INSTANTIATE_TEST_SUITE_P(Forms, StarterRuleset,
                         ::testing::Values(EForm::Folder, EForm::Pack, EForm::PackedPack),
                         [](const ::testing::TestParamInfo<EForm>& info) {
                             return info.param == EForm::Folder ? "Folder"
                                    : info.param == EForm::Pack ? "Pack"
                                                                : "PackedPack";
                         });

namespace
{
// Every file name a Starter definition gives, with the element that gives it.
void CollectFileNames(const TiXmlElement* element, std::vector<std::pair<std::string, std::string>>& names)
{
    // Visits an element and all its following siblings, recursing into each one's first child, so
    // the whole tree below the start is walked depth first.
    for (; element; element = element->NextSiblingElement())
    {
        const std::string kind = element->ValueStr();
        const char* name = nullptr;
        // Each kind names its file in a different attribute; elements of other kinds, or lacking
        // that attribute, add nothing but are still descended into.
        if (kind == "includefile")
            name = element->Attribute("source");
        else if (kind == "icon" || kind == "script" || kind == "bitmap")
            name = element->Attribute("file");
        else if (kind == "qvffile")
            name = element->Attribute("name");
        if (name)
            names.emplace_back(kind, name);
        CollectFileNames(element->FirstChildElement(), names);
    }
}
} // namespace

// Follows includefile links from base.xml with a stack of pending files, checking that every named
// file exists in the built ruleset folder.
TEST(StarterContent, EveryFileItNamesIsThere)
{
    const std::string root = qvtest::BuiltData() + "rulesets/Starter/";
    // Glyph files only exist when the font tool has run, which the presence of the fonts folder
    // shows.
    const bool fontsBuilt = qv::FolderExists(root + "graphics/fonts");
    std::vector<std::string> pending = {"base.xml"};
    size_t checked = 0;
    while (!pending.empty())
    {
        std::string file = pending.back();
        pending.pop_back();
        TiXmlDocument document;
        // A file that fails to parse ends the test, as its names cannot be collected.
        ASSERT_TRUE(document.LoadFile((root + file).c_str())) << file;
        std::vector<std::pair<std::string, std::string>> names;
        // Starts at the root's first child, so the root element itself is never checked for a file
        // name.
        CollectFileNames(document.RootElement()->FirstChildElement(), names);
        for (const auto& [kind, name] : names)
        {
            if (kind == "qvffile" && !fontsBuilt)
                continue; // glyph files come from the glyph font tool
            EXPECT_TRUE(qv::FileExists(root + name)) << kind << " " << name << " in " << file;
            ++checked;
            // Only included XML files are parsed in turn; images, scripts and glyph files are only
            // checked for existence.
            if (kind == "includefile")
                pending.push_back(name);
        }
    }
    // Fails a run that found no file names at all.
    EXPECT_GT(checked, 0u);
}
