// The network manager as the rest of the program uses it.
#include "net/NetSender.h"

namespace
{
INetSender* g_sender = nullptr;
}

INetSender* NetSender() { return g_sender; }

void SetNetSender(INetSender* sender) { g_sender = sender; }
