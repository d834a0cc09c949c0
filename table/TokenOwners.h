// The tokens an identity owns follow the identity: who may move them is told again when it
// comes or goes, and a deleted character's tokens go back to the game master.
#pragma once

#include <string>

// On the host (or in local mode): the identity came or went (deleted: its character went
// too). Every user hears again whether it may move the identity's tokens; a deleted
// identity's tokens lose their owner.
void FollowTokenOwner(const std::string& id, bool deleted);
