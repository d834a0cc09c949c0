// What the table changed on the maps of a module, kept with the campaign: noted against the
// archive when the module loads, written to "modulemaps.xml" and read back, put back on a
// freshly loaded module tree; an unchanged module writes nothing; a map the archive no longer
// holds is dropped with a notice; a file that fails to load is never saved over.
#include "database/DataBaseImportInfo.h"
#include "database/DataBaseXmlReader.h"
#include "table/ModuleMapChanges.h"
#include "table/ModuleMapFile.h"
#include "tests/table/ImageFixtures.h"

using namespace imagetest;

namespace
{
// A module's part as its archive holds it: a map with a grid and a shortcut, and another map.
const char* const kModulePart = "<root version=\"2.02\">\n"
                                "\t<image>\n"
                                "\t\t<oldmill>\n"
                                "\t\t\t<name type=\"string\">Old Mill</name>\n"
                                "\t\t\t<image type=\"image\">\n"
                                "\t\t\t\t<bitmap>images/Old Mill.png</bitmap>\n"
                                "\t\t\t\t<gridsize>48</gridsize>\n"
                                "\t\t\t\t<gridoffset>0,0</gridoffset>\n"
                                "\t\t\t\t<shortcuts>\n"
                                "\t\t\t\t\t<shortcut><x>5</x><y>6</y><class>notes</class>"
                                "<recordname>adventure.intro</recordname></shortcut>\n"
                                "\t\t\t\t</shortcuts>\n"
                                "\t\t\t</image>\n"
                                "\t\t</oldmill>\n"
                                "\t\t<cellar>\n"
                                "\t\t\t<image type=\"image\"><bitmap>images/cellar.png</bitmap></image>\n"
                                "\t\t</cellar>\n"
                                "\t</image>\n"
                                "</root>\n";
const char* const kModule = "Starter Adventure";
const char* const kMill = "image.oldmill.image";
const char* const kOrc = "tokens/shared/orc.png";

class ModuleMaps : public ImageTest
{
protected:
    void SetUp() override
    {
        ImageTest::SetUp();
        ResetModuleMapFile();
        qvtest::WriteFile(m_data.Path() + kOrc, tabletest::Png(9, 7));
        RegisterTokenPrototype(TheAssetManager().TokenPictures(),
                               std::make_unique<CTokenPrototype>(kOrc, 0, std::string(), "tokens/shared", kOrc));
    }
    void TearDown() override
    {
        CDataBaseManager::Instance().RemoveModuleTree(kModule);
        ResetModuleMapFile();
        TheAssetManager().TokenPictures().Clear();
        ImageTest::TearDown();
    }

