// The loading window shows the loading picture as it was decoded, pixel for pixel.
#include "platform/sdl/SplashWindow.h"

#include <SDL.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// The window of that title among those SDL has made.
SDL_Window* WindowTitled(const char* title)
{
    for (Uint32 id = 1; id < 64; ++id)
        if (SDL_Window* window = SDL_GetWindowFromID(id))
            if (std::strcmp(SDL_GetWindowTitle(window), title) == 0)
                return window;
    return nullptr;
}
} // namespace

// Odd sizes (rows not a multiple of any alignment) and distinct channels catch a wrong row
// length or a wrong channel order.
TEST(SplashWindow, ShowsThePicturePixelForPixel)
{
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const std::string saved = asked ? asked : "";
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    for (auto [width, height] : {std::pair{7, 5}, std::pair{1, 3}, std::pair{33, 2}})
    {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        std::vector<uint8_t> bgra(size_t(width) * height * 4);
        for (size_t i = 0; i < bgra.size(); i += 4)
        {
            bgra[i] = uint8_t(i * 7);
            bgra[i + 1] = uint8_t(i * 3 + 1);
            bgra[i + 2] = uint8_t(255 - i);
            bgra[i + 3] = 255;
        }
        qv::SplashWindow splash;
        ASSERT_TRUE(splash.Show("Loading test", width, height, bgra));
        SDL_Window* window = WindowTitled("Loading test");
        ASSERT_NE(window, nullptr);
        SDL_Surface* shown = SDL_GetWindowSurface(window);
        ASSERT_NE(shown, nullptr);
        ASSERT_EQ(shown->format->BytesPerPixel, 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                Uint32 pixel = 0;
                std::memcpy(&pixel, static_cast<const uint8_t*>(shown->pixels) + y * shown->pitch + x * 4, 4);
                uint8_t r = 0, g = 0, b = 0;
                SDL_GetRGB(pixel, shown->format, &r, &g, &b);
                const uint8_t* want = bgra.data() + (size_t(y) * width + x) * 4;
                ASSERT_EQ((std::vector<int>{b, g, r}), (std::vector<int>{want[0], want[1], want[2]}))
                    << "at " << x << "," << y;
            }
        splash.Close();
        EXPECT_FALSE(splash.IsOpen());
    }
    saved.empty() ? ::unsetenv("SDL_VIDEODRIVER") : ::setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
}
