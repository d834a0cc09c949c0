// What a read of the clipboard's text came to.
#pragma once

#include <cstddef>
#include <string>

namespace qv
{
struct SClipboardText
{
    enum class EOutcome
    {
        Read,     // text holds it
        None,     // the clipboard holds no text, or an empty one
        TooLarge, // more than a paste takes
        TooSlow,  // its owner was still sending it when the time for the whole text was up
        Stopped,  // its owner stopped answering, or sent something other than text
    };
    EOutcome outcome = EOutcome::None;
    std::string text;
    // What had come when the read gave up; for TooLarge the size the text is known to reach.
    size_t bytes = 0;
};
} // namespace qv
