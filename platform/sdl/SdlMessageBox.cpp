// Message boxes shown with SDL's box.
#include "platform/sdl/SdlMessageBox.h"

#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/TextEncoding.h"
#include "platform/TextWrap.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace qv
{
namespace
{
SDL_Window* g_owner = nullptr;
// SDL's box draws each line of its text whole, however wide: lines of this many characters
// keep it well within the narrowest screen the program runs on.
constexpr size_t kBoxColumns = 72;

int ShowSdlBox(const std::string& caption, const std::string& text, unsigned type)
{
    struct Button
    {
        int id;
        const char* label;
        Uint32 flags;
    };
    std::vector<Button> buttons;
    switch (type & 0xF)
    {
    case kMbOkCancel:
        buttons = {{kIdOk, "OK", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT},
                   {kIdCancel, "Cancel", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT}};
        break;
    case kMbYesNo:
        buttons = {{kIdYes, "Yes", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT},
                   {kIdNo, "No", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT}};
        break;
    case kMbYesNoCancel:
        buttons = {{kIdYes, "Yes", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT},
                   {kIdNo, "No", 0},
                   {kIdCancel, "Cancel", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT}};
        break;
    default:
        buttons = {{kIdOk, "OK", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT}};
        break;
    }
    std::vector<SDL_MessageBoxButtonData> data;
    for (const Button& b : buttons)
        data.push_back(SDL_MessageBoxButtonData{b.flags, b.id, b.label});
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    unsigned icon = type & 0xF0;
    if (icon == kMbIconError)
        flags = SDL_MESSAGEBOX_ERROR;
    else if (icon == kMbIconWarning)
        flags = SDL_MESSAGEBOX_WARNING;
    std::string utf8Caption = Latin1ToUtf8(caption);
    std::string utf8Text = Latin1ToUtf8(WrapAtColumns(text, kBoxColumns));
    SDL_MessageBoxData box{flags, g_owner, utf8Caption.c_str(), utf8Text.c_str(), static_cast<int>(data.size()),
                           data.data(), nullptr};
    int answer = 0;
    // SDL shows the box from a process of its own (forked, or a dialog program it starts), which
    // waits for its user: it goes when this program ends.
    ChildrenEndWithThisProcess tied;
    if (SDL_ShowMessageBox(&box, &answer) != 0)
    {
        // No display to show it on: the text still reaches the user's terminal.
        std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
        return DefaultMessageBoxAnswer(type);
    }
    // Closing the box without a button is the Escape answer.
    return answer < 0 ? buttons.back().id : answer;
}
} // namespace

void InstallSdlMessageBoxes()
{
    if (std::getenv("QV_MESSAGEBOX"))
        return;
    SetMessageBoxHandler(ShowSdlBox);
}

void SetMessageBoxOwner(SDL_Window* owner) { g_owner = owner; }
} // namespace qv
