// A host with its message table and a recorder of what it sends, for tests of what players'
// image messages make it do; players' images of their own, and their frames as the host
// receives them.
#pragma once

#include "database/DataBaseNode.h"
#include "net/NetManager.h"
#include "net/NodeSharingHandlers.h"
#include "tests/table/ImageFixtures.h"

#include <memory>
#include <string>

namespace imagetest
{
class HostImages : public ImageTest
{
protected:
    void SetUp() override
    {
        ImageTest::SetUp();
        RegisterImageMessages();
        RegisterNodeSharingHandlers();
        manager = std::make_unique<CNetManager>(true);
        SetNetSender(&recorder);
    }
    void TearDown() override
    {
        SetNetSender(nullptr);
        manager.reset();
        ImageTest::TearDown();
    }
    // A logged-in player (from that address, 0 for none).
    CNetUser* Player(const std::string& name, uint32_t address = 0)
    {
        CNetUser* user = ConnectedUser(name);
        user->SetAddress(address);
        recorder.users.push_back(user);
        return user;
    }
    // A frame from a player, through the message table as the host receives it.
    void FromPlayer(CNetUser* user, CNetMessage message)
    {
        message.SetReadPosition(0);
        manager->Dispatch(message, nullptr, user);
    }
    static CNetMessage Frame(const char* code, const std::string& payload)
    {
        CNetMessage message(code);
        message.WriteBytes(payload.data(), static_cast<int>(payload.size()));
        return message;
    }
    // The player's own blank image of that size, whose drawing lock it holds: its node path.
    std::string OwnImage(CNetUser* player, int width, int height)
    {
        const std::string path = "sheets." + player->GetName() + ".sketch";
        CDataBaseNode* node = CampaignRoot().FindOrCreateNode(path, false, NodeTypeImage);
        node->SetOwner(player, true);
        node->GetValueAs<CImageValue>()->SetBlankSize(width, height);
        FromPlayer(player, Frame("IMGLQ", Text(path) + std::string(1, '\1')));
        return path;
    }
    // The wire form of a stroke after its node path.
    static std::string StrokeBytes(const ImageStroke& stroke)
    {
        CNetMessage message("IMSTQ");
        stroke.Write(message);
        return std::string(reinterpret_cast<const char*>(message.Payload()), size_t(message.GetLength()));
    }
    void Stroke(CNetUser* player, const std::string& path, const ImageStroke& stroke)
    {
        FromPlayer(player, Frame("IMSTQ", Text(path) + StrokeBytes(stroke)));
    }

    std::unique_ptr<CNetManager> manager;
    CFrameRecorder recorder;
};
} // namespace imagetest
