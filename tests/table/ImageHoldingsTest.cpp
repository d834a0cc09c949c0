// What a player's images make the host hold: the pixels of the size the value takes, the same
// count after a restart, and nothing for the maps the game master gave it.
#include "database/CampaignDataBase.h"
#include "database/DataBaseXmlReader.h"
#include "database/FormattedTextValue.h"
#include "database/PlayerHoldings.h"
#include "database/StringValue.h"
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
    // A player's DATAR of the node: its type and value part as the player's program writes them.
    void SendDatar(const std::string& path, uint8_t type, const std::string& part, CNetUser* player)
    {
        CNetMessage message("DATAR");
        message.WriteStdString(path);
        message.WriteBytes(&type, 1);
        message.WriteStdString(player->GetName());
        message.WriteBytes(part.data(), static_cast<int>(part.size()));
        message.SetReadPosition(0);
        manager->Dispatch(message, nullptr, player);
    }
    // A player's DATAR of an image: its value part as a player's program writes it, and what
    // follows it.
    void SendImage(const std::string& path, const std::string& picture, int width, int height, int grid = 0,
                   const std::string& after = "", CNetUser* player = nullptr)
    {
        std::string part = Text(picture) + std::string(20, '\0') + Text("");
        for (int number : {grid, 0, 0, 0, 0, 100, width, height})
            part += Int32(number);
        SendDatar(path, NodeTypeImage, part + after, player ? player : ann);
    }
    // A player's DATAR of a string; whether the host holds the text afterwards.
    bool SendString(const std::string& path, const std::string& text, CNetUser* player)
    {
        SendDatar(path, NodeTypeString, Text(text), player);
        CDataBaseNode* node = CampaignRoot().FindNode(path, false);
        return node && node->GetValueAs<CStringValue>()->Text() == text;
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
    CLayerFileWriter::Instance().Finish();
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

// ann writes notes; the game master gives it a 7.5 MiB handout and a blank 4096x4096 board; ann
// puts a grid on the board and draws a sketch of its own. The host saves, starts again and
// later reloads its data: each time ann's changes are taken as before, its own records are still
// its cost, and cy, another player at ann's address given nothing, has its whole allowance.
TEST_F(ImageHoldings, WhatTheGameMasterGaveStaysItsOwnAfterARestartAndAReload)
{
    CNetUser* cy = ConnectedUser("cy");
    cy->SetAddress(ann->GetAddress());
    CampaignRoot().FindOrCreateNode("sheets.cy", false, NodeTypePlain)->AddHolder("cy", true, true);
    CDataBaseNode* name = CampaignRoot().FindOrCreateNode("sheets.ann.name", false, NodeTypeString);
    name->GetValueAs<CStringValue>()->SetText("Ann");
    for (int n = 0; n < 100; ++n)
        ASSERT_TRUE(SendString("sheets.ann.notes.n" + std::to_string(n), std::string(8000, 'n'), ann)) << n;

    CDataBaseNode* letter = CampaignRoot().FindOrCreateNode("handouts.letter.text", false, NodeTypeFormattedText);
    letter->GetValueAs<CFormattedTextValue>()->CreateDefaultTree()->text.assign(size_t(15) << 19, 'l');
    letter->GetParent()->AddHolder("ann", true, true);
    CDataBaseNode* board = CampaignRoot().FindOrCreateNode("boards.ann.image", false, NodeTypeImage);
    board->GetValueAs<CImageValue>()->SetBlankSize(4096, 4096);
    board->GetParent()->AddHolder("ann", true, true);

    SendImage("boards.ann.image", "", 4096, 4096, 40);
    ASSERT_EQ(board->GetValueAs<CImageValue>()->GetGridSize(), 40);
    SendImage("sheets.ann.sketch", "", 1024, 1024);
    ASSERT_EQ(SizeOf("sheets.ann.sketch"), std::make_pair(1024, 1024));
    // ann draws on it: the drawing keeps its size.
    CImageValue* sketch = CampaignRoot().FindNode("sheets.ann.sketch", false)->GetValueAs<CImageValue>();
    CCountingView view;
    ASSERT_EQ(sketch->AttachControl(&view), 1);
    sketch->CreateDrawing();
    sketch->DetachControl(&view);
    const CPlayerHoldings::Cost before = CPlayerHoldings::Instance().Of(ann);
    EXPECT_GE(before.bytes, 100 * 8000);
    EXPECT_LT(before.bytes, CPlayerHoldings::kMaxBytes / 8);
    EXPECT_EQ(before.pixels, 1024 * 1024);

    ASSERT_EQ(SaveCampaignDatabase(CampaignDatabasePath(campaign), CampaignRoot()), 0);
    // The layer files are written before the program ends.
    CImageValue::FinishLayerFiles();
    // The file says whom each record is counted to, and what the game master gave in it.
    const std::string saved = qvtest::ReadFile(CampaignDatabasePath(campaign));
    EXPECT_NE(saved.find("<n0 type=\"string\" heldby=\"ann\">"), std::string::npos);
    EXPECT_NE(saved.find("<image type=\"image\" heldby=\"ann\" given=\"1,"), std::string::npos);
    EXPECT_NE(saved.find("<text type=\"formattedtext\">"), std::string::npos);
    for (const char* when : {"after a restart", "after a data reload"})
    {
        SCOPED_TRACE(when);
        DeleteAllTopLevelNodes();
        ASSERT_EQ(LoadCampaignDatabase(campaign), 0);
        ASSERT_EQ(CampaignRoot().FindNode("handouts.letter.text", false)->GetOwner(), ann);
        EXPECT_EQ(CPlayerHoldings::Instance().Of(ann).bytes, before.bytes);
        EXPECT_EQ(CPlayerHoldings::Instance().Of(ann).pixels, before.pixels);
        // ann renames its sheet, writes another note, puts another grid on the board and draws
        // another sketch.
        EXPECT_TRUE(SendString("sheets.ann.name", "Ann the Bold of the Mill", ann));
        EXPECT_TRUE(SendString("sheets.ann.notes.more", std::string(8000, 'm'), ann));
        SendImage("boards.ann.image", "", 4096, 4096, 50);
        EXPECT_EQ(CampaignRoot().FindNode("boards.ann.image", false)->GetValueAs<CImageValue>()->GetGridSize(), 50);
        SendImage("sheets.ann.second", "", 1024, 1024);
        EXPECT_EQ(SizeOf("sheets.ann.second"), std::make_pair(1024, 1024));
        // Its own pixels are still its cost: no room for 2048x2048 more.
        SendImage("sheets.ann.third", "", 2048, 2048);
        EXPECT_EQ(SizeOf("sheets.ann.third"), std::make_pair(0, 0));
        // cy draws a name's whole allowance.
        SendImage("sheets.cy.sketch", "", 2048, 2048, 0, "", cy);
        EXPECT_EQ(SizeOf("sheets.cy.sketch"), std::make_pair(2048, 2048));
    }
}
