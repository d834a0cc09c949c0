// Options every game and HTTP socket gets.
#pragma once

namespace qvnet
{
// Non-blocking, close-on-exec and TCP_NODELAY on a stream socket.
void SetStreamOptions(int socket);
} // namespace qvnet
