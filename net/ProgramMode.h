// The session's mode: whether this program hosts a campaign, joins one or plays alone. The
// shell sets it when the command line or the launcher decides; the layers below only read it.
#pragma once

// 0 host, 1 client, 2 local; -1 until the command line or the launcher decides.
enum ProgramModeValue
{
    ModeNone = -1,
    ModeHost = 0,
    ModeClient = 1,
    ModeLocal = 2,
};
extern int ProgramMode;

// Local mode acts as the host wherever shared data is changed or files are looked up.
inline bool ActsAsHost() { return ProgramMode == ModeHost || ProgramMode == ModeLocal; }
