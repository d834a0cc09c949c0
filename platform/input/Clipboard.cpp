// The clipboard over SDL's, its text read over an X connection of its own where a program holds
// it: converts between the program's text and the system's.
#include "platform/input/Clipboard.h"

#include "platform/TextEncoding.h"
#include "platform/input/X11ClipboardReader.h"

#include <SDL.h>

#include <cstring>

namespace qv
{
bool SetClipboardText(std::string_view text)
{
    // CR LF and a carriage return alone (a multi-line field's line break) both become LF.
    std::string lf;
    lf.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '\r')
            lf += text[i];
        else if (i + 1 >= text.size() || text[i + 1] != '\n')
            lf += '\n';
    }
    return SDL_SetClipboardText(Latin1ToUtf8(lf).c_str()) == 0;
}

namespace
{
std::optional<std::string> ClipboardUtf8()
{
    // SDL reads a clipboard text sent in one piece only: one of a megabyte or more it gives up on
    // after a second, and then takes the clipboard from its owner, emptied.
    if (CX11ClipboardReader x11; x11.Owned())
    {
        std::optional<std::string> text = x11.Read();
        // As SDL's: up to the first null, and an empty text is none.
        if (text)
            text->resize(std::strlen(text->c_str()));
        return text && !text->empty() ? text : std::nullopt;
    }
    if (!SDL_HasClipboardText())
        return std::nullopt;
    char* utf8 = SDL_GetClipboardText();
    if (!utf8)
        return std::nullopt;
    std::string text = utf8;
    SDL_free(utf8);
    return text;
}
} // namespace

std::optional<std::string> GetClipboardText()
{
    const std::optional<std::string> utf8 = ClipboardUtf8();
    if (!utf8)
        return std::nullopt;
    std::string bytes = Utf8ToLatin1(*utf8);
    std::string crlf;
    crlf.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            crlf += '\r';
        crlf += bytes[i];
    }
    return crlf;
}
} // namespace qv
