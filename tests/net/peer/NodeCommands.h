// The database side of the test peer: commands read from standard input that change, share
// and show campaign nodes, on the host and on a client that holds nodes.
//   own PATH USER        (host) USER becomes owner and holder of PATH, which is shared
//   hold PATH USER       (host) USER becomes a holder of PATH, which is shared
//   unhold PATH USER     (host) USER stops holding PATH
//   number PATH VALUE    sets a number node and shares the change
//   text PATH LENGTH TAG sets a formatted text of about LENGTH characters made from TAG
//   slowtext PATH LENGTH TAG MS  the same, each DATAR chunk sent MS ms after the last
//   show PATH            prints "SHOW PATH missing|plain|number V|text LENGTH HASH"
#pragma once

#include <string>

class CNetManager;

// Runs one command line; false for a line it does not know.
bool RunNodeCommand(CNetManager& manager, const std::string& line);
// Plugs the program's node message handlers in.
void InstallNodeHandlers();
