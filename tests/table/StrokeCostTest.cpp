// What a player's stroke costs the host that shows the map: the part of the view the stroke
// changed is drawn again (nothing when the stroke lies out of view, the indicators alone when the
// drawing lock changes hands), and the stroke is priced by that frame; and a map the game master
// closed keeps its drawing for the players' next strokes, so that none of them reads a file.
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "table/StrokeWork.h"
#include "tests/table/HostImageFixture.h"
#include "tests/table/ImageControlFixture.h"
#include "table/LayerFileReader.h"

#include <cmath>

using namespace imagetest;

namespace
{
class StrokeCost : public HostImages
{
protected:
    // The picture of that side as the map of the campaign's record "maps.<name>", which ann holds.
    CImageValue& SharedMap(const std::string& name, int side)
    {
        WritePicture24("images/" + name + ".png", side, side,
                       [](int x, int y) { return qvtest::Argb(255, x, y, 90); });
        CImageValue& image = Image(name);
        image.SetFileNames(("images/" + name + ".png").c_str(), nullptr, nullptr);
        image.GetNode()->AddHolder("ann", false, true);
        return image;
    }
    // A short hatching stroke from (x, y), as a person draws one.
    static ImageStroke Hatch(int x, int y)
    {
        std::vector<ImagePoint> points;
        for (int i = 0; i < 12; ++i)
            points.push_back({int16_t(x + i * 3), int16_t(y + i % 2)});
        return Freehand(points);
    }
    static int64_t Pixels(const RECT& r) { return r.IsEmpty() ? 0 : int64_t(r.Width()) * r.Height(); }
};
} // namespace

// The game master's map in a 400x400 window: ann's strokes in view at 100 % and 24 % redraw the
// part of the view they changed, and are priced by it; one out of view redraws nothing and costs
// no frame; the drawing lock taken and given back redraws the indicators alone, in a frame of
// their own when the stroke is far from them.
TEST_F(StrokeCost, AStrokeRedrawsThePartOfTheViewItChangedAndIsPricedByIt)
{
    qvtest::CImageControlFixture f;
    campaign = qv::DataFolderPath() + "campaigns/Camp/";
    for (const char* icon : {"lock", "zoomed"})
    {
        auto bitmap = std::make_unique<CBitmap>();
        bitmap->Create(16, 12, false, false);
        TheAssetManager().Icons().PutObject(icon, std::move(bitmap));
    }
    CNetUser* ann = Player("ann");
    CImageValue& image = SharedMap("cave", 1024);
    f.AddClasses(R"(<windowclass name="map"><placement><size width="400" height="400"/></placement>
        <sheetdata><imagecontrol name="image"><bounds>0,0,400,400</bounds><indicators locked="lock" zoom="zoomed"/>
        </imagecontrol></sheetdata></windowclass>)");
    CWindowInstance* window = WindowStack().OpenWindow("map", "maps.cave", nullptr, false);
    // The map shows once its picture is read.
    CLayerFileReader::Instance().Finish();
    auto* control = window ? dynamic_cast<CImageControl*>(window->FindControl("image")) : nullptr;
    ASSERT_NE(control, nullptr);
    ASSERT_EQ(control->GetImage(), &image);
    const RECT view = control->LayerScreenRect();
    const std::string path = image.GetNodePath();

    struct Case
    {
        const char* what;
        int percent;
        POINT at;   // where the stroke starts on the picture
        bool shown; // whether the view shows it
    } cases[] = {
        {"out of view at 100 %", 100, {900, 900}, false},
        {"in view at 100 %", 100, {70, 70}, true},
        {"in view at 24 %", 24, {70, 70}, true},
        {"in view at 24 %, far in", 24, {900, 900}, true},
    };
    int64_t outOfView = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        image.SetZoom(c.percent, c.percent / 100.0f);
        image.SetViewpoint(0, 0);
        f.DrawFrame(*control);
        CDXCore::Instance().TakeDirtyRect();
        const ImageStroke stroke = Hatch(c.at.x, c.at.y);
        const int64_t price = image.StrokeWorkOf(stroke);
        FromPlayer(ann, Frame("IMGLQ", Text(path) + std::string(1, '\1')));
        // The lock's holder shows in the indicators only.
        const RECT indicators = CDXCore::Instance().TakeDirtyRect();
        EXPECT_FALSE(indicators.IsEmpty());
        EXPECT_LE(Pixels(indicators), 2 * 16 * 12);
        Stroke(ann, path, stroke);
        const RECT dirty = CDXCore::Instance().TakeDirtyRect();
        FromPlayer(ann, Frame("IMGLQ", Text(path) + std::string(1, '\0')));
        EXPECT_LE(Pixels(CDXCore::Instance().TakeDirtyRect()), 2 * 16 * 12);
        if (!c.shown)
        {
            EXPECT_TRUE(dirty.IsEmpty())
                << dirty.left << "," << dirty.top << " " << dirty.right << "," << dirty.bottom;
            outOfView = price;
            continue;
        }
        // The stroke's picture pixels on the screen, and no more than a pixel around them.
        const double zoom = c.percent / 100.0;
        const POINT origin = control->PictureOrigin();
        const RECT drawn{origin.x + int(c.at.x * zoom), origin.y + int(c.at.y * zoom),
                         origin.x + int(std::ceil((c.at.x + 34) * zoom)),
                         origin.y + int(std::ceil((c.at.y + 2) * zoom))};
        EXPECT_EQ(qv::gfx::Intersect(dirty, drawn), drawn);
        EXPECT_EQ(qv::gfx::Intersect(dirty, view), dirty);
        EXPECT_LE(dirty.Width(), drawn.Width() + 5);
        EXPECT_LE(dirty.Height(), drawn.Height() + 5);
        // Priced with the frame it makes: a stroke of the same shape out of view (in as many of the
        // drawing's blocks) costs that less.
        if (c.percent == 100)
            EXPECT_EQ(price - outOfView, FrameWork(Pixels(dirty)));
        EXPECT_GT(price, FrameWork(Pixels(dirty)));
        // The stroke and the lock given back come together: the view between them is not drawn,
        // the indicators go with the next frame.
        FromPlayer(ann, Frame("IMGLQ", Text(path) + std::string(1, '\1')));
        CDXCore::Instance().TakeDirtyRect();
        Stroke(ann, path, stroke);
        FromPlayer(ann, Frame("IMGLQ", Text(path) + std::string(1, '\0')));
        EXPECT_EQ(CDXCore::Instance().TakeDirtyRect(), dirty);
        EXPECT_EQ(CDXCore::Instance().TakeDirtyRect(), indicators);
        EXPECT_TRUE(CDXCore::Instance().TakeDirtyRect().IsEmpty());
    }
}

