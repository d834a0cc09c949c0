// The Console window under a real (virtual) display: which lines open it, their order and
// colours read back from its picture, closing by the close box or Escape, auto-open.
#include "app/Console.h"
#include "net/NetUser.h"
#include "platform/ConsoleLog.h"
#include "platform/sdl/EventLoop.h"
#include "platform/sdl/Window.h"
#include "tests/app/AppFixture.h"
#include "tests/support/PinLibraries.h"

#include <SDL.h>

#include <cstdlib>
#include <gtest/gtest.h>

namespace
{
enum class Ink
{
    Other,
    Red,
    Orange,
    Black,
};

Ink Classify(const uint8_t* bgra)
{
    int b = bgra[0], g = bgra[1], r = bgra[2];
    if (r < 40 && g < 40 && b < 40)
        return Ink::Black;
    if (r > 200 && g < 40 && b < 40)
        return Ink::Red;
    if (r > 200 && g > 100 && g < 160 && b < 40)
        return Ink::Orange;
    return Ink::Other;
}

// The inks of the picture's text rows, top to bottom, one entry per run of rows that hold
// text of one ink.
std::vector<Ink> InkRows(CConsoleWindow& window)
{
    std::vector<uint8_t> bgra;
    EXPECT_TRUE(window.ReadPixels(bgra));
    std::vector<Ink> rows;
    Ink last = Ink::Other;
    for (int y = 0; y < CConsoleWindow::kHeight; ++y)
    {
        Ink ink = Ink::Other;
        // Inside the list only: its frame is dark too.
        for (int x = 12; x < CConsoleWindow::kWidth - 12 && ink == Ink::Other; ++x)
            ink = Classify(&bgra[(static_cast<size_t>(y) * CConsoleWindow::kWidth + x) * 4]);
        if (ink != Ink::Other && ink != last)
            rows.push_back(ink);
        if (ink != Ink::Other || y % 16 == 0)
            last = ink;
    }
    return rows;
}

class ConsoleWindowTest : public qvtest::AppTest
{
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        // Keeps SDL's video up between the windows the tests open and close.
        std::string error;
        ASSERT_TRUE(anchor.Create("anchor", 32, 32, true, &error)) << error;
        qvtest::PinLoadedLibraries();
        SetLocalUserName("Mira");
        loop.SetHandler(
            [this](const qv::WindowEvent& event)
            {
                if (event.kind == qv::WindowEvent::Close)
                    ++mainCloses;
            });
        loop.SetMessageHandler([this](const qv::WindowMessage&) { ++mainMessages; });
    }
    void TearDown() override { SetConsoleAutoOpen(false); }

public:
    void Push(const SDL_Event& event)
    {
        SDL_Event copy = event;
        SDL_PushEvent(&copy);
        loop.Poll();
    }
    void CloseBox(unsigned id)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = id;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        Push(e);
    }
    void Escape(unsigned id) { Press(id, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE); }
    void Press(unsigned id, SDL_Keycode key, SDL_Scancode scancode)
    {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = id;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = key;
        e.key.keysym.scancode = scancode;
        Push(e);
        e.type = SDL_KEYUP;
        e.key.state = SDL_RELEASED;
        Push(e);
    }
    // The pointer moved over the window to (x, y), then the wheel turned (positive: away
    // from the user).
    void Wheel(unsigned id, int x, int y, int notches)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = id;
        e.motion.x = x;
        e.motion.y = y;
        Push(e);
        e = SDL_Event{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = id;
        e.wheel.y = notches;
        e.wheel.preciseY = float(notches);
        Push(e);
    }

protected:
    qv::Window anchor;
    qv::EventLoop loop;
    CConsole console;
    int mainCloses = 0;
    int mainMessages = 0;
};

