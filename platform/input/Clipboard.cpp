// The clipboard over SDL's, its text read over an X connection of its own where a program holds
// it: converts between the program's text and the system's.
#include "platform/input/Clipboard.h"

#include "platform/TextEncoding.h"
#include "platform/input/ClipboardRead.h"

#include <SDL.h>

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

std::optional<std::string> GetClipboardText()
{
    CClipboardRead read;
    // The read ends by its own bounds.
    while (!read.WaitFor(1000))
    {
    }
    SClipboardText text = read.Take();
    if (text.outcome != SClipboardText::EOutcome::Read)
        return std::nullopt;
    return std::move(text.text);
}

std::string ClipboardTextFromSystem(std::string_view utf8)
{
    // As SDL's: up to the first null.
    const std::string bytes = Utf8ToLatin1(utf8.substr(0, utf8.find('\0')));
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
