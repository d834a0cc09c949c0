// The token messages in the message table (TOKAQ, TOKAR, TOKDQ, TOKDR, TOKUQ, TOKUR, TOKLR,
// TOKSR and TLIBR), the fetch of a missing token picture from the host (download kind 3),
// and which token pictures the host serves.
#pragma once

#include <string>
#include <vector>

class CNetManager;
class CNetUser;

void RegisterTokenMessageHandlers();
// A player's program: missing pictures are asked of the host over this manager, and arrive
// into their prototypes.
void WireTokenPictureTransfers(CNetManager& manager);
void UnwireTokenPictureTransfers();
// The host serves a token picture by its name when the asking users may see it: a picture of
// the library, or one that a token they see shows on a picture they hold.
bool MayServeTokenPicture(const std::string& name, const std::vector<const CNetUser*>& askers);