TEST_F(ConsoleWindowTest, OnlyAnErrorOpensItAndEveryLineKeepsItsLevelColourInOrder)
{
    LogConsoleMessage("quiet", LogRuntime, LogNotice);
    LogConsoleMessage("careful", LogDatabase, LogWarning);
    EXPECT_FALSE(console.IsOpen());

    LogConsoleMessage("bad call", LogScript, LogError);
    ASSERT_TRUE(console.IsOpen());
    LogConsoleMessage("fine", LogNetwork, LogNotice);
    LogConsoleMessage("odd", LogRuleset, LogWarning);

    CConsoleWindow& window = *console.Window();
    const auto& items = window.List().Items();
    ASSERT_EQ(items.size(), 3u); // the lines before the window are not in it
    EXPECT_EQ(items[0].text, "Script Error: bad call");
    EXPECT_EQ(items[1].text, "Network Notice: fine");
    EXPECT_EQ(items[2].text, "Ruleset Warning: odd");
    EXPECT_EQ(window.List().Selection(), 2);
    EXPECT_EQ(InkRows(window), (std::vector<Ink>{Ink::Red, Ink::Black, Ink::Orange}));
    EXPECT_EQ(SDL_GetWindowTitle(SDL_GetWindowFromID(window.Id())), std::string("Console (Mira)"));
}

// As any list of lines: the newest line shows, and the wheel, PageUp, PageDown, Home and End
// move through the others.
TEST_F(ConsoleWindowTest, TheLinesScrollWithTheWheelAndThePageKeys)
{
    for (int i = 0; i < 100; ++i)
        LogConsoleMessage("line " + std::to_string(i), LogRuntime, LogError);
    ASSERT_TRUE(console.IsOpen());
    CConsoleWindow& window = *console.Window();
    const unsigned id = window.Id();
    const int newest = window.List().FirstShown();
    ASSERT_GT(newest, 50) << "the last line is in view";
    Press(id, SDLK_HOME, SDL_SCANCODE_HOME);
    EXPECT_EQ(window.List().FirstShown(), 0);
    Press(id, SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN);
    Press(id, SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN);
    const int paged = window.List().FirstShown();
    EXPECT_GT(paged, 10);
    Press(id, SDLK_PAGEUP, SDL_SCANCODE_PAGEUP);
    EXPECT_LT(window.List().FirstShown(), paged);
    Press(id, SDLK_END, SDL_SCANCODE_END);
    EXPECT_EQ(window.List().FirstShown(), newest);
    Wheel(id, 300, 200, 2);
    EXPECT_EQ(window.List().FirstShown(), newest - 6);
    Wheel(id, 300, 200, -1);
    EXPECT_EQ(window.List().FirstShown(), newest - 3);
    EXPECT_EQ(mainMessages, 0);
}

TEST_F(ConsoleWindowTest, ClosingForgetsTheWindowAndTheNextErrorOpensAnEmptyOne)
{
    struct Case
    {
        const char* how;
        void (ConsoleWindowTest::*close)(unsigned);
    };
    for (const Case& c :
         {Case{"close box", &ConsoleWindowTest::CloseBox}, Case{"Escape", &ConsoleWindowTest::Escape}})
    {
        SCOPED_TRACE(c.how);
        LogConsoleMessage("first", LogRuntime, LogError);
        ASSERT_TRUE(console.IsOpen());
        unsigned id = console.Window()->Id();
        (this->*c.close)(id);
        EXPECT_FALSE(console.IsOpen());
        // The main window's loop hears nothing of it: closing the Console ends no program.
        EXPECT_EQ(mainCloses, 0);
        EXPECT_EQ(mainMessages, 0);

        LogConsoleMessage("a notice", LogRuntime, LogNotice);
        EXPECT_FALSE(console.IsOpen());
        LogConsoleMessage("second", LogRuntime, LogError);
        ASSERT_TRUE(console.IsOpen());
        ASSERT_EQ(console.Window()->List().Items().size(), 1u);
        EXPECT_EQ(console.Window()->List().Items()[0].text, "Runtime Error: second");
        EXPECT_EQ(InkRows(*console.Window()), std::vector<Ink>{Ink::Red});
        CloseBox(console.Window()->Id());
    }
}

