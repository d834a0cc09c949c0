// The files of image values in the host's campaign folder: what is loaded, what is written
// under which name, what is deleted and what never is, and what a player writes (nothing).
#include "database/ImageUpdateFolder.h"
#include "table/ImageFolderPictures.h"
#include "tests/table/ImageFixtures.h"

#include <set>

using namespace imagetest;
using qvtest::Argb;

namespace
{
std::vector<std::string> FilesIn(const std::string& folder)
{
    return qv::ListFolder(folder, qv::ListKind::Files);
}
} // namespace

using LayerFiles = ImageTest;

TEST_F(LayerFiles, LayersAreLoadedAtTheFirstViewAndWrittenAtTheLast)
{
    WritePicture("images/map.png", 30, 20, [](int, int) { return Argb(255, 1, 2, 3); });
    WriteLayer("maskedimages/0000abcd.png", 30, 20, [](int x, int) { return x < 10 ? 255 : 0; });
    WriteLayer("drawings/drawing_5.png", 30, 20, [](int, int y) { return y == 4 ? 77 : 0; });
    CImageValue& image = Image();
    image.SetFileNames("images/map.png", "maskedimages/0000abcd.png", "drawings/drawing_5.png");
    CCountingView first, second;
    ASSERT_EQ(image.AttachControl(&first), 1);
    EXPECT_EQ(AlphaAt(image.GetMask(), 3, 3), 255);
    EXPECT_EQ(AlphaAt(image.GetDrawing(), 3, 4), 77);
    // A second view changes nothing; the layers stay while one view is left.
    ASSERT_EQ(image.AttachControl(&second), 1);
    image.ApplyStroke(Polygon(ImageLayerMask, StrokeAdd, {{20, 0}, {29, 0}, {29, 19}, {20, 19}}));
    image.DetachControl(&second);
    ASSERT_TRUE(image.GetMask());
    EXPECT_EQ(image.GetUseCount(), 1);
    image.DetachControl(&first);
    EXPECT_EQ(image.GetMask(), nullptr);
    EXPECT_EQ(image.GetPicture(), nullptr);
    // The changed mask was written under its name (the unchanged drawing as it was).
    CLayerFileWriter::Instance().Finish();
    CBitmap saved;
    ASSERT_TRUE(saved.LoadMask(campaign, "maskedimages/0000abcd.png", 0, true));
    EXPECT_EQ(AlphaAt(&saved, 25, 5), 255);
    EXPECT_EQ(AlphaAt(&saved, 15, 5), 0);

    // A picture that does not decode is not shown, and nothing changes.
    qvtest::WriteFile(campaign + "images/broken.png", "not a picture");
    CImageValue& broken = Image("broken");
    broken.SetFileNames("images/broken.png", nullptr, nullptr);
    CCountingView view;
    EXPECT_EQ(broken.AttachControl(&view), 0);
    EXPECT_EQ(broken.GetUseCount(), 0);
}

