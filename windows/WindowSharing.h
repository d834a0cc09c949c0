// The window messages: what a window sends when it is shared, closed for all or resized, and
// what each side does with WINCR, WINBQ, WINDQ, WINSQ, WINCQ and WINVQ when they arrive.
#pragma once

#include <string>

class CNetMessage;
class CNetUser;
class CWindowInstance;

// Host: WINCR to the user, or to every user when null. Client: WINBQ to the host.
void SendWindowShare(const CWindowInstance& window, CNetUser* user);
// Host: the WINCR that opens the window on a player, as the window is now.
CNetMessage WindowShareMessage(const CWindowInstance& window);
// Host: WINDQ to every user.
void SendWindowClosed(const CWindowInstance& window);
// Host: WINSQ to every user.
void SendWindowSize(const CWindowInstance& window);
// Client: WINCQ to the host.
void SendNewClientWindowRequest(const std::string& className, const std::string& path);
// Client: WINVQ to the host.
void SendViewerChange(const std::string& key, bool opened);

// The receivers; sender is the player on the host. True when the message was taken in.
bool ReceiveWindowCreate(CNetMessage& message);
bool ReceiveWindowShareRequest(CNetMessage& message, CNetUser* sender);
bool ReceiveWindowClose(CNetMessage& message);
bool ReceiveWindowSize(CNetMessage& message);
bool ReceiveNewWindowRequest(CNetMessage& message, CNetUser* sender);
bool ReceiveViewerChange(CNetMessage& message, CNetUser* sender);
