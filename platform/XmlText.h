// Escaping of text that the program writes into hand-written XML.
#pragma once

#include <string>
#include <string_view>

namespace qv
{
// Control characters, bytes from 128 up and the characters " & < > become "&#%u;".
// With keepSpaces, spaces that a reader condensing white space would drop (leading,
// trailing, and all but the first of a run) are written as "&#32;" too, and so are
// tabs, line feeds and carriage returns (control characters anyway).
std::string EscapeXmlText(std::string_view text, bool keepSpaces = false);
// Appends the escaped text to out (the fast path of the savers).
void AppendEscapedXmlText(std::string& out, std::string_view text, bool keepSpaces = false);
} // namespace qv