TEST_F(LayerFiles, ALayerThatDoesNotLoadIsKeptAsideNotDeleted)
{
    WritePicture("images/map.png", 30, 20, [](int, int) { return Argb(255, 1, 2, 3); });
    qvtest::WriteFile(campaign + "maskedimages/bad.png", "not a picture");
    WriteLayer("drawings/drawing_7.png", 10, 10, [](int, int) { return 200; }); // another size
    qvtest::WriteFile(campaign + "db.xml", "<root version=\"2.2\" />");
    CLogLines log;

    CImageValue& image = Image();
    image.SetFileNames("images/map.png", "maskedimages/bad.png", "drawings/drawing_7.png");
    // A mask named like the database that does not decode: the database stays where it is.
    CImageValue& hostile = Image("hostile");
    hostile.SetFileNames("images/map.png", "db.xml", nullptr);
    CCountingView view, other;
    ASSERT_EQ(image.AttachControl(&view), 1);
    ASSERT_EQ(hostile.AttachControl(&other), 1);
    EXPECT_EQ(image.GetMaskName(), "");
    EXPECT_EQ(image.GetDrawingName(), "");
    EXPECT_EQ(hostile.GetMaskName(), "");
    EXPECT_EQ(qvtest::ReadFile(campaign + "db.xml"), "<root version=\"2.2\" />");

    std::vector<std::string> masks = FilesIn(campaign + "maskedimages");
    ASSERT_EQ(masks.size(), 1u);
    EXPECT_TRUE(masks[0].starts_with("bad.kept-")) << masks[0];
    EXPECT_EQ(qvtest::ReadFile(campaign + "maskedimages/" + masks[0]), "not a picture");
    std::vector<std::string> drawings = FilesIn(campaign + "drawings");
    ASSERT_EQ(drawings.size(), 1u);
    EXPECT_TRUE(drawings[0].starts_with("drawing_7.kept-")) << drawings[0];
    EXPECT_TRUE(log.Contains("The mask \"maskedimages/bad.png\" could not be read; it was kept as"));
    EXPECT_TRUE(log.Contains("does not match the size of its picture"));

    // A drawing whose file was never written keeps its name, to be written at the end.
    CImageValue& fresh = Image("fresh");
    fresh.SetFileNames("images/map.png", nullptr, "drawings/drawing_99.png");
    CCountingView third;
    ASSERT_EQ(fresh.AttachControl(&third), 1);
    EXPECT_EQ(fresh.GetDrawingName(), "drawings/drawing_99.png");
    fresh.DrawInkLine(0, 0, 5, 0, 255);
    fresh.DetachControl(&third);
    CLayerFileWriter::Instance().Finish();
    EXPECT_TRUE(qv::FileExists(campaign + "drawings/drawing_99.png"));

    // So does a mask (the host was killed while writing it): the map stays hidden from the
    // players rather than shown whole, the game master is told, and the write's temporary file
    // goes.
    std::vector<std::string> before = FilesIn(campaign + "maskedimages");
    qvtest::WriteFile(campaign + "maskedimages/0000beef.png.tmpAbC123", "half a mask");
    CImageValue& masked = Image("masked");
    masked.SetFileNames("images/map.png", "maskedimages/0000beef.png", nullptr);
    CCountingView fourth;
    ASSERT_EQ(masked.AttachControl(&fourth), 1);
    EXPECT_EQ(masked.GetMaskName(), "maskedimages/0000beef.png");
    EXPECT_FALSE(masked.IsVisibleAt(5, 5));
    EXPECT_TRUE(log.Contains("The mask \"maskedimages/0000beef.png\" was not found"));
    EXPECT_EQ(FilesIn(campaign + "maskedimages"), before);
    masked.DetachControl(&fourth);
    image.DetachControl(&view);
    hostile.DetachControl(&other);
}

TEST_F(LayerFiles, NamesFromOutsideStayInsideTheCampaignFolder)
{
    CLogLines log;
    CImageValue& image = Image();
    const char* refused[] = {"../outside.png",     "/etc/passwd",           "C:\\pics\\map.png",
                             "images/../../x.png", "images\\..\\..\\x.png", "./C:/pics/map.png"};
    for (const char* name : refused)
    {
        image.SetFileNames(name, name, name);
        EXPECT_EQ(image.GetPictureName(), "") << name;
        EXPECT_EQ(image.GetMaskName(), "") << name;
        EXPECT_EQ(image.GetDrawingName(), "") << name;
    }
    EXPECT_TRUE(log.Contains("does not name a file of the campaign"));
    // Backslashes are read as slashes.
    image.SetFileNames("images\\maps\\cave.png", nullptr, nullptr);
    EXPECT_EQ(image.GetPictureName(), "images/maps/cave.png");
    // A name too long for the name fields is no name.
    image.SetFileNames(("images/" + std::string(300, 'a')).c_str(), nullptr, nullptr);
    EXPECT_EQ(image.GetPictureName(), "");
}