// A line wider than the window (a refused login's, a long path) wraps onto rows of its colour
// within the list, whole words where it can: nothing is drawn past the list's right edge.
TEST_F(ConsoleWindowTest, ALineWiderThanTheWindowWrapsWithinIt)
{
    const std::string words =
        "The host closed the connection without answering the login: it may be busy. Try again in a moment. "
        "A host also takes only so many players from one address: if many play from your network, try again "
        "when one of them has left.";
    const std::string path = "maps." + std::string(300, 'x');
    ASSERT_TRUE(ShowConsoleWindow());
    CConsoleWindow* window = console.Window();
    ASSERT_TRUE(ShowConsoleWindow());
    EXPECT_EQ(console.Window(), window) << "an open window is shown, not a new one";
    LogConsoleMessage(words, LogNetwork, LogNotice);
    const auto& items = window->List().Items();
    const size_t wordRows = items.size();
    LogConsoleMessage(path, LogDatabase, LogWarning);

    // The words on rows broken at blanks; the path, one word, cut where the width ends.
    ASSERT_GT(wordRows, 1u);
    ASSERT_GT(items.size(), wordRows + 2);
    std::string joined = items[0].text;
    for (size_t i = 1; i < wordRows; ++i)
        joined += " " + items[i].text;
    EXPECT_EQ(joined, "Network Notice: " + words);
    EXPECT_EQ(items[wordRows].text, "Database Warning:");
    joined.clear();
    for (size_t i = wordRows + 1; i < items.size(); ++i)
        joined += items[i].text;
    EXPECT_EQ(joined, path);
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i].colour, i < wordRows ? 0xFF000000u : 0xFFFF8000u) << items[i].text;

    std::vector<uint8_t> bgra;
    ASSERT_TRUE(window->ReadPixels(bgra));
    const int listRight = CConsoleWindow::kWidth - 10;
    for (int y = 0; y < CConsoleWindow::kHeight; ++y)
        for (int x = listRight - 2; x < CConsoleWindow::kWidth; ++x)
            ASSERT_EQ(Classify(&bgra[(static_cast<size_t>(y) * CConsoleWindow::kWidth + x) * 4]), Ink::Other)
                << "text at " << x << "," << y;
}

TEST_F(ConsoleWindowTest, AutoOpenOpensForANoticeAndAnOpenedWindowTakesTheLines)
{
    SetConsoleAutoOpen(true);
    LogConsoleMessage("hello", LogRuntime, LogNotice);
    ASSERT_TRUE(console.IsOpen());
    CConsoleWindow* first = console.Window();
    EXPECT_EQ(InkRows(*first), std::vector<Ink>{Ink::Black});

    // A requested window is a new one; the earlier one keeps what it has.
    ASSERT_TRUE(OpenConsoleWindow());
    CConsoleWindow* second = console.Window();
    EXPECT_NE(first, second);
    LogConsoleMessage("later", LogRuntime, LogWarning);
    EXPECT_EQ(first->List().Items().size(), 1u);
    ASSERT_EQ(second->List().Items().size(), 1u);
    EXPECT_EQ(second->List().Items()[0].text, "Runtime Warning: later");

    // Closing the earlier one leaves the current one in place.
    CloseBox(first->Id());
    EXPECT_EQ(console.Window(), second);
}
} // namespace

namespace
{
// When no window can be made (here: no video driver), the line goes to the debugger output
// (stderr) and the log goes on.
TEST(ConsoleWithoutWindows, SendsTheLineToStandardError)
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
        GTEST_SKIP() << "video is up already";
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    std::string saved = driver ? driver : "";
    ::setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    {
        CConsole console;
        testing::internal::CaptureStderr();
        LogConsoleMessage("no window", LogRuntime, LogError);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(console.IsOpen());
        EXPECT_NE(err.find("Runtime Error: no window\n"), std::string::npos) << err;
    }
    if (driver)
        ::setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    else
        ::unsetenv("SDL_VIDEODRIVER");
}
} // namespace
