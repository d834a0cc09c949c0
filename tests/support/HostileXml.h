// Hostile XML texts shared by the parser's tests and the tests of the readers behind it.
#pragma once

#include <string>

namespace qvtest
{
// Stray closing tags first (TinyXML keeps them as unknown nodes), then open elements: the
// nesting guard once counted 300 and 500 as depth 200, and 200,000 of each overflowed the stack.
inline std::string StrayClosingsThenOpenings(int closings, int openings)
{
    std::string text;
    text.reserve(size_t(closings) * 4 + size_t(openings) * 3);
    for (int i = 0; i < closings; ++i)
        text += "</x>";
    for (int i = 0; i < openings; ++i)
        text += "<a>";
    return text;
}
} // namespace qvtest