// The host decides which tokens players see from the mask whether or not a control shows the
// map: the mask is read for that (the picture only for its size, from its header), and let go
// with the other layers when the campaign is saved.
TEST_F(LayerFiles, TheHostReadsTheMaskToDecideWhichTokensPlayersSeeWithoutAControl)
{
    WritePicture("images/map.png", 30, 20, [](int, int) { return Argb(255, 1, 2, 3); });
    WriteLayer("maskedimages/0000abcd.png", 30, 20, [](int x, int) { return x < 10 ? 255 : 0; });
    RegisterTokenPrototype(TheAssetManager().TokenPictures(),
                           std::make_unique<CTokenPrototype>("tokens/shared/orc.png", 0, std::string(),
                                                             "tokens/shared", "tokens/shared/orc.png"));
    CTokenPrototype* orc = FindTokenPrototype("tokens/shared/orc.png");
    CImageValue& image = Image();
    image.SetFileNames("images/map.png", "maskedimages/0000abcd.png", nullptr);
    CTokenInstance* shown = image.AddToken(orc, 5, 5, -1, true);
    CTokenInstance* hidden = image.AddToken(orc, 20, 5, -1, true);
    ASSERT_TRUE(shown && hidden);
    EXPECT_TRUE(shown->IsVisible());
    EXPECT_FALSE(hidden->IsVisible());
    EXPECT_NE(image.GetMask(), nullptr);
    EXPECT_EQ(image.GetPicture(), nullptr);

    // Let go at the save, and read again for the next decision.
    image.SaveLayerFiles();
    EXPECT_EQ(image.GetMask(), nullptr);
    hidden->SetPosition(2, 2, true);
    EXPECT_TRUE(image.StepMoves());
    EXPECT_TRUE(hidden->IsVisible());
    EXPECT_NE(image.GetMask(), nullptr);

    // A mask whose picture is missing decides nothing: its tokens stay hidden.
    CImageValue& lost = Image("lost");
    lost.SetFileNames("images/gone.png", "maskedimages/0000abcd.png", nullptr);
    CTokenInstance* unseen = lost.AddToken(orc, 5, 5, -1, true);
    ASSERT_NE(unseen, nullptr);
    EXPECT_FALSE(unseen->IsVisible());
    EXPECT_EQ(lost.GetMask(), nullptr);
    image.DeleteAllTokens(true);
    lost.DeleteAllTokens(true);
    TheAssetManager().TokenPictures().Clear();
}

// A colon is an ordinary character of a Linux file name: a picture named with one keeps its
// name in the value, in the campaign file and in the image folder's records, which the folder
// scan then finds again rather than adding records for it.
TEST_F(LayerFiles, APictureWhoseNameHoldsAColonKeepsItsRecord)
{
    WritePicture("images/level:1.png", 30, 20, [](int, int) { return Argb(255, 1, 2, 3); });
    CImageValue& image = Image();
    image.SetFileNames("images/level:1.png", "maskedimages/a:b.png", "drawings/c:d.png");
    EXPECT_EQ(image.GetPictureName(), "images/level:1.png");
    EXPECT_EQ(image.GetMaskName(), "maskedimages/a:b.png");
    EXPECT_EQ(image.GetDrawingName(), "drawings/c:d.png");
    std::string written;
    image.CDataBaseValue::WriteXml(written, "image", 0);
    EXPECT_NE(written.find("<bitmap>images/level:1.png</bitmap>"), std::string::npos) << written;
    CCountingView view;
    ASSERT_EQ(image.AttachControl(&view), 1);
    EXPECT_NE(image.GetPicture(), nullptr);
    image.DetachControl(&view);

    SetImageFolderHook(&ImageFolderPictures());
    ImageUpdateFolders().push_back({"pictures", "images", "image", "name"});
    for (int scan = 0; scan < 3; ++scan)
        ScanCampaignImageFolders(campaign);
    CDataBaseNode* records = CampaignRoot().FindNode("pictures", false);
    ASSERT_NE(records, nullptr);
    ASSERT_EQ(records->Children().size(), 1u);
    CDataBaseNode* picture = records->Children()[0]->GetChild("image");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetValueAs<CImageValue>()->GetPictureName(), "images/level:1.png");
    ImageUpdateFolders().clear();
    SetImageFolderHook(nullptr);
}