    // The module's parts loaded as the module manager loads them, then the host's hook.
    void LoadModule()
    {
        CDataBaseNode* root = CDataBaseManager::Instance().FindOrCreateModuleRoot(kModule);
        ASSERT_TRUE(root);
        std::unique_ptr<CDataNode> part(ParseXmlText(kModulePart, "db.xml", nullptr));
        ASSERT_TRUE(part);
        CDataBaseImportInfo import(kModule, PartModuleCommon);
        LoadDataBaseXml(part.get(), root, false, &import, -1, -1, nullptr);
        ModuleMapChanges().ModuleLoaded(kModule);
    }
    void UnloadModule()
    {
        ModuleMapChanges().ModuleUnloading(kModule);
        CDataBaseManager::Instance().RemoveModuleTree(kModule);
    }
    CImageValue& Map(const std::string& path = kMill)
    {
        CDataBaseNode* node = CDataBaseManager::Instance().FindModuleRoot(kModule)->FindNode(path, false);
        EXPECT_TRUE(node);
        return *node->GetValueAs<CImageValue>();
    }
    // What the table does on Old Mill in an evening.
    void PlayOnTheMill()
    {
        CImageValue& mill = Map();
        mill.AddToken(FindTokenPrototype(kOrc), 100, 120, -1, true);
        mill.AddToken(FindTokenPrototype(kOrc), 148, 120, -1, true)->SetName("Brannoc", true);
        mill.AddOrUpdatePointer("", 0, 10, 20, 90, 20, 1, "");
        mill.AddOrUpdatePointer("hero", 1, 30, 30, 60, 60, 3, "");
        mill.SetFileNames("images/Old Mill.png", "maskedimages/0000abcd.png", "drawings/drawing_7.png");
        mill.SetGrid(0, 0, 0);
        mill.AddShortcut(ShortcutRecord{70, 80, "notes", "adventure.cellar@Starter Adventure"});
    }
    // Old Mill as the evening left it.
    void ExpectTheEvening()
    {
        CImageValue& mill = Map();
        EXPECT_EQ(mill.GetPictureName(), "images/Old Mill.png");
        EXPECT_EQ(mill.GetMaskName(), "maskedimages/0000abcd.png");
        EXPECT_EQ(mill.GetDrawingName(), "drawings/drawing_7.png");
        EXPECT_EQ(mill.GetGridSize(), 0);
        ASSERT_EQ(mill.Tokens().size(), 2u);
        EXPECT_EQ(mill.Tokens().back()->GetName(), "Brannoc");
        EXPECT_EQ(mill.Tokens().back()->GetPosition().x, 148);
        ASSERT_EQ(mill.Pointers().size(), 2u);
        EXPECT_EQ(mill.Pointers().back()->owner, "hero");
        EXPECT_EQ(mill.Pointers().back()->type, 3);
        // The archive's shortcut and the table's, each once.
        ASSERT_EQ(mill.Shortcuts().size(), 2u);
        EXPECT_EQ(mill.Shortcuts()[0].recordName, "adventure.intro@Starter Adventure");
        EXPECT_EQ(mill.Shortcuts()[1].recordName, "adventure.cellar@Starter Adventure");
        // The other map is as the archive has it.
        EXPECT_EQ(Map("image.cellar.image").Tokens().size(), 0u);
    }
};
} // namespace

TEST_F(ModuleMaps, TheEveningIsKeptWrittenReadBackAndPutBackOnAFreshlyLoadedModule)
{
    LoadModule();
    PlayOnTheMill();
    ModuleMapChanges().CaptureLoadedModules();
    const CModuleMapChanges::Maps* kept = ModuleMapChanges().KeptFor(kModule);
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->size(), 1u) << "only the map that changed";
    EXPECT_EQ(kept->begin()->first, kMill);

    // Unloaded and loaded again in one session.
    UnloadModule();
    EXPECT_EQ(CDataBaseManager::Instance().FindModuleRoot(kModule), nullptr);
    LoadModule();
    ExpectTheEvening();

    // Written, read back as at the next start, and put back on the module when it loads.
    ASSERT_EQ(SaveModuleMapFile(campaign), 0);
    const std::string path = campaign + "modulemaps.xml";
    const std::string text = qvtest::ReadFile(path);
    EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<modulemaps version=\"2.2\">\r\n"
                                 "\t<module name=\"Starter Adventure\">\r\n"
                                 "\t\t<map path=\"image.oldmill.image\">\r\n"
                                 "\t\t\t<image type=\"image\">\r\n"
                                 "\t\t\t\t<bitmap>images/Old Mill.png</bitmap>\r\n"
                                 "\t\t\t\t<mask>maskedimages/0000abcd.png</mask>\r\n"))
        << text;
    EXPECT_EQ(text.find("cellar.image"), std::string::npos) << text;
    CDataBaseManager::Instance().RemoveModuleTree(kModule);
    ResetModuleMapFile();
    ASSERT_EQ(LoadModuleMapFile(campaign), 0);
    LoadModule();
    ExpectTheEvening();

    // The next save writes the same file.
    ASSERT_EQ(SaveModuleMapFile(campaign), 0);
    EXPECT_EQ(qvtest::ReadFile(path), text);
}

