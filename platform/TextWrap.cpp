// Text broken into lines of a given length.
#include "platform/TextWrap.h"

namespace qv
{
std::string WrapAtColumns(std::string_view text, size_t columns)
{
    if (columns == 0)
        return std::string(text);
    std::string wrapped;
    wrapped.reserve(text.size() + text.size() / columns + 1);
    size_t lineStart = 0; // in wrapped
    for (char c : text)
    {
        wrapped += c;
        if (c == '\n')
        {
            lineStart = wrapped.size();
            continue;
        }
        if (wrapped.size() - lineStart <= columns)
            continue;
        // The line is one character too long: it ends at its last blank, or before this one.
        const size_t blank = wrapped.find_last_of(' ');
        if (blank != std::string::npos && blank > lineStart)
        {
            wrapped[blank] = '\n';
            lineStart = blank + 1;
        }
        else
        {
            wrapped.insert(wrapped.size() - 1, 1, '\n');
            lineStart = wrapped.size() - 1;
        }
    }
    return wrapped;
}
} // namespace qv
