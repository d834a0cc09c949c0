// Which side of a session this program is on, as the database's sending code needs it:
// nothing is sent without a session or in local mode.
#pragma once

#include "net/NetSender.h"
#include "net/ProgramMode.h"

inline bool NetIsHostRole()
{
    return ProgramMode != ModeLocal && NetSender() && NetSender()->IsHost();
}
inline bool NetIsClientRole()
{
    return ProgramMode != ModeLocal && NetSender() && !NetSender()->IsHost();
}
