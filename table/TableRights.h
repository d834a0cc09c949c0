// What a player may change on the table, as the host decides it: one question each, asked by
// every message that carries such a change. The host is the authority: a request that fails
// its question is refused, logged (rate-limited) and seen by nobody. What the user at this
// seat may do with tokens is asked here too (the last questions), before a change is made or
// sent.
#pragma once

#include "net/SharedAllowance.h"

#include <string>
#include <vector>

class CDataBaseNode;
class CNetUser;
class CPointerContainer;
class CTokenContainer;
class CTokenInstance;
class CTokenPrototype;
struct TokenUpdate;

// What one player may place on one picture: its share of the picture's limits, so that one
// player never fills a picture for the others; the game master's own are never refused
// because of the players'.
constexpr size_t kPlayerTokensPerPicture = 100;
constexpr size_t kPlayerPointersPerPicture = 50;

// Why the user may not change the tokens of this picture (nullptr: it may): the user must
// hold the picture (MaySeePicture), a module's map as a campaign's. What lies on a map is the
// table's, not the map's record.
const char* TokenContainerRefusal(const CTokenContainer& container, const CNetUser* user);
// Why the user may not place this prototype: the game master's own pictures stay the game
// master's.
const char* TokenPrototypeRefusal(const CTokenPrototype& prototype, const CNetUser* user);
// Why the user may not place another token on the picture: its share is full, or the players'
// tokens together fill the picture's limit.
CSharedAllowance::SWhy TokenShareRefusal(const CTokenContainer& container, const CNetUser* user);
// Why the user may not delete the token: its own (placed by it, or one of its identities')
// goes even where the mask hides it, unless the picture's tokens are locked; any other as a
// change (TokenChangeRefusal).
const char* TokenDeleteRefusal(const CTokenInstance& token, const CNetUser* user);
// Why the user may not add a pointer of that owner to the container: its share is full, or
// the players' pointers together fill the picture's limit.
CSharedAllowance::SWhy PointerShareRefusal(const CPointerContainer& container, const CNetUser* user);
// Why the user may not move, turn, rename or delete the token: it must not be locked, and the
// user must control it (its owner identity is the user's, or it is modifiable).
const char* TokenChangeRefusal(const CTokenInstance& token, const CNetUser* user);
// Why the host does not take the update from the user. A proposal on a locked picture keeps
// the token where it is: the update's position must be the token's, and its path is the host's.
const char* TokenUpdateRefusal(const CTokenInstance& token, TokenUpdate& update, const CNetUser* user);
// Whether one of the users holds the picture (MaySeePicture).
bool IsHeldByAny(const CDataBaseNode& node, const std::vector<const CNetUser*>& users);
// Whether the id is one of the user's identities (or its own name, which scripts use when
// they name no identity): what a user may target with, and own pointers and colours under.
bool IsUsersOwnId(const std::string& id, const CNetUser* user);

// What the user at this seat may do with tokens: the game master (and local play) anything, a
// player what the token and its picture allow. They decide what this program offers and sends;
// the host asks the refusals above again of every request that arrives.
// Whether the user here may move, turn, rename or drop onto the token: a player a modifiable one
// that its program shows (one the mask or the game master hid is the host's to move).
bool MayChangeTokenHere(const CTokenInstance& token);
// Whether the user here may change the picture's tokens now: a player not while they are locked.
bool MayChangeTokensHere(const CTokenContainer& container);
// Whether the user here may place tokens on a picture whose window is (or is not) sharable: a
// player only on a sharable one.
bool MayPlaceTokensHere(bool sharableWindow);
