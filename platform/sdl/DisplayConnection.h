// The socket of the window system connection that the current OpenGL window's events arrive
// on, so that a wait can watch it beside other sockets.
#pragma once

namespace qv
{
// The X server connection's socket; -1 when there is no current window or its events do not
// come over a socket this program can watch.
int CurrentDisplaySocket();
} // namespace qv