TEST_F(ModuleMaps, AnUnchangedModuleWritesNothing)
{
    LoadModule();
    CImageValue& mill = Map();
    // Looked at, its grid changed and set back: nothing the file keeps.
    CCountingView view;
    mill.AttachControl(&view);
    mill.SetGrid(20, 0, 0);
    mill.SetGrid(48, 0, 0);
    mill.DetachControl(&view);
    ASSERT_EQ(SaveModuleMapFile(campaign), 0);
    EXPECT_TRUE(ModuleMapChanges().IsEmpty());
    EXPECT_FALSE(qv::FileExists(campaign + "modulemaps.xml"));

    // Once a change is written, taking it back writes a file without the module.
    mill.SetGrid(20, 0, 0);
    ASSERT_EQ(SaveModuleMapFile(campaign), 0);
    EXPECT_NE(qvtest::ReadFile(campaign + "modulemaps.xml").find("Starter Adventure"), std::string::npos);
    mill.SetGrid(48, 0, 0);
    ASSERT_EQ(SaveModuleMapFile(campaign), 0);
    EXPECT_EQ(qvtest::ReadFile(campaign + "modulemaps.xml"),
              "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<modulemaps version=\"2.2\">\r\n</modulemaps>\r\n");
}

TEST_F(ModuleMaps, AMapTheArchiveNoLongerHoldsIsDroppedWithANotice)
{
    // Kept from an archive that had other maps and another picture.
    qvtest::WriteFile(campaign + "modulemaps.xml",
                      "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<modulemaps version=\"2.2\">\r\n"
                      "\t<module name=\"Starter Adventure\">\r\n"
                      "\t\t<map path=\"image.oldmill.image\">\r\n"
                      "\t\t\t<image type=\"image\"><bitmap>images/Mill.png</bitmap><gridsize>10</gridsize></image>\r\n"
                      "\t\t</map>\r\n"
                      "\t\t<map path=\"image.gone.image\"><image type=\"image\"><gridsize>12</gridsize></image></map>\r\n"
                      "\t\t<map path=\"image.oldmill.name\"><image type=\"image\"><gridsize>14</gridsize></image></map>\r\n"
                      "\t</module>\r\n"
                      "\t<module name=\"Not Loaded\">\r\n"
                      "\t\t<map path=\"maps.a\"><image type=\"image\"><gridsize>16</gridsize></image></map>\r\n"
                      "\t</module>\r\n"
                      "</modulemaps>\r\n");
    dbtest::CLogLines log;
    ASSERT_EQ(LoadModuleMapFile(campaign), 0);
    LoadModule();
    EXPECT_TRUE(log.Contains("Database Notice: The map \"image.gone.image\" is no longer in the module \"Starter "
                             "Adventure\""));
    EXPECT_TRUE(log.Contains("The map \"image.oldmill.name\" is no longer in the module"));
    // The map that is still there gets what was kept, on the archive's picture.
    EXPECT_EQ(Map().GetGridSize(), 10);
    EXPECT_EQ(Map().GetPictureName(), "images/Old Mill.png");
    const CModuleMapChanges::Maps* kept = ModuleMapChanges().KeptFor(kModule);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size(), 1u);

    // The next save keeps the module that is not loaded, and no longer the maps that are gone.
    ASSERT_EQ(SaveModuleMapFile(campaign), 0);
    const std::string text = qvtest::ReadFile(campaign + "modulemaps.xml");
    EXPECT_EQ(text.find("image.gone.image"), std::string::npos) << text;
    EXPECT_EQ(text.find("image.oldmill.name"), std::string::npos) << text;
    EXPECT_NE(text.find("<gridsize>16</gridsize>"), std::string::npos) << text;
    EXPECT_NE(text.find("<bitmap>images/Old Mill.png</bitmap>"), std::string::npos) << text;
}