// The game master closes the map while ann, who holds it, draws on it: the host keeps its drawing
// for her strokes, which read neither the drawing's file nor the picture's (here both are gone
// from the disk, and her earlier ink is still under the new), and writes it with each save while
// she draws; the first ink on a closed map without a drawing decodes no picture either. A save
// that finds it not drawn on for an autosave's period lets it go, and so does closing a map no
// player at the table holds.
TEST_F(StrokeCost, AClosedMapKeepsItsDrawingForThePlayersNextStrokes)
{
    qv::CFakeClock clock;
    clock.Set(1000000);
    qv::SetClock(&clock);
    CNetUser* ann = Player("ann");
    CImageValue& image = SharedMap("mill", 512);
    const std::string path = image.GetNodePath();
    CCountingView gameMaster;
    ASSERT_EQ(image.AttachControl(&gameMaster), 1);
    auto draw = [&](int x, int y)
    {
        FromPlayer(ann, Frame("IMGLQ", Text(path) + std::string(1, '\1')));
        Stroke(ann, path, Hatch(x, y));
        FromPlayer(ann, Frame("IMGLQ", Text(path) + std::string(1, '\0')));
    };
    draw(40, 40);
    image.DetachControl(&gameMaster);
    CLayerFileWriter::Instance().Finish();
    const std::string drawing = campaign + image.GetDrawingName();
    ASSERT_TRUE(qv::FileExists(drawing));
    ASSERT_TRUE(qv::RemoveFile(drawing));
    ASSERT_TRUE(qv::RemoveFile(campaign + "images/mill.png"));

    draw(40, 200);
    EXPECT_EQ(image.GetPicture(), nullptr);
    EXPECT_GT(AlphaAt(image.GetDrawing(), 40, 40), 200);
    EXPECT_GT(AlphaAt(image.GetDrawing(), 40, 200), 200);
    image.SaveLayerFiles();
    CLayerFileWriter::Instance().Finish();
    EXPECT_TRUE(qv::FileExists(drawing));
    clock.Advance(CImageValue::kKeepDrawnMs / 2);
    draw(40, 300);
    EXPECT_GT(AlphaAt(image.GetDrawing(), 40, 40), 200);
    image.SaveLayerFiles();
    CLayerFileWriter::Instance().Finish();
    ASSERT_NE(image.GetDrawing(), nullptr);
    // Drawn on since the last save: the next save keeps it. Nobody drew for an autosave's
    // period: the save after lets it go.
    clock.Advance(CImageValue::kKeepDrawnMs / 2);
    image.SaveLayerFiles();
    ASSERT_NE(image.GetDrawing(), nullptr);
    clock.Advance(CImageValue::kKeepDrawnMs / 2);
    image.SaveLayerFiles();
    EXPECT_EQ(image.GetDrawing(), nullptr);

    // A closed map without a drawing yet: its first ink reads nothing either.
    CImageValue& bare = SharedMap("bare", 300);
    ASSERT_EQ(bare.AttachControl(&gameMaster), 1);
    bare.DetachControl(&gameMaster);
    const std::string barePath = bare.GetNodePath();
    FromPlayer(ann, Frame("IMGLQ", Text(barePath) + std::string(1, '\1')));
    Stroke(ann, barePath, Hatch(40, 40));
    EXPECT_EQ(bare.GetPicture(), nullptr);
    ASSERT_NE(bare.GetDrawing(), nullptr);
    EXPECT_EQ(bare.GetDrawing()->GetWidth(), 300);
    EXPECT_GT(AlphaAt(bare.GetDrawing(), 40, 40), 200);

    // A map no player at the table holds keeps nothing once closed.
    CImageValue& alone = SharedMap("alone", 256);
    recorder.users.clear();
    ASSERT_EQ(alone.AttachControl(&gameMaster), 1);
    alone.ApplyStroke(Hatch(10, 10));
    alone.DetachControl(&gameMaster);
    EXPECT_EQ(alone.GetDrawing(), nullptr);
    qv::SetClock(nullptr);
}
