// Program-wide state that every subsystem reads: the session mode and the closing flags.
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

// Set when the main window is destroyed or exit is confirmed; the network pump and objects
// being destroyed test it.
extern bool ApplicationClosing;
// Set just before the program ends on a fatal choice; objects destroyed at exit skip their
// network and file work while it is set.
extern bool QuittingFlag;

// Local mode acts as the host wherever shared data is changed or files are looked up.
inline bool ActsAsHost() { return ProgramMode == ModeHost || ProgramMode == ModeLocal; }
