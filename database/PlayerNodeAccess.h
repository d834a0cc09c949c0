// What a player may do with a node of the host's campaign: the one check that every
// message handler asks before a player's request changes, reads or claims a node. A node
// nobody owns is the host's; module and static data are never a player's. What the user at
// this seat may do with a node is asked here too, before anything is offered or sent.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class CDataBaseNode;
class CNetUser;

class CPlayerNodeAccess
{
public:
    // Why the player may not change the node (module or static data, not its own); nullptr
    // when it may.
    static const char* WriteRefusal(const CDataBaseNode& node, const CNetUser* player);
    // Why the player may not take the child of the parent as its character: only a child of
    // an identity parent that nobody else owns, and no module or static data; nullptr when
    // it may. A missing child (nullptr) may be made there.
    static const char* ClaimRefusal(const CDataBaseNode& parent, const CDataBaseNode* child,
                                    const CNetUser* player);
    // Whether a path taken relative to a node reaches only below it: names joined by single
    // dots, without the leading dots that climb or a module part.
    static bool StaysBelow(std::string_view path);

    // The nodes that hold the table's characters, by path from the campaign root, as the
    // ruleset names them ("identityparent" elements); players take characters only there.
    // False (nothing added) for a path that is not below the campaign root.
    static bool AddIdentityParent(const std::string& path);
    static void ClearIdentityParents();
    static const std::vector<std::string>& IdentityParents();
    static bool IsIdentityParent(const CDataBaseNode& node);

    // Whether the user at this seat holds the node as its own: the game master (and local play)
    // every node, a player those it owns. It decides what this program offers and asks for;
    // the host asks WriteRefusal again of every request that arrives.
    static bool IsOwnedHere(const CDataBaseNode& node);
    // Whether the host takes a change of the node from this seat: every change of the game
    // master's, a player's only where WriteRefusal lets it write. A player sends nothing else.
    static bool HostTakesChangeFromHere(const CDataBaseNode& node);
    // Whether a player's change of the node goes to the host that keeps its own value: a record
    // the host gave this program that the player does not own (no module or static data). Its
    // program sends what its scripts write there all the same, and shows the host's value when
    // the host's answer comes.
    static bool HostKeepsChangeFromHere(const CDataBaseNode& node);
    // Tells this seat's console why its change of the node will not hold, or (with the node's
    // window) why the window was not shared: one line at a time, however many changes.
    static void NoteChangeKeptByHost(const CDataBaseNode& node, const char* window = nullptr);
};
