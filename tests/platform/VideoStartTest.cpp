// A window nobody can see is no window: without a display the program says so.
#include "platform/sdl/VideoStart.h"

#include "platform/sdl/Cursor.h"

#include <SDL.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace
{
class VideoStart : public testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : {"DISPLAY", "SDL_VIDEODRIVER", "WAYLAND_DISPLAY"})
            if (const char* value = std::getenv(name))
                m_saved.emplace_back(name, value);
            else
                m_saved.emplace_back(name, std::string());
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("SDL_VIDEODRIVER");
    }
    void TearDown() override
    {
        for (auto& [name, value] : m_saved)
            value.empty() ? ::unsetenv(name.c_str()) : ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::vector<std::pair<std::string, std::string>> m_saved;
};

// SDL falls back to its off-screen driver when the X server cannot be reached: the program
// would run hidden for ever.
TEST_F(VideoStart, ADisplayThatCannotBeOpenedIsAnErrorNamingIt)
{
    for (const char* display : {":31999", ""})
    {
        SCOPED_TRACE(display);
        *display ? ::setenv("DISPLAY", display, 1) : ::unsetenv("DISPLAY");
        std::string error;
        EXPECT_FALSE(qv::StartVideo(&error));
        EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
        std::string expected = *display ? "\":31999\", which cannot be opened" : "not set";
        EXPECT_NE(error.find("no display to show a window on (DISPLAY is " + expected), std::string::npos) << error;
    }
}

TEST_F(VideoStart, TheOffScreenDriverIsTakenWhenAskedFor)
{
    ::setenv("DISPLAY", ":31999", 1);
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::string error;
    ASSERT_TRUE(qv::StartVideo(&error)) << error;
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "offscreen");
    qv::StopVideo();
}

// SDL frees every cursor when its video stops; a window opened after that shows a cursor of
// its own, not a freed one.
TEST_F(VideoStart, ACursorOutlivesNoStopOfTheVideo)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        GTEST_SKIP() << "no display";
    const std::vector<uint8_t> picture(4 * 4 * 4, 0xFF);
    for (int round = 0; round < 3; ++round)
    {
        std::string error;
        ASSERT_TRUE(qv::StartVideo(&error)) << error;
        EXPECT_TRUE(qv::ShowPictureCursor(7, 4, 4, picture, 1, 1));
        EXPECT_TRUE(qv::ShowKnownCursor(7));
        qv::StopVideo();
        EXPECT_FALSE(qv::ShowKnownCursor(7));
    }
}
} // namespace
