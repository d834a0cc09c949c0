// The image value's file forms byte by byte: the campaign database, the plain stream, the
// module form with its picture in the archive, and a file of the attribute form before 2.0.
#include "database/CampaignDataBase.h"
#include "database/DataBaseExportRecord.h"
#include "database/DataBaseImportInfo.h"
#include "database/DataBaseXmlReader.h"
#include "database/DataNode.h"
#include "database/WindowClassSources.h"
#include "ruleset/AssetManager.h"
#include "ruleset/TokenPrototype.h"
#include "table/PointerInstance.h"
#include "table/TokenInstance.h"
#include "tests/table/ImageFixtures.h"

#include <map>

using namespace imagetest;
using qvtest::Argb;

namespace
{
// Joins the lines, ending each with "\r\n" as the campaign form does, so {"\t<map>"} gives
// "\t<map>\r\n".
std::string CrLf(std::initializer_list<const char*> lines)
{
    std::string out;
    for (const char* line : lines)
        out += std::string(line) + "\r\n";
    return out;
}

// Parses the text under the name "db.xml" and loads it into the campaign root. A parse failure
// returns -1, so the callers' ASSERT_EQ(..., 0) also fails when nothing could be parsed. The
// parsed tree is freed after the load.
int LoadText(const std::string& text)
{
    std::unique_ptr<CDataNode> document(ParseXmlText(text.c_str(), "db.xml", nullptr));
    if (!document)
        return -1;
    return LoadDataBaseXml(document.get(), &CampaignRoot(), false, nullptr, -1, -1, nullptr);
}

// Writes each top-level child of the campaign root at depth 1 and leaves out the root element
// itself, so the result can be compared with kImageElement, whose lines start at one tab.
std::string Saved()
{
    std::string out;
    for (const auto& child : CampaignRoot().Children())
        child->WriteXml(out, 1);
    return out;
}

// Keeps what an export hands over: AddEntryData stores each entry's bytes under its name and
// returns 0, AddTokenName returns the name unchanged, and the module name is "Caves".
struct ExportRecord : IDataBaseExportRecord
{
    std::string module = "Caves";
    std::map<std::string, std::string> entries;
    const std::string& GetModuleName() const override { return module; }
    std::string AddTokenName(const std::string& name) override { return name; }
    int AddEntryData(const std::string& entry, const void* bytes, size_t size) override
    {
        // The bytes are copied into the map; a second entry with the same name replaces the first.
        entries[entry] = std::string(static_cast<const char*>(bytes), size);
        return 0;
    }
    void WriteSpecificationEntries(std::string&, const CDataBaseNode&, int) override {}
};
} // namespace

using XmlForms = ImageTest;

// Picture, mask, drawing, grid, two shortcuts (one with characters that need references),
// a token and a pointer with their containers' elements.
const std::string kImageElement = CrLf({
    "\t<map>",
    "\t\t<image type=\"image\">",
    "\t\t\t<bitmap>images/Dungeon &#38; Keep.png</bitmap>",
    "\t\t\t<mask>maskedimages/5f0e1a2b.png</mask>",
    "\t\t\t<drawing>drawings/drawing_1600000000.png</drawing>",
    "\t\t\t<gridsize>40</gridsize>",
    "\t\t\t<gridoffset>5,7</gridoffset>",
    "\t\t\t<shortcuts>",
    "\t\t\t\t<shortcut>",
    "\t\t\t\t\t<x>120</x>",
    "\t\t\t\t\t<y>-4</y>",
    "\t\t\t\t\t<class>npc</class>",
    "\t\t\t\t\t<recordname>npc.id-00001</recordname>",
    "\t\t\t\t</shortcut>",
    "\t\t\t\t<shortcut>",
    "\t\t\t\t\t<x>3</x>",
    "\t\t\t\t\t<y>9</y>",
    "\t\t\t\t\t<class>note</class>",
    "\t\t\t\t\t<recordname>notes.Tom &#38; Jerry&#60;&#62;</recordname>",
    "\t\t\t\t</shortcut>",
    "\t\t\t</shortcuts>",
    "\t\t\t<tokens>",
    "\t\t\t\t<idcounter>3</idcounter>",
    "\t\t\t\t<tokenlock />",
    "\t\t\t\t<token>",
    "\t\t\t\t\t<prototype>tokens/shared/orc.png</prototype>",
    "\t\t\t\t\t<id>2</id>",
    "\t\t\t\t\t<x>40</x>",
    "\t\t\t\t\t<y>-12</y>",
    "\t\t\t\t\t<orientation>3</orientation>",
    "\t\t\t\t\t<name>Grik &#38; Grak</name>",
    "\t\t\t\t\t<owner>hero</owner>",
    "\t\t\t\t\t<targetable />",
    "\t\t\t\t</token>",
    "\t\t\t</tokens>",
    "\t\t\t<pointers>",
    "\t\t\t\t<pointer>",
    "\t\t\t\t\t<id>1</id>",
    "\t\t\t\t\t<type>1</type>",
    "\t\t\t\t\t<startx>10</startx>",
    "\t\t\t\t\t<starty>20</starty>",
    "\t\t\t\t\t<endx>70</endx>",
    "\t\t\t\t\t<endy>80</endy>",
    "\t\t\t\t\t<owner>ann</owner>",
    "\t\t\t\t\t<color>ff336699</color>",
    "\t\t\t\t</pointer>",
    "\t\t\t</pointers>",
    "\t\t</image>",
    "\t</map>",
});

