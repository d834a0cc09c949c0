// Plugs the node messages DATAR, DATAQ, DATDQ and DATDR into the message table.
#pragma once

void RegisterNodeSharingHandlers();
