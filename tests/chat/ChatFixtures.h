// What the chat tests share: a font whose every character is 8 pixels wide and 10 high, a
// network sender that records the bytes of what it sends (RecordingSender.h), and the fixture
// that holds them.
#pragma once

#include "chat/ChatEntry.h"
#include "chat/ChatLog.h"
#include "net/NetMessage.h"
#include "render/Graphics.h"
#include "render/TextState.h"
#include "ruleset/AssetManager.h"
#include "tests/chat/RecordingSender.h"
#include "tests/render/RenderFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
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

// An empty chat log in a folder of its own below the test's temporary folder, set as the log
// path; its path.
inline std::string FreshChatLog(const std::string& folderName)
{
    const std::string folder = ::testing::TempDir() + folderName;
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/chatlog.html";
    std::filesystem::remove(path);
    SetChatLogPath(path);
    return path;
}

inline std::vector<std::string> ReadStrings(CNetMessage message, int count)
{
    message.SetReadPosition(0);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back(message.ReadString());
    return out;
}
} // namespace chattest
