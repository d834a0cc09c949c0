// What the token and pointer code shares about the network: which side this program is on,
// the one way their messages are sent, the picture node a message names, and the one
// rate-limited log of a player's refused requests.
#pragma once

#include "net/RefusalAnswers.h"
#include "net/SharedAllowance.h"

#include <cstddef>
#include <string>

class CDataBaseNode;
class CNetMessage;
class CNetUser;

// This program decides about shared table state: the host, local mode, or no session at all.
bool TableDecidesHere();
// A player's program in a session: its changes go to the host as requests.
bool TableAsksHost();
// The host in a session: its changes go to the users.
bool TableTellsUsers();

// On the host to the user, or to every logged-in user without one; on a player's program to
// the host; nothing in local mode or without a session.
void SendTableMessage(const CNetMessage& message, CNetUser* user);

// Whether the user holds the picture, and so sees it with its tokens, pointers and strokes:
// its owner and its holders; a module's map in the parts the players load themselves, every
// player (the common part) or the players the game master gave the module (the client part).
// A map of the game master's own part of a module only as it was shared, as a campaign map.
bool MaySeePicture(const CDataBaseNode* picture, const CNetUser* user);
// A message about the picture's tokens or pointers: on the host to the user, or to every
// logged-in user without one, each only when it may see the picture; elsewhere as
// SendTableMessage.
void SendPictureMessage(const CNetMessage& message, const CDataBaseNode* picture, CNetUser* user);

// The picture (a node of type image) that a message's node path names from the campaign
// root, or nullptr.
CDataBaseNode* FindPictureNode(const std::string& path);

// Logs a player's refused request as a Network warning, at most a few lines per ten seconds
// however many arrive.
void LogTableRefusal(const CNetUser* sender, const char* what, const std::string& path, const char* why);
// A player's honest-looking request the host did not take (its share of a picture or of the
// colours is full, a token hidden while the move was on its way): a notice, no offence, while
// the player keeps to the pace of such refusals, and the player is told what and why (yours:
// the request as the player reads it, "your pointer on"). What its program changed already the
// caller puts back, or putBack sends (once however often the key was refused). False past the
// pace: the refusal then counts as any other.
bool ReportKeptTableChange(const CNetUser* sender, const char* what, const char* yours,
                           const std::string& path, CSharedAllowance::SWhy why, std::string key = {},
                           CRefusalAnswers::SPutBack putBack = {});