TEST_F(LayerFiles, DeletingAnImageDeletesOnlyItsOwnFiles)
{
    WritePicture("images/map.png", 30, 20, [](int, int) { return Argb(255, 1, 2, 3); });
    WritePicture("images/shared.png", 30, 20, [](int, int) { return Argb(255, 1, 2, 3); });
    WritePicture("portraits/hero.png", 30, 20, [](int, int) { return Argb(255, 1, 2, 3); });
    WriteLayer("maskedimages/m.png", 30, 20, [](int, int) { return 255; });
    WriteLayer("drawings/drawing_1.png", 30, 20, [](int, int) { return 0; });
    WriteLayer("images/overlay.png", 30, 20, [](int, int) { return 0; });
    qvtest::WriteFile(campaign + "db.xml", "db");

    struct Case
    {
        const char* picture;
        const char* mask;
        const char* drawing;
        std::vector<std::string> gone, kept;
    } cases[] = {
        {"images/map.png", "maskedimages/m.png", "drawings/drawing_1.png",
         {"images/map.png", "maskedimages/m.png", "drawings/drawing_1.png"}, {}},
        // A picture another image shows, a mask outside the mask folder, a picture outside the
        // picture folders and the database are never deleted.
        {"images/shared.png", "images/overlay.png", nullptr, {}, {"images/shared.png", "images/overlay.png"}},
        {"portraits/hero.png", nullptr, "db.xml", {}, {"portraits/hero.png", "db.xml"}},
        {"db.xml", nullptr, nullptr, {}, {"db.xml"}},
    };
    CImageValue& keeper = Image("keeper");
    keeper.SetFileNames("images/shared.png", nullptr, nullptr);
    for (const Case& c : cases)
    {
        CDataBaseNode* node = CampaignRoot().FindOrCreateNode("maps.gone.image", false, NodeTypeImage);
        ASSERT_TRUE(node);
        node->GetValueAs<CImageValue>()->SetFileNames(c.picture, c.mask, c.drawing);
        node->GetParent()->ReleaseImages();
        node->GetParent()->Delete();
        for (const std::string& name : c.gone)
            EXPECT_FALSE(qv::FileExists(campaign + name)) << c.picture << ": " << name;
        for (const std::string& name : c.kept)
            EXPECT_TRUE(qv::FileExists(campaign + name)) << c.picture << ": " << name;
    }
}

