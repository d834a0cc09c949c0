// Which frames a control draws, and where: the base frame grown by its offsets, the hover frame
// while the pointer is over the control (hiding the base with nobaseframe), the drop frames
// while an acceptable drag is under way.
#include "desktop/DragDropToken.h"
#include "desktop/MouseCursor.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/Bitmap.h"
#include "render/BitmapFrame.h"
#include "render/DXCore.h"
#include "render/Graphics.h"
#include "ruleset/AssetManager.h"
#include "tests/windows/WindowsFixtures.h"

#include <set>

using namespace qvtest;
using Quad = qv::gfx::RecordingDevice::Quad;

namespace
{
// A frame of 30x30 pictures in nine 10x10 pieces, over a picture of its own.
std::unique_ptr<CBitmapFrame> Frame()
{
    auto bitmap = std::make_unique<CBitmap>();
    bitmap->Create(30, 30, false, false);
    auto frame = std::make_unique<CBitmapFrame>();
    frame->SetBitmap(std::move(bitmap));
    const CBitmapFrame::Piece pieces[] = {
        CBitmapFrame::TopLeft,    CBitmapFrame::Top,    CBitmapFrame::TopRight,
        CBitmapFrame::Left,       CBitmapFrame::Middle, CBitmapFrame::Right,
        CBitmapFrame::BottomLeft, CBitmapFrame::Bottom, CBitmapFrame::BottomRight};
    for (int i = 0; i < 9; ++i)
        frame->SetPiece(pieces[i], RECT{(i % 3) * 10, (i / 3) * 10, (i % 3) * 10 + 10, (i / 3) * 10 + 10});
    return frame;
}

class ControlFrames : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto device = std::make_unique<qv::gfx::RecordingDevice>(640, 480);
        recorder = device.get();
        CDXCore::Instance().AttachDevice(std::move(device), 640, 480);
        for (const char* name : {"base", "hover", "drophilight", "drophover"})
        {
            TheAssetManager().Frames().PutObject(name, Frame());
            textures[TheAssetManager().Frames().FindObject<CBitmapFrame>(name)->GetBitmap()->Tile(0)] = name;
        }
    }
    void TearDown() override
    {
        MouseCursor().ClearDragData();
        MouseCursor().SetPointerPosition(0, 0);
        TheAssetManager().Clear();
        CDXCore::Instance().ReleaseDevice();
    }
    // The frames drawn, by name, and the box around all quads.
    std::string Draw(CWindowControl& control)
    {
        recorder->ClearCalls();
        CGraphics graphics(640, 480);
        graphics.BeginSprites();
        control.DrawFrames(graphics, nullptr);
        graphics.EndSprites();
        std::set<std::string> names;
        float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
        for (const Quad& q : recorder->Quads())
        {
            // Repeated pieces draw from textures of their own; the corners name the frame.
            if (auto named = textures.find(q.texture); named != textures.end())
                names.insert(named->second);
            left = std::min(left, q.left), top = std::min(top, q.top);
            right = std::max(right, q.right), bottom = std::max(bottom, q.bottom);
        }
        std::string result;
        for (const std::string& name : names)
            result += name + " ";
        return result + std::to_string(int(left)) + "," + std::to_string(int(top)) + "," +
               std::to_string(int(right)) + "," + std::to_string(int(bottom));
    }
    qv::gfx::RecordingDevice* recorder = nullptr;
    std::map<const qv::gfx::Texture*, std::string> textures;
};
} // namespace

TEST_F(ControlFrames, StateFramesFollowThePointerAndTheDrag)
{
    CClassFromXml xml(
        "<windowclass name='w'><sheetdata><c name='c'><bounds>10,20,100,50</bounds>"
        "<frame name='base' offset='2,3,4,5'/><droptypes><type>shortcut</type></droptypes>"
        "<stateframe><hover><name>hover</name><nobaseframe/></hover><drophilight name='drophilight'/>"
        "<drophover name='drophover' offset='1,1,1,1'/></stateframe></c></sheetdata></windowclass>");
    CTestWindow window(&xml.windowClass);
    window.Open(RECT{100, 50, 400, 250});
    CWindowControl& c = *window.FindControl("c");

    MouseCursor().SetPointerPosition(5, 5);
    EXPECT_EQ(Draw(c), "base 108,67,214,125");
    MouseCursor().SetPointerPosition(150, 80);
    EXPECT_EQ(Draw(c), "hover 110,70,210,120");

    auto data = std::make_unique<CDragDropToken>();
    data->SetType("shortcut");
    MouseCursor().SetDragData(std::move(data));
    EXPECT_EQ(Draw(c), "base drophover 108,67,214,125");
    MouseCursor().SetPointerPosition(5, 5);
    EXPECT_EQ(Draw(c), "base drophilight 108,67,214,125");

    // A drag of another type is not acceptable.
    MouseCursor().GetDragData()->SetType("dice");
    EXPECT_EQ(Draw(c), "base 108,67,214,125");
}