// A damaged file is never lost and never stops a save: it goes aside whole, and the next save
// writes what the table's module maps hold.
TEST_F(ModuleMaps, AFileThatDoesNotLoadIsKeptAsideAndWrittenAfresh)
{
    struct Case
    {
        const char* what;
        const char* text;
        int loaded;     // LoadModuleMapFile
        int saved;      // SaveModuleMapFile afterwards
        bool keptAside; // a copy of the file as it was
    };
    const Case cases[] = {
        {"truncated", "<modulemaps version=\"2.2\"><module name=\"x\">", 0, 0, true},
        {"garbage", "\x89PNG\r\n\x1a\n\x01\x02 not text", 0, 0, true},
        {"another file", "<root version=\"2.2\" />", 0, 0, true},
        {"a map without path", "<modulemaps><module name=\"x\"><map><image type=\"image\" /></map></module></modulemaps>",
         0, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ResetModuleMapFile();
        for (const std::string& file : qv::ListFolder(campaign, qv::ListKind::Files))
            qv::RemoveFile(campaign + file);
        qvtest::WriteFile(campaign + "modulemaps.xml", c.text);
        dbtest::CLogLines log;
        EXPECT_EQ(LoadModuleMapFile(campaign), c.loaded);
        LoadModule();
        Map().SetGrid(20, 0, 0);
        EXPECT_EQ(SaveModuleMapFile(campaign), c.saved);
        if (c.saved != 0)
            EXPECT_EQ(qvtest::ReadFile(campaign + "modulemaps.xml"), c.text);
        else
            EXPECT_NE(qvtest::ReadFile(campaign + "modulemaps.xml").find("<gridsize>20</gridsize>"), std::string::npos);
        bool aside = false;
        for (const std::string& file : qv::ListFolder(campaign, qv::ListKind::Files))
            aside = aside || (file.starts_with("modulemaps.kept-") && qvtest::ReadFile(campaign + file) == c.text);
        EXPECT_EQ(aside, c.keptAside);
        EXPECT_EQ(log.lines.size(), 1u) << "one line says what became of the file";
        CDataBaseManager::Instance().RemoveModuleTree(kModule);
    }
}

TEST_F(ModuleMaps, AStrokeStillOnlyInMemoryWhenTheModuleUnloadsIsWrittenAndKept)
{
    LoadModule();
    CImageValue& cellar = Map("image.cellar.image");
    cellar.SetBlankSize(40, 30);
    CCountingView view;
    ASSERT_EQ(cellar.AttachControl(&view), 1);
    cellar.DrawInkLine(2, 10, 30, 10, 255);
    ASSERT_TRUE(cellar.GetDrawing());
    ASSERT_EQ(cellar.GetDrawingName(), "");

    UnloadModule();
    LoadModule();
    const std::string name = Map("image.cellar.image").GetDrawingName();
    ASSERT_NE(name, "");
    CLayerFileWriter::Instance().Finish();
    CBitmap saved;
    ASSERT_TRUE(saved.LoadMask(campaign, name, 0, true)) << name;
    EXPECT_GT(AlphaAt(&saved, 15, 10), 200);
    EXPECT_EQ(AlphaAt(&saved, 15, 20), 0);
}

namespace
{
// The file with Old Mill holding that many tokens of the older form (no <placedby>: the game
// master's), then one for each name given.
std::string MillFile(size_t old, const std::vector<std::string>& placedBy = {})
{
    std::string text = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<modulemaps version=\"2.2\">\r\n"
                       "\t<module name=\"Starter Adventure\">\r\n\t\t<map path=\"image.oldmill.image\">\r\n"
                       "\t\t\t<image type=\"image\">\r\n\t\t\t\t<tokens>\r\n\t\t\t\t\t<idcounter>0</idcounter>\r\n";
    for (size_t id = 1; id <= old + placedBy.size(); ++id)
        text += "\t\t\t\t\t<token>\r\n\t\t\t\t\t\t<prototype>" + std::string(kOrc) + "</prototype>\r\n\t\t\t\t\t\t<id>" +
                std::to_string(id) + "</id>\r\n\t\t\t\t\t\t<x>" + std::to_string(id % 300) +
                "</x>\r\n\t\t\t\t\t\t<y>9</y>\r\n" +
                (id > old ? "\t\t\t\t\t\t<placedby>" + placedBy[id - old - 1] + "</placedby>\r\n" : std::string()) +
                "\t\t\t\t\t</token>\r\n";
    return text + "\t\t\t\t</tokens>\r\n\t\t\t</image>\r\n\t\t</map>\r\n\t</module>\r\n</modulemaps>\r\n";
}

std::vector<std::string> KeptAside(const std::string& folder)
{
    std::vector<std::string> kept;
    for (const std::string& name : qv::ListFolder(folder, qv::ListKind::Files))
        if (name.starts_with("modulemaps.kept-"))
            kept.push_back(name);
    return kept;
}
} // namespace

// A file written before who placed a token was kept holds the game master's tokens: every one
// comes back on the map, the players' count as theirs, and the next save writes them all.
TEST_F(ModuleMaps, AnOlderFileKeepsEveryToken)
{
    const size_t old = 2500;
    qvtest::WriteFile(campaign + "modulemaps.xml", MillFile(old, {"ann", "bea"}));
    dbtest::CLogLines log;
    ASSERT_EQ(LoadModuleMapFile(campaign), 0);
    LoadModule();
    ASSERT_EQ(Map().Tokens().size(), old + 2);
    size_t gameMasters = 0;
    for (const auto& token : Map().Tokens())
        gameMasters += token->IsPlacedByPlayer() ? 0 : 1;
    EXPECT_EQ(gameMasters, old);
    EXPECT_EQ(Map().Tokens().back()->GetPlacedBy()->GetName(), "bea");
    ASSERT_EQ(SaveModuleMapFile(campaign), 0);
    const std::string saved = qvtest::ReadFile(campaign + "modulemaps.xml");
    size_t count = 0;
    for (size_t at = saved.find("<token>"); at != std::string::npos; at = saved.find("<token>", at + 1))
        ++count;
    EXPECT_EQ(count, old + 2);
    EXPECT_NE(saved.find("<placedby>ann</placedby>"), std::string::npos);
    EXPECT_FALSE(log.Contains("left out"));
    EXPECT_TRUE(KeptAside(campaign).empty());
}

// A file grown past anything a table holds: the map takes the most a picture takes from a file,
// and the file as it was is kept aside first, so the next save loses nothing for good.
TEST_F(ModuleMaps, AFileOfMoreTokensThanAnyTableIsCutFarAboveAndKeptAside)
{
    const size_t over = 3;
    const std::string text = MillFile(CTokenContainer::kMaxFileTokens + over);
    qvtest::WriteFile(campaign + "modulemaps.xml", text);
    dbtest::CLogLines log;
    ASSERT_EQ(LoadModuleMapFile(campaign), 0);
    const std::vector<std::string> kept = KeptAside(campaign);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(qvtest::ReadFile(campaign + kept[0]), text);
    EXPECT_TRUE(log.Contains(std::to_string(over) + " part(s) of"));
    LoadModule();
    EXPECT_EQ(Map().Tokens().size(), CTokenContainer::kMaxFileTokens);
    EXPECT_TRUE(log.Contains(std::to_string(over) + " tokens on \"image.oldmill.image@Starter Adventure\" were left out"));
}

// A save killed midway leaves its temporary file beside the file: the next start clears it, and
// nothing else of the folder.
TEST_F(ModuleMaps, TheNextStartClearsWhatASaveKilledMidwayLeft)
{
    LoadModule();
    PlayOnTheMill();
    ASSERT_EQ(SaveModuleMapFile(campaign), 0);
    const std::string saved = qvtest::ReadFile(campaign + "modulemaps.xml");
    const std::vector<std::string> left = {"modulemaps.xml.tmpA1b2C3", "modulemaps.xml.tmpzzzzzz"};
    const std::vector<std::string> others = {"modulemaps.xml.tmp", "modulemaps.xml.tmpA1b2C3.png",
                                             "notes.xml.tmpA1b2C3", "modulemaps.xml.tmp-1b2C3"};
    for (const auto& name : left)
        qvtest::WriteFile(campaign + name, saved.substr(0, saved.size() / 2));
    for (const auto& name : others)
        qvtest::WriteFile(campaign + name, "kept");
    UnloadModule();
    ASSERT_EQ(LoadModuleMapFile(campaign), 0);
    for (const auto& name : left)
        EXPECT_FALSE(qv::FileExists(campaign + name)) << name;
    for (const auto& name : others)
        EXPECT_TRUE(qv::FileExists(campaign + name)) << name;
    LoadModule();
    ExpectTheEvening();
}
