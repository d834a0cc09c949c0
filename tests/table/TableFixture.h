// Shared pieces of the token and pointer tests: a picture that stands in for an image value
// (a token and pointer container on an image node), a sender that records every message as
// its bytes, a payload builder in the wire layout, and a fixture with a host or a player's
// program, a drawing device, token pictures and two players with identities.
#pragma once

#include "app/ProgramState.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseNodeType.h"
#include "database/DataBaseValue.h"
#include "net/IdentityManager.h"
#include "net/NetManager.h"
#include "net/NetMessage.h"
#include "net/NetMessageTable.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/DXCore.h"
#include "ruleset/AssetManager.h"
#include "ruleset/TokenPrototype.h"
#include "table/PointerColours.h"
#include "table/PointerContainer.h"
#include "table/PointerInstance.h"
#include "table/PointerMessages.h"
#include "table/TokenContainer.h"
#include "table/TokenInstance.h"
#include "table/TokenInterface.h"
#include "table/TokenMessages.h"
#include "tests/gfx/TestPictures.h"
#include "tests/script/ScriptTestSupport.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tabletest
{
// What an image value will be: a token and a pointer container on an image node.
class CTestPicture : public CTokenContainer, public CPointerContainer
{
public:
    explicit CTestPicture(CDataBaseNode* node) : m_node(node) {}
    ~CTestPicture() override { DeleteAllTokens(true); }
    void InvalidateControls() override { ++invalidations; }
    int IsVisibleAt(int x, int y) override { return mask ? mask(x, y) : 1; }
    int HasMask() override { return mask ? 1 : 0; }
    std::string GetNodePath() const override { return m_node->GetPathString(true); }
    CDataBaseNode* GetNode() const override { return m_node; }

    std::function<int(int, int)> mask;
    int invalidations = 0;

private:
    CDataBaseNode* m_node;
};

// A token layer that draws nothing and takes no mouse: when told of a new token it runs the
// test's code, as a map's onTokenAdded would.
class CTokenAddedLayer : public CTokenInterface
{
public:
    std::function<void()> onAdded;
    std::function<void(CTokenInstance&)> onToken;
    void FireOnTokenAdded(CTokenInstance& token) override
    {
        if (onAdded)
            onAdded();
        if (onToken)
            onToken(token);
    }
    double LayerZoom() const override { return 1.0; }
    POINT LayerOrigin() const override { return POINT{0, 0}; }
    RECT LayerScreenRect() const override { return RECT{0, 0, 0, 0}; }
    IMouseTarget& LayerTarget() override { return target; }
    CScriptBase* LayerScript() override { return nullptr; }
    bool LayerSharable() const override { return false; }
    void LayerRedraw() override {}
    IMouseTarget target;
};

// Every message, with where it went: "all", "host" or a user's name.
class CRecordingSender : public INetSender
{
public:
    explicit CRecordingSender(bool host) : host(host) {}
    bool IsHost() const override { return host; }
    int Send(const CNetMessage& message, CNetUser* user) override
    {
        sent.push_back({user ? user->GetName() : "?", message});
        return 0;
    }
    int SendToHost(const CNetMessage& message) override
    {
        if (host)
            return -1;
        sent.push_back({"host", message});
        return 0;
    }
    int SendToAll(const CNetMessage& message) override
    {
        sent.push_back({"all", message});
        return 0;
    }
    std::vector<CNetUser*> LoggedInUsers() const override { return users; }
    CNetUser* FindUser(const char* name) const override
    {
        for (CNetUser* user : users)
            if (user->GetName() == name)
                return user;
        return nullptr;
    }

    struct Sent
    {
        std::string to;
        CNetMessage message;
        std::string Code() const { return message.CodeString(); }
        std::string Bytes() const
        {
            return std::string(reinterpret_cast<const char*>(message.Payload()),
                               static_cast<size_t>(message.GetLength()));
        }
    };
    // "to CODE" of each message, in order.
    std::vector<std::string> Codes() const
    {
        std::vector<std::string> out;
        for (const Sent& s : sent)
            out.push_back(s.to + " " + s.Code());
        return out;
    }
    bool host;
    std::vector<Sent> sent;
    std::vector<CNetUser*> users; // logged in; none means messages to all are not split
};

// A payload in the wire layout: C strings with their zero, little-endian 32-bit values.
class Bytes
{
public:
    Bytes& s(const std::string& text)
    {
        m_bytes += text;
        m_bytes += '\0';
        return *this;
    }
    Bytes& i(int32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            m_bytes += static_cast<char>((static_cast<uint32_t>(value) >> shift) & 0xFF);
        return *this;
    }
    Bytes& f(float value)
    {
        int32_t bits;
        std::memcpy(&bits, &value, 4);
        return i(bits);
    }
    const std::string& str() const { return m_bytes; }
    operator std::string() const { return m_bytes; }

private:
    std::string m_bytes;
};

// Bytes as hex pairs, for readable failures.
// The picture the token tests play on, and a token update that moves one of its tokens: where
// to, the steps it walks and the path it proposes.
inline const std::string kPath = "maps.cave";

inline Bytes Move(int id, int x, int y, std::vector<TokenPoint> steps = {}, std::vector<TokenPoint> path = {})
{
    Bytes b;
    b.s(kPath).i(id).i(TokenUpdatePosition).i(x).i(y).i(static_cast<int32_t>(steps.size()));
    for (auto [dx, dy] : steps)
        b.i(dx).i(dy);
    b.i(static_cast<int32_t>(path.size()));
    for (auto [px, py] : path)
        b.i(px).i(py);
    return b;
}

inline std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

inline std::string Png(int width, int height)
{
    qv::gfx::Image picture = qvtest::MakePicture(width, height, [](int, int) { return 0xFF808080u; });
    return *qv::gfx::EncodeImagePng(picture);
}

class TableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_mode = ProgramMode;
        CDXCore::Instance().AttachDevice(std::make_unique<qv::gfx::RecordingDevice>(64, 64), 64, 64);
        RegisterTokenMessageHandlers();
        RegisterPointerMessageHandlers();
        SetLocalUserName("GM");
        BecomeHost();
        // Pictures of the host's folders: the shared one is offered to players, the host's is not.
        for (const char* name : {"tokens/shared/orc.png", "tokens/host/boss.png"})
        {
            qvtest::WriteFile(state.data.Path() + name, Png(9, 7));
            bool shared = std::strstr(name, "shared") != nullptr;
            RegisterTokenPrototype(TheAssetManager().TokenPictures(),
                                   std::make_unique<CTokenPrototype>(name, shared ? 0 : 1, std::string(),
                                                                     shared ? "tokens/shared" : "tokens/host",
                                                                     name));
        }
        alice = FindOrAddKnownUser("alice");
        bob = FindOrAddKnownUser("bob");
        IdentityManager().AddIdentity("hero", "alice", 1);
        IdentityManager().AddIdentity("rogue", "bob", 1);
        alice->SetCurrentIdentity("hero");
        bob->SetCurrentIdentity("rogue");
        // The test picture is the node's only token container, whatever an earlier test installed.
        SetDataBaseValueMaker(NodeTypeImage, nullptr);
        node = CampaignRoot().FindOrCreateNode("maps.cave", false, NodeTypeImage);
        picture = std::make_unique<CTestPicture>(node);
    }
    void TearDown() override
    {
        picture.reset();
        DeleteAllTopLevelNodes();
        TheAssetManager().TokenPictures().Clear();
        ClearPointerOwnerColours();
        IdentityManager().Clear();
        SetNetSender(nullptr);
        manager.reset();
        for (const char* code :
             {"TOKAQ", "TOKAR", "TOKDQ", "TOKDR", "TOKU", "TOKLR", "TOKSR", "TLIBR", "PNTR", "PNTD", "PNTC"})
            CNetMessageTable::Instance().ResetHandler(code);
        SetLocalUserName("");
        ProgramMode = m_mode;
        CDXCore::Instance().ReleaseDevice();
    }

    void BecomeHost()
    {
        ProgramMode = ModeHost;
        manager = std::make_unique<CNetManager>(true);
        sender = std::make_unique<CRecordingSender>(true);
        SetNetSender(sender.get()); // after the manager, which makes itself the sender
    }
    void BecomePlayer(const std::string& name)
    {
        ProgramMode = ModeClient;
        SetLocalUserName(name);
        manager = std::make_unique<CNetManager>(false);
        sender = std::make_unique<CRecordingSender>(false);
        SetNetSender(sender.get());
    }

    // Runs a received message through its handler: from the user on the host, from the
    // host on a player's program (user nullptr).
    NetHandled Deliver(const char* code, const std::string& payload, CNetUser* from = nullptr)
    {
        CNetMessage message(code);
        message.WriteBytes(payload.data(), static_cast<int>(payload.size()));
        message.SetReadPosition(0);
        NetIncoming in{*manager, message, nullptr, from};
        const NetMessageEntry* entry = CNetMessageTable::Instance().Find(code);
        EXPECT_TRUE(entry && entry->handler) << code;
        if (!entry || !entry->handler)
            return NetHandled::Dropped;
        lastBad = false;
        NetHandled result = entry->handler(in);
        lastBad = message.IsBad();
        return result;
    }

    CTokenPrototype* Orc() { return FindTokenPrototype("tokens/shared/orc.png"); }
    CTokenPrototype* Boss() { return FindTokenPrototype("tokens/host/boss.png"); }
    CTokenInstance* AddOrc(int x, int y) { return picture->AddToken(Orc(), x, y, -1, true); }

    qvtest::ScriptFixtureState state;
    std::unique_ptr<CRecordingSender> sender;
    std::unique_ptr<CNetManager> manager;
    CDataBaseNode* node = nullptr;
    std::unique_ptr<CTestPicture> picture;
    CNetUser* alice = nullptr;
    CNetUser* bob = nullptr;
    bool lastBad = false;

private:
    int m_mode = 0;
};
} // namespace tabletest