TEST_F(XmlForms, TheCampaignFormReadsAndWritesBackByteForByte)
{
    // The token element in kImageElement names this prototype, so it is registered before the text
    // is loaded.
    RegisterTokenPrototype(TheAssetManager().TokenPictures(),
                           std::make_unique<CTokenPrototype>("tokens/shared/orc.png", 0, std::string(),
                                                             "tokens/shared", "tokens/shared/orc.png"));
    // The root element only wraps the image's node, and Saved leaves it out, so the comparison at
    // the end covers just kImageElement.
    ASSERT_EQ(LoadText("<root version=\"2.2\">\r\n" + kImageElement + "</root>\r\n"), 0);
    CImageValue* image = CampaignRoot().FindNode("map.image", false)->GetValueAs<CImageValue>();
    ASSERT_TRUE(image);
    ASSERT_EQ(image->Tokens().size(), 1u);
    // Character references are decoded on reading: "Grik &#38; Grak" becomes "Grik & Grak", and
    // "&#60;&#62;" in the shortcut's record name becomes "<>".
    EXPECT_EQ(image->Tokens().front()->GetName(), "Grik & Grak");
    EXPECT_TRUE(image->GetTokenLock());
    ASSERT_EQ(image->Pointers().size(), 1u);
    EXPECT_EQ(image->GetPictureName(), "images/Dungeon & Keep.png");
    EXPECT_EQ(image->GetGridSize(), 40);
    EXPECT_EQ(image->GetGridOffsetY(), 7);
    ASSERT_EQ(image->Shortcuts().size(), 2u);
    EXPECT_EQ(image->Shortcuts()[0].y, -4);
    EXPECT_EQ(image->Shortcuts()[1].recordName, "notes.Tom & Jerry<>");
    // Writing back must give every tab, element order, "\r\n" and reference ("&" as "&#38;", "<"
    // as "&#60;") exactly as read.
    EXPECT_EQ(Saved(), kImageElement);

    // Without a grid neither grid element is written, whatever the offsets.
    image->SetGrid(0, 3, 4);
    // A grid size of 0 drops both gridsize and gridoffset; searching for "grid" catches either
    // one.
    EXPECT_EQ(Saved().find("grid"), std::string::npos);

    // The plain stream form is the same element with lines ending in LF.
    std::string plain;
    // With no export record the campaign elements are written with "\n" line ends; at depth 2 the
    // image's children sit at three tabs.
    image->ExportXml(plain, "image", 2, nullptr);
    EXPECT_NE(plain.find("\t\t\t<bitmap>images/Dungeon &#38; Keep.png</bitmap>\n"), std::string::npos);
    EXPECT_NE(plain.find("\t\t\t<tokens>\n\t\t\t\t<idcounter>3</idcounter>\n"), std::string::npos);
    EXPECT_NE(plain.find("\t\t\t\t\t<owner>ann</owner>\n"), std::string::npos);
    // Not one carriage return may be left anywhere in the stream form.
    EXPECT_EQ(plain.find('\r'), std::string::npos);
}

