// The system clipboard as the program's text sees it: single bytes with CRLF inside,
// UTF-8 with LF outside.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv
{
// Puts the text on the clipboard; false when the clipboard cannot take it.
bool SetClipboardText(std::string_view text);
// The clipboard's text, or nothing when it holds no text or cannot be read.
std::optional<std::string> GetClipboardText();
} // namespace qv
