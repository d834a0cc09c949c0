// The map side of the test peer: a picture that stands in for an image value (a token and
// pointer container on an image node), or a real image value, and commands read from
// standard input that place, move, lock, target and delete tokens, draw pointers and show a
// picture's whole state. PATH names either.
//   picture PATH              makes the image node and its stand-in container here
//   proto NAME | hostproto NAME  (host) a token picture of the host's folders, offered to
//                             players or the host's own; its file is written into the data folder
//   grant USER ID             (host) ID becomes an identity of USER, the one it speaks as
//   welcome USER              (host) what a joining user is sent: the library, every token
//                             of every picture, the pointers and their colours
//   add PATH NAME X Y         places a token (a player asks the host)
//   move PATH ID X Y          moves a token
//   propose PATH ID DX DY...  proposes a path of steps
//   accept PATH ID            (host) the token walks the proposed path
//   lock PATH 0|1             (host) the picture's token lock
//   modifiable PATH ID 0|1    (host)
//   targetable PATH ID 0|1    (host)
//   visible PATH ID 0|1       (host) shows or hides the token from the players, whatever the mask
//   target PATH ID IDENTITY 0|1
//   delete PATH ID
//   pointer PATH OWNER ID TYPE SX SY EX EY   draws (or moves) a pointer as OWNER
//   draw PATH OWNER TYPE SX SY EX EY         draws a new pointer as OWNER, as the pointer menu does
//   colour OWNER RRGGBB       the owner's pointer colour
//   dump PATH                 prints "DUMP PATH <state>"
// In PATH and NAME "%20" stands for a space (a module's node paths and pictures hold its name).
#pragma once

#include <string>

class CNetManager;

// A word of a command line as it is meant: "%20" becomes a space.
std::string PeerWord(std::string word);
// Runs one command line; false for a line it does not know.
bool RunTokenCommand(CNetManager& manager, const std::string& line);
// Plugs the token and pointer handlers in (and, on a player's program, the picture fetch).
void InstallTokenHandlers(CNetManager& manager, bool host);
// One 30 ms movement step of every token.
void StepTokens();
// Lets go of the pictures, their tokens and the token pictures before the program ends.
void ForgetTokens();