TEST_F(XmlForms, TheModuleFormArchivesThePictureUnderItsModuleName)
{
    // The same picture is written to disk once in the campaign's images folder and once outside
    // it.
    WritePicture("images/maps/cave.png", 4, 4, [](int, int) { return Argb(255, 1, 2, 3); });
    WritePicture("tiles/floor.png", 4, 4, [](int, int) { return Argb(255, 3, 2, 1); });
    // Only the folder is made here; no cave.png is put inside it.
    qv::CreateFolders(m_data.Path() + "campaigns/Camp/images/maps");
    struct Case
    {
        const char* picture;
        const char* written;
        // Each case gives the picture name that is set, the name that must appear in the bitmap
        // element, and where the archived bytes must come from. Backslashes and the case of
        // "IMAGES" do not matter: both of those names become "maps/cave.png".
        const char* archivedFrom; // the campaign file whose bytes the archive holds, or none
    } cases[] = {
        {"campaigns/CAMP/Images/maps/cave.png", "maps/cave.png", nullptr},
        {"images/maps/cave.png", "maps/cave.png", "images/maps/cave.png"},
        {"IMAGES\\maps\\cave.png", "maps/cave.png", "images/maps/cave.png"},
        {"tiles/floor.png", "tiles/floor.png", "tiles/floor.png"},
    };
    for (const Case& c : cases)
    {
        CImageValue& image = Image();
        image.SetFileNames(c.picture, "maskedimages/1.png", "drawings/drawing_1.png");
        image.SetGrid(32, 1, 2);
        ShortcutRecord shortcut;
        shortcut.x = 1;
        shortcut.y = 2;
        shortcut.windowClass = "npc";
        shortcut.recordName = "npc.id-00002";
        image.AddShortcut(shortcut);
        ExportRecord record;
        std::string out;
        // Depth 1 puts the image element at one tab and its children at two, as the expected text
        // shows.
        image.ExportXml(out, "image", 1, &record);
        // No mask, drawing, tokens or pointers go into a module.
        EXPECT_EQ(out, std::string("\t<image type=\"image\">\n\t\t<bitmap>") + c.written +
                           "</bitmap>\n\t\t<gridsize>32</gridsize>\n\t\t<gridoffset>1,2</gridoffset>\n"
                           "\t\t<shortcuts>\n\t\t\t<shortcut>\n\t\t\t\t<x>1</x>\n\t\t\t\t<y>2</y>\n"
                           "\t\t\t\t<class>npc</class>\n\t\t\t\t<recordname>npc.id-00002</recordname>\n"
                           "\t\t\t</shortcut>\n\t\t</shortcuts>\n\t</image>\n")
            << c.picture;
        if (c.archivedFrom)
        {
            // Exactly one archive entry is expected. It is stored under the written name, and its
            // bytes must equal the file on disk under the campaign folder.
            ASSERT_EQ(record.entries.size(), 1u) << c.picture;
            EXPECT_EQ(record.entries.begin()->first, c.written);
            EXPECT_EQ(record.entries.begin()->second, qvtest::ReadFile(campaign + c.archivedFrom));
        }
        // The maps node is deleted after each case, so one case's shortcut does not carry into the
        // next.
        CampaignRoot().FindNode("maps", false)->Delete();
    }
    // An image without picture is not exported.
    CImageValue& drawingOnly = Image();
    // With only a drawing set, the export must write nothing and archive nothing.
    drawingOnly.SetFileNames(nullptr, nullptr, "drawings/drawing_1.png");
    ExportRecord record;
    std::string out;
    drawingOnly.ExportXml(out, "image", 1, &record);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(record.entries.empty());
    // The campaign path with its images folder is taken off: "campaigns/camp/images/maps/cave.png"
    // becomes "maps/cave.png".
    EXPECT_EQ(ModulePictureName("campaigns/camp/images/maps/cave.png"), "maps/cave.png");
}

