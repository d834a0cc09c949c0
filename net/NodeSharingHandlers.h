// Plugs the node messages DATAR, DATAQ, DATDQ and DATDR into the message table.
#pragma once

void RegisterNodeSharingHandlers();

class INetSessionObserver;
// What the host's network manager tells the node messages: a user who leaves drops the texts
// it had not finished sending.
INetSessionObserver& NodeSharingSessionObserver();
