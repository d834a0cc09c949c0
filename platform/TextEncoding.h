// The program holds text as single bytes (ISO-8859-1); these convert at the edges where
// the system speaks UTF-8 (window titles, message boxes, text input, the clipboard).
#pragma once

#include <string>
#include <cstdint>
#include <string_view>

namespace qv
{
std::string Latin1ToUtf8(std::string_view text);
// Code points below 256 become their byte; others and broken sequences are dropped, and
// lost (when given) is set when anything was dropped.
std::string Utf8ToLatin1(std::string_view text, bool* lost = nullptr);
} // namespace qv
