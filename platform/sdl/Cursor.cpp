// The system cursor made from the program's own pictures.
#include "platform/sdl/Cursor.h"

#include "platform/sdl/Window.h"

#include <SDL2/SDL.h>
#include <map>

namespace qv
{
namespace
{
// Kept for the program's life: SDL shows a cursor by reference.
std::map<int, SDL_Cursor*>& Cursors()
{
    static std::map<int, SDL_Cursor*> cursors;
    return cursors;
}
} // namespace

bool ShowKnownCursor(int id)
{
    auto it = Cursors().find(id);
    if (it == Cursors().end())
        return false;
    SDL_SetCursor(it->second);
    return true;
}

bool ShowPictureCursor(int id, int width, int height, const std::vector<uint8_t>& bgra, int hotX, int hotY)
{
    if (ShowKnownCursor(id))
        return true;
    if (width <= 0 || height <= 0 || bgra.size() < static_cast<size_t>(width) * height * 4)
        return false;
    // BGRA bytes are ARGB8888 words on a little-endian machine.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(bgra.data()), width, height, 32, width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface)
        return false;
    SDL_Cursor* cursor = SDL_CreateColorCursor(surface, hotX, hotY);
    SDL_FreeSurface(surface);
    if (!cursor)
        return false;
    Cursors()[id] = cursor;
    SDL_SetCursor(cursor);
    return true;
}

void ForgetCursors()
{
    Cursors().clear();
}

void MovePointerBy(Window& window, int dx, int dy)
{
    if (!window.Handle())
        return;
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    SDL_WarpMouseInWindow(window.Handle(), x + dx, y + dy);
}
} // namespace qv
