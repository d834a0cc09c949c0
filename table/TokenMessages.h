// The token messages in the message table (TOKAQ, TOKAR, TOKDQ, TOKDR, TOKUQ, TOKUR, TOKLR,
// TOKSR and TLIBR), the fetch of a missing token picture from the host (download kind 3),
// and which token pictures the host serves.
#pragma once

#include <string>

class CNetManager;

void RegisterTokenMessageHandlers();
// A player's program: missing pictures are asked of the host over this manager, and arrive
// into their prototypes.
void WireTokenPictureTransfers(CNetManager& manager);
void UnwireTokenPictureTransfers();
// The host serves a token picture by its name when players may see it: a picture of the
// library, or one that a token the players see shows.
bool MayServeTokenPicture(const std::string& name);
