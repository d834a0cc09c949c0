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
// The clipboard's text, or nothing when it holds no text or cannot be read; waits for the read
// (CClipboardRead reads it without waiting).
std::optional<std::string> GetClipboardText();
// A clipboard text of the system's as the program holds it: up to its first null, single bytes,
// CR LF.
std::string ClipboardTextFromSystem(std::string_view utf8);
} // namespace qv