TEST_F(LayerFiles, InventedNamesMadeInOneSecondAreUnique)
{
    WritePicture("images/map.png", 16, 16, [](int, int) { return Argb(255, 1, 2, 3); });
    std::vector<CImageValue*> images;
    std::vector<std::unique_ptr<CCountingView>> views;
    for (int i = 0; i < 4; ++i)
    {
        CImageValue& image = Image("m" + std::to_string(i));
        image.SetFileNames("images/map.png", nullptr, nullptr);
        views.push_back(std::make_unique<CCountingView>());
        ASSERT_EQ(image.AttachControl(views.back().get()), 1);
        image.CreateMask();
        image.DrawInkLine(0, i, 15, i, 255);
        images.push_back(&image);
    }
    // Every mask has its own name at once (players hear it); every drawing at the save.
    std::set<std::string> masks;
    for (CImageValue* image : images)
        masks.insert(image->GetMaskName());
    EXPECT_EQ(masks.size(), 4u);
    CImageValue::SaveAllLayerFiles();
    std::set<std::string> drawings;
    for (CImageValue* image : images)
    {
        EXPECT_TRUE(image->GetDrawingName().starts_with("drawings/drawing_")) << image->GetDrawingName();
        drawings.insert(image->GetDrawingName());
    }
    EXPECT_EQ(drawings.size(), 4u);
    CLayerFileWriter::Instance().Finish();
    EXPECT_EQ(FilesIn(campaign + "drawings").size(), 4u);
    EXPECT_EQ(FilesIn(campaign + "maskedimages").size(), 4u);
    // Each drawing file holds its own ink.
    for (size_t i = 0; i < images.size(); ++i)
    {
        CBitmap saved;
        ASSERT_TRUE(saved.LoadMask(campaign, images[i]->GetDrawingName(), 0, true));
        EXPECT_EQ(AlphaAt(&saved, 3, int(i)), 254);
    }
    for (size_t i = 0; i < images.size(); ++i)
        images[i]->DetachControl(views[i].get());

    // One user's snapshots of two maps and of one map twice in a second have their own names,
    // which name the map.
    CNetUser ann("ann/..", nullptr);
    CSnapshotFiles& files = CSnapshotFiles::Instance();
    std::string a = files.InventName(0, ann, "maps.m0.image");
    files.Announce(&ann, a);
    qvtest::WriteFile(campaign + a, "x");
    std::string b = files.InventName(0, ann, "maps.m0.image");
    std::string c = files.InventName(0, ann, "maps.m1.image");
    EXPECT_NE(a, b);
    EXPECT_NE(a.substr(0, a.rfind('_')), c.substr(0, c.rfind('_')));
    EXPECT_TRUE(a.starts_with("temp/drawing_snapshot_ann____")) << a;
    EXPECT_EQ(a.find("..", 5), std::string::npos);
}

TEST_F(LayerFiles, SnapshotsAreBoundedPerUserAndGoWhenTheHostStarts)
{
    CNetUser ann("ann", nullptr);
    CSnapshotFiles& files = CSnapshotFiles::Instance();
    std::vector<std::string> names;
    for (size_t i = 0; i <= CSnapshotFiles::kMaxPerUser; ++i)
    {
        std::string name = "temp/mask_snapshot_ann_x_" + std::to_string(i);
        qvtest::WriteFile(campaign + name, "x");
        files.Announce(&ann, name);
        names.push_back(name);
    }
    EXPECT_EQ(files.CountFor(&ann), CSnapshotFiles::kMaxPerUser);
    EXPECT_FALSE(qv::FileExists(campaign + names.front()));
    EXPECT_FALSE(files.IsAnnounced("campaign/" + names.front()));
    EXPECT_TRUE(files.IsAnnounced("campaign/" + names.back()));
    qvtest::WriteFile(campaign + "temp/left_from_last_time", "x");
    files.EmptyFolder();
    EXPECT_TRUE(FilesIn(campaign + "temp").empty());
    EXPECT_EQ(files.CountFor(&ann), 0u);
}

TEST_F(LayerFiles, APlayerWritesAndDeletesNoLayerFile)
{
    CachePicture("images/map.png", 16, 16, [](int, int) { return Argb(255, 1, 2, 3); });
    WriteLayer("maskedimages/m.png", 16, 16, [](int, int) { return 255; });
    CFrameRecorder recorder;
    recorder.host = false;
    ProgramMode = ModeClient;
    SetNetSender(&recorder);
    CImageValue& image = Image();
    image.SetFileNames("images/map.png", "maskedimages/m.png", "drawings/drawing_1.png");
    CCountingView view;
    ASSERT_EQ(image.AttachControl(&view), 1);
    // It loads no layer file either: both layers are asked for as snapshots.
    EXPECT_EQ(image.GetMask(), nullptr);
    EXPECT_EQ(recorder.Of("IMSSQ").size(), 2u);
    image.ApplyStroke(Freehand({{0, 0}, {9, 0}}));
    image.DetachControl(&view);
    image.DeleteMask();
    image.DeleteDrawing();
    EXPECT_TRUE(qv::FileExists(campaign + "maskedimages/m.png"));
    EXPECT_FALSE(qv::FolderExists(campaign + "drawings"));
    SetNetSender(nullptr);
}