TEST_F(XmlForms, AFileOfTheOldAttributeFormIsRead)
{
    // Only the class "npc" gets a source, "npc". So an old npc shortcut's record "id-00004"
    // becomes "npc.id-00004", while "story", having no source, keeps "id-00005" as it is.
    SetWindowClassSourceLookup(
        [](std::string_view name, std::string& source)
        {
            if (name != "npc")
                return false;
            source = "npc";
            return true;
        });
    const std::string old =
        "<root version=\"1.3\">\n"
        "\t<node name=\"places\">\n"
        "\t\t<image name=\"map\" image=\"campaigns\\Camp\\images\\map.png\" mask=\"campaigns/Camp/maskedimages/m.png\""
        " drawing=\"drawings\\d.png\" gridsize=\"25\" gridoffset=\"3,4\">\n"
        "\t\t\t<shortcut class=\"npc\" recordname=\"id-00004\" x=\"10\" y=\"11\" />\n"
        "\t\t\t<shortcut class=\"story\" recordname=\"id-00005\" x=\"1\" y=\"1\" />\n"
        "\t\t\t<shortcut class=\"npc\" x=\"1\" y=\"1\" />\n"
        "\t\t\t<tokens><token /></tokens>\n"
        "\t\t</image>\n"
        "\t</node>\n"
        "</root>\n";
    // Version 1.3 files hold every value as an attribute; the third shortcut has no recordname.
    ASSERT_EQ(LoadText(old), 0);
    CImageValue* image = CampaignRoot().FindNode("places.map", false)->GetValueAs<CImageValue>();
    ASSERT_TRUE(image);
    // The attribute read turns backslashes into slashes and drops the "campaigns\Camp\" part of
    // the picture name.
    EXPECT_EQ(image->GetPictureName(), "images/map.png");
    EXPECT_EQ(image->GetMaskName(), "maskedimages/m.png");
    EXPECT_EQ(image->GetDrawingName(), "drawings/d.png");
    EXPECT_EQ(image->GetGridSize(), 25);
    EXPECT_EQ(image->GetGridOffsetX(), 3);
    EXPECT_EQ(image->GetGridOffsetY(), 4);
    // The old form names a class's record from its list; a shortcut missing a value is skipped;
    // old files have no tokens.
    ASSERT_EQ(image->Shortcuts().size(), 2u);
    EXPECT_EQ(image->Shortcuts()[0].recordName, "npc.id-00004");
    EXPECT_EQ(image->Shortcuts()[1].recordName, "id-00005");
    EXPECT_EQ(Saved().find("tokens"), std::string::npos);
    // The same record name in the current form stays as it is; one starting with '.' is
    // completed; an imported module's records carry its name.
    const std::string current = "<root version=\"2.2\"><m><image type=\"image\"><shortcuts>"
                                "<shortcut><x>1</x><y>2</y><class>npc</class><recordname>id-00004</recordname></shortcut>"
                                "<shortcut><x>1</x><y>2</y><class>npc</class><recordname>.id-00003</recordname></shortcut>"
                                "</shortcuts></image></m></root>";
    // In the 2.2 form only a record name that starts with '.' gets the class's source put in
    // front: ".id-00003" becomes "npc.id-00003".
    ASSERT_EQ(LoadText(current), 0);
    CImageValue* read = CampaignRoot().FindNode("m.image", false)->GetValueAs<CImageValue>();
    ASSERT_EQ(read->Shortcuts().size(), 2u);
    EXPECT_EQ(read->Shortcuts()[0].recordName, "id-00004");
    EXPECT_EQ(read->Shortcuts()[1].recordName, "npc.id-00003");
    std::unique_ptr<CDataNode> document(ParseXmlText(current.c_str(), "db.xml", nullptr));
    CDataNode* element = document->FindChild("m")->FindChild("image");
    // Reading the same element with import info for module "Caves" at version 2002 gives
    // "id-00004@Caves".
    CDataBaseImportInfo import("Caves", PartModuleDb);
    CImageValue fresh(nullptr);
    fresh.ReadXml(*element, &import, 2002);
    EXPECT_EQ(fresh.Shortcuts()[0].recordName, "id-00004@Caves");
    // Given this lowercase campaign path, StripCampaignPrefix returns the name unchanged.
    EXPECT_EQ(StripCampaignPrefix("campaigns/camp/images/map.png"), "campaigns/camp/images/map.png");
    // The lookup is reset so later tests do not see the "npc" source.
    SetWindowClassSourceLookup(nullptr);
}

TEST_F(XmlForms, AShortcutGoesWithTheRecordItOpens)
{
    // The record exists before the first shortcut is added, so that shortcut is tied to it.
    CDataBaseNode* record = CampaignRoot().FindOrCreateNode("npc.id-00001", false, NodeTypePlain);
    CImageValue& image = Image();
    ShortcutRecord shortcut;
    shortcut.windowClass = "npc";
    shortcut.recordName = "npc.id-00001";
    image.AddShortcut(shortcut);
    shortcut.recordName = "npc.id-00099"; // no such record: kept, not watched
    image.AddShortcut(shortcut);
    ASSERT_EQ(image.Shortcuts().size(), 2u);
    // Deleting the record removes its shortcut. The shortcut naming "npc.id-00099" stays, because
    // no record of that name exists.
    record->Delete();
    ASSERT_EQ(image.Shortcuts().size(), 1u);
    EXPECT_EQ(image.Shortcuts()[0].recordName, "npc.id-00099");
    // Removing a shortcut that is not the value's changes nothing.
    ShortcutRecord stranger;
    // RemoveShortcut goes by address, so a ShortcutRecord that is not in the value's list changes
    // nothing.
    image.RemoveShortcut(&stranger);
    EXPECT_EQ(image.Shortcuts().size(), 1u);
    // The address of the list's own element removes it, which leaves the list empty.
    image.RemoveShortcut(&image.Shortcuts()[0]);
    EXPECT_TRUE(image.Shortcuts().empty());
}
