// What a player's images make the host hold: the pixels of the size the value takes, the same
// count after a restart, and nothing for the maps the game master gave it.
#include "database/CampaignDataBase.h"
#include "database/DataBaseXmlReader.h"
#include "database/PlayerHoldings.h"
#include "net/NetManager.h"
#include "net/NodeSharingHandlers.h"
#include "tests/table/ImageFixtures.h"

using namespace imagetest;

namespace
{
class ImageHoldings : public ImageTest
{
protected:
    void SetUp() override
    {
        ImageTest::SetUp();
        RegisterNodeSharingHandlers();
        manager = std::make_unique<CNetManager>(true);
        ann = ConnectedUser("ann");
        ann->SetAddress(0x0A000001);
        recorder.users = {ann};
        SetNetSender(&recorder);
        CampaignRoot().FindOrCreateNode("sheets.ann", false, NodeTypePlain)->AddHolder("ann", true, true);
    }
    void TearDown() override
    {
        SetNetSender(nullptr);
        manager.reset();
        ImageTest::TearDown();
    }
    // A player's DATAR of an image: its value part as a player's program writes it, and what
    // follows it.
    void SendImage(const std::string& path, const std::string& picture, int width, int height, int grid = 0,
                   const std::string& after = "")
    {
        CNetMessage message("DATAR");
        message.WriteStdString(path);
        const uint8_t type = NodeTypeImage;
        message.WriteBytes(&type, 1);
        message.WriteStdString("ann");
        message.WriteStdString(picture);
        message.WriteBytes(std::string(20, '\0').data(), 20);
        message.WriteStdString("");
        for (int number : {grid, 0, 0, 0, 0, 100, width, height})
            message.WriteInt(number);
        message.WriteBytes(after.data(), static_cast<int>(after.size()));
        message.SetReadPosition(0);
        manager->Dispatch(message, nullptr, ann);
    }
    // The image's size, or (0, 0) without the node.
    static std::pair<int, int> SizeOf(const std::string& path)
    {
        CDataBaseNode* node = CampaignRoot().FindNode(path, false);
        int width = 0, height = 0;
        if (node)
            node->GetValueAs<CImageValue>()->GetSize(width, height);
        return {width, height};
    }

    std::unique_ptr<CNetManager> manager;
    CFrameRecorder recorder;
    CNetUser* ann = nullptr;
};
} // namespace

TEST_F(ImageHoldings, AnImagesPixelsAreThoseOfTheSizeItsValueTakes)
{
    CLogLines log;
    // Eight bytes after the numbers do not stand for the size: the value is malformed.
    SendImage("sheets.ann.huge", "", 16384, 4096, 0, Int32(1) + Int32(1));
    EXPECT_EQ(SizeOf("sheets.ann.huge"), std::make_pair(0, 0));
    EXPECT_TRUE(log.Contains("the value cannot be read"));
    // Two images of 2048x1024 take a name's pixels; one more pixel is refused.
    SendImage("sheets.ann.a", "", 2048, 1024);
    SendImage("sheets.ann.b", "", 2048, 1024);
    EXPECT_EQ(SizeOf("sheets.ann.b"), std::make_pair(2048, 1024));
    SendImage("sheets.ann.c", "", 1, 1);
    EXPECT_EQ(CampaignRoot().FindNode("sheets.ann.c", false), nullptr);
    EXPECT_TRUE(log.Contains("the player's images hold as many pixels as they may"));
    EXPECT_EQ(CPlayerHoldings::Instance().Of(ann).pixels, CPlayerHoldings::kMaxImagePixels);
    // A change that adds no pixels is taken.
    SendImage("sheets.ann.a", "", 2048, 1024, 32);
    EXPECT_EQ(CampaignRoot().FindNode("sheets.ann.a", false)->GetValueAs<CImageValue>()->GetGridSize(), 32);
}

TEST_F(ImageHoldings, AnImagesPixelsCountTheSameAfterARestart)
{
    // ann's board, drawn on at the host, is saved with its drawing.
    SendImage("sheets.ann.board", "", 2048, 1024);
    CImageValue* board = CampaignRoot().FindNode("sheets.ann.board", false)->GetValueAs<CImageValue>();
    CCountingView view;
    ASSERT_EQ(board->AttachControl(&view), 1);
    board->CreateDrawing();
    board->DetachControl(&view);
    ASSERT_FALSE(board->GetDrawingName().empty());
    EXPECT_EQ(CPlayerHoldings::Instance().Of(ann).pixels, 2048 * 1024);

    const std::string saved = BuildCampaignDatabaseText(CampaignRoot());
    DeleteAllTopLevelNodes();
    std::unique_ptr<CDataNode> document(ParseXmlText(saved.c_str(), "db.xml", nullptr));
    ASSERT_TRUE(document);
    ASSERT_EQ(LoadDataBaseXml(document.get(), &CampaignRoot(), false, nullptr, -1, -1, nullptr), 0);
    // The board holds its drawing's pixels before anyone opens it: no more room for 1536x1536.
    SendImage("sheets.ann.more", "", 1536, 1536);
    EXPECT_EQ(CampaignRoot().FindNode("sheets.ann.more", false), nullptr);
    EXPECT_EQ(CPlayerHoldings::Instance().Of(ann).pixels, 2048 * 1024);
}

TEST_F(ImageHoldings, WhatTheGameMasterGaveIsNotThePlayersCost)
{
    SendImage("sheets.ann.sketch", "", 64, 64);
    // The game master gives ann a 4096x4096 map and a blank board as large.
    CDataBaseNode* map = CampaignRoot().FindOrCreateNode("maps.given.image", false, NodeTypeImage);
    map->GetValueAs<CImageValue>()->SetFileNames("images/big.png", nullptr, nullptr);
    map->SetOwner(ann, true);
    CDataBaseNode* board = CampaignRoot().FindOrCreateNode("maps.board.image", false, NodeTypeImage);
    board->GetValueAs<CImageValue>()->SetBlankSize(4096, 4096);
    board->SetOwner(ann, true);

    // Its program sends them back with a grid: both changes are taken.
    SendImage("maps.given.image", "images/big.png", 4096, 4096, 50);
    EXPECT_EQ(map->GetValueAs<CImageValue>()->GetGridSize(), 50);
    SendImage("maps.board.image", "", 4096, 4096, 40);
    EXPECT_EQ(board->GetValueAs<CImageValue>()->GetGridSize(), 40);
    // ann's own pixels are still its own to spend.
    SendImage("sheets.ann.big", "", 2048, 2040);
    EXPECT_EQ(SizeOf("sheets.ann.big"), std::make_pair(2048, 2040));
    EXPECT_EQ(CPlayerHoldings::Instance().Of(ann).pixels, 64 * 64 + 2048 * 2040);
}
