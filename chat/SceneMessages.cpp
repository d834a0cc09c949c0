// Sending and receiving the records of a throw.
#include "chat/SceneMessages.h"

#include "chat/Scene.h"
#include "net/NetMessage.h"
#include "net/NetMessageTable.h"
#include "net/NetSender.h"

void CNetThrowSender::SendThrow(const std::vector<uint8_t>& payload)
{
    INetSender* sender = NetSender();
    if (!sender || payload.empty())
        return;
    CNetMessage message(sender->IsHost() ? "DIETR" : "DIETQ");
    message.WriteBytes(payload.data(), static_cast<int>(payload.size()));
    if (sender->IsHost())
        sender->SendToAll(message);
    else
        sender->SendToHost(message);
}

void RegisterSceneMessages()
{
    RegisterNetMessageHandler("DIET", [](NetIncoming& in) {
        CScene* scene = TheScene();
        if (!scene)
            return NetHandled::Dropped;
        // The host passes on every sound throw, however many of its dice its own scene has room
        // for: each user replays the throw in a scene of its own.
        const int records = scene->SpawnThrownDice(in.message.Payload(), in.message.GetLength());
        return records > 0 ? NetHandled::Applied : NetHandled::Dropped;
    });
}
