// Text broken into lines of a given length, for the places that show it without wrapping it
// themselves (the system's message box draws each line as it comes, however wide).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv
{
// The text with each line longer than columns broken at its last blank within them (the blank
// becomes a line feed); a word longer than a line is broken inside. Line feeds already in the
// text stay, and so does every character.
std::string WrapAtColumns(std::string_view text, size_t columns);
} // namespace qv
