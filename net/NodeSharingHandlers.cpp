// The message table's handlers of the node messages: each hands the message to the
// database's receiver with the sending user (none for what a client gets from the host).
#include "net/NodeSharingHandlers.h"

#include "database/FormattedTextValue.h"
#include "database/NodeSharingReceiver.h"
#include "net/NetManager.h"
#include "net/NetMessageTable.h"

namespace
{
// A malformed payload goes back to the dispatcher as taken, so that it logs and counts it.
NetHandled Outcome(bool taken, const NetIncoming& in)
{
    return taken || in.message.IsBad() ? NetHandled::Applied : NetHandled::Dropped;
}

CNetUser* Sender(const NetIncoming& in)
{
    return in.manager.IsHost() ? in.user : nullptr;
}

class CNodeSharingSessionObserver : public INetSessionObserver
{
public:
    void OnUserDisconnected(CNetUser& user) override { CFormattedTextValue::DropUnfinishedTexts(&user); }
};
} // namespace

INetSessionObserver& NodeSharingSessionObserver()
{
    static CNodeSharingSessionObserver observer;
    return observer;
}

void RegisterNodeSharingHandlers()
{
    RegisterNetMessageHandler(
        "DATAR", [](NetIncoming& in)
        { return Outcome(CNodeSharingReceiver::ReceiveNode(in.message, Sender(in)), in); });
    RegisterNetMessageHandler(
        "DATAQ", [](NetIncoming& in)
        { return Outcome(CNodeSharingReceiver::ReceiveNodeRequest(in.message, Sender(in)), in); });
    RegisterNetMessageHandler(
        "DATDQ", [](NetIncoming& in)
        { return Outcome(CNodeSharingReceiver::ReceiveDeleteRequest(in.message, Sender(in)), in); });
    RegisterNetMessageHandler("DATDR", [](NetIncoming& in)
                              { return Outcome(CNodeSharingReceiver::ReceiveDelete(in.message), in); });
}
