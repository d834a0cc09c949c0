// The pointer messages in the message table: PNTRQ/PNTRR (a pointer drawn or moved),
// PNTDQ/PNTDR (removed) and PNTCQ/PNTCR (an owner's colour). A player's request is taken only
// for an owner that is one of the player's identities.
#pragma once

// The handlers, and the colour a new identity takes from its pointers.
void RegisterPointerMessageHandlers();
