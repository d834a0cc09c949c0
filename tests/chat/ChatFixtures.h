// What the chat tests share: a font whose every character is 8 pixels wide and 10 high, a
// network sender that records the bytes of what it sends, and the fixture that holds them.
#pragma once

#include "chat/ChatEntry.h"
#include "chat/ChatLog.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "render/Graphics.h"
#include "render/TextState.h"
#include "ruleset/AssetManager.h"
#include "tests/render/RenderFixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace chattest
{
constexpr int kGlyph = 8, kLine = 10;

inline CTextState* PutFixedFont(const std::string& name, uint32_t colour)
{
    std::string data(4, '\0');
    for (int code = 32; code < 256; ++code)
    {
        data += static_cast<char>(code);
        data += static_cast<char>(kGlyph);
        data += static_cast<char>(kLine);
        data += std::string(size_t(kGlyph * kLine), '\xFF');
    }
    auto font = std::make_unique<CTextState>();
    font->LoadGlyphData(data);
    font->SetColor(colour);
    return TheAssetManager().Fonts().PutObject(name, std::move(font));
}

// The sends a network manager makes, as the bytes of each message.
class CRecordingSender : public INetSender
{
public:
    explicit CRecordingSender(bool host) : m_host(host) {}
    struct Sent
    {
        std::string to; // "host", "all" or a user name
        CNetMessage message;
    };
    bool IsHost() const override { return m_host; }
    int Send(const CNetMessage& message, CNetUser* user) override
    {
        sent.push_back({user->GetName(), message});
        return 0;
    }
    int SendToHost(const CNetMessage& message) override
    {
        sent.push_back({"host", message});
        return 0;
    }
    int SendToAll(const CNetMessage& message) override
    {
        sent.push_back({"all", message});
        return 0;
    }
    std::vector<CNetUser*> LoggedInUsers() const override
    {
        std::vector<CNetUser*> out;
        for (auto& user : users)
            out.push_back(user.get());
        return out;
    }
    CNetUser* FindUser(const char*) const override { return nullptr; }

    std::vector<Sent> sent;
    std::vector<std::unique_ptr<CNetUser>> users;

private:
    bool m_host;
};

// Glyphs are pictures: a recording device makes them without a display.
class ChatTest : public RecordingCoreTest
{
protected:
    void SetUp() override
    {
        RecordingCoreTest::SetUp();
        m_font = PutFixedFont("chatfont", 0xFF123456);
        PutFixedFont("systemfont", 0xAA000080);
        m_graphics.SetFont(m_font);
    }
    void TearDown() override
    {
        SetNetSender(nullptr);
        SetChatLocalMode(false);
        SetChatLogPath("");
        TheAssetManager().Clear();
        RecordingCoreTest::TearDown();
    }
    CGraphics m_graphics;
    CTextState* m_font = nullptr;
};

inline std::vector<std::string> ReadStrings(CNetMessage message, int count)
{
    message.SetReadPosition(0);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back(message.ReadString());
    return out;
}
} // namespace chattest
