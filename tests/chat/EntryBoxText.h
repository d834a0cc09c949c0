// A chat entry's box as the tests compare it: " [<dice string>]" for a die box, " [poll]" for a
// poll, nothing without a box.
#pragma once

#include "chat/ChatEntry.h"
#include "chat/DieBox.h"

#include <string>

inline std::string BoxText(const CChatEntry& entry)
{
    const IChatBox* box = entry.Box();
    if (!box)
        return std::string();
    if (box->Kind() == ChatBoxDice)
        return " [" + static_cast<const CDieBox*>(box)->Encode() + "]";
    return " [poll]";
}
