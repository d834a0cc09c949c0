// The map commands of the test peer.
#include "TokenCommands.h"

#include "app/ProgramState.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseNodeType.h"
#include "net/IdentityManager.h"
#include "net/NetManager.h"
#include "net/NetUser.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/Bitmap.h"
#include "render/DXCore.h"
#include "ruleset/AssetManager.h"
#include "ruleset/TokenPrototype.h"
#include "table/PointerColours.h"
#include "table/PointerContainer.h"
#include "table/PointerInstance.h"
#include "table/PointerMessages.h"
#include "table/TokenContainer.h"
#include "table/TokenInstance.h"
#include "table/TokenMessages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

namespace
{
// Flushed at once, so a driver reading the output sees each line as soon as it is written.
void Say(const std::string& line)
{
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

// What an image value will be: a token and pointer container on an image node.
class CPeerPicture : public CTokenContainer, public CPointerContainer
{
public:
    // The node is not owned: the picture only keeps the pointer for its path and node lookups, so
    // the node must outlive the picture.
    explicit CPeerPicture(CDataBaseNode* node) : m_node(node) {}
    ~CPeerPicture() override { DeleteAllTokens(true); }
    void InvalidateControls() override {}
    // Every point counts as visible and there is no mask, so a mask never hides a token here.
    int IsVisibleAt(int, int) override { return 1; }
    int HasMask() override { return 0; }
    std::string GetNodePath() const override { return m_node->GetPathString(true); }
    CDataBaseNode* GetNode() const override { return m_node; }

private:
    CDataBaseNode* m_node;
};

// A function-local static map from path to picture, built on first use; clearing it in
// ForgetTokens destroys the pictures and their tokens.
std::map<std::string, std::unique_ptr<CPeerPicture>>& Pictures()
{
    static std::map<std::string, std::unique_ptr<CPeerPicture>> pictures;
    return pictures;
}

// Returns null for a path with no picture; the map keeps ownership.
CPeerPicture* Picture(const std::string& path)
{
    auto it = Pictures().find(path);
    return it == Pictures().end() ? nullptr : it->second.get();
}

// A 9 by 7 picture.
void WritePicture(const std::string& name)
{
    qv::gfx::Image image;
    image.width = 9;
    image.height = 7;
    // 9 by 7 pixels of 4 bytes each, every byte 0xC0, so every peer decodes the same image and
    // Dump shows it as 9x7.
    image.bgra.assign(9 * 7 * 4, 0xC0);
    std::string path = qv::DataFolderPath() + name;
    // The folder part, everything before the last slash, is created first so that the atomic write
    // has a folder to write into.
    qv::CreateFolders(path.substr(0, path.find_last_of('/')));
    qv::WriteFileAtomic(path, *qv::gfx::EncodeImagePng(image));
}

// Formats points as "[x,y;x,y]"; for example (1,2),(3,4) gives "[1,2;3,4]", and no points give
// "[]".
std::string Points(const std::vector<TokenPoint>& points)
{
    std::string text;
    for (const TokenPoint& p : points)
        text += (text.empty() ? "" : ";") + std::to_string(p.x) + "," + std::to_string(p.y);
    return "[" + text + "]";
}

// Everything every program must agree on about one picture, in one line.
std::string Dump(CTokenContainer& picture, CPointerContainer& pointers)
{
    std::ostringstream out;
    out << "lock=" << picture.GetTokenLock() << " scalelock=" << picture.GetScaleLock();
    std::vector<CTokenInstance*> tokens;
    for (const auto& token : picture.Tokens())
        tokens.push_back(token.get());
    // Tokens are sorted by id so the line does not depend on container order, and dumps from
    // different peers can be compared as strings.
    std::sort(tokens.begin(), tokens.end(), [](auto* a, auto* b) { return a->GetId() < b->GetId(); });
    for (CTokenInstance* t : tokens)
    {
        CBitmap* bitmap = t->GetPrototype() ? t->GetPrototype()->GetBitmap() : nullptr;
        out << " token{" << t->GetId() << " " << t->GetPrototypeName() << " at=" << t->GetPosition().x << ","
            << t->GetPosition().y << " walked=" << t->GetCurrentPosition().x << ","
            << t->GetCurrentPosition().y << " pending=" << Points(t->GetPendingMove())
            << " path=" << Points(t->GetMovementPath()) << " turn=" << t->GetOrientation()
            << " scale=" << t->GetTokenScale() << " name=" << t->GetName()
            << " state=" << (t->GetStateWord() & ~TokenStateActivable) << " targets=";
        for (const std::string& id : t->GetTargets())
            out << id << ";";
        // A token with no prototype or no bitmap shows picture=none; otherwise it shows the
        // decoded size, such as 9x7.
        out << " picture="
            << (bitmap ? std::to_string(bitmap->GetWidth()) + "x" + std::to_string(bitmap->GetHeight())
                       : std::string("none"))
            << "}";
    }
    for (const auto& p : pointers.Pointers())
        out << " pointer{" << p->owner << " " << p->id << " type=" << p->type << " " << p->startX << ","
            << p->startY << "-" << p->endX << "," << p->endY << "}";
    // Colours are written in hex, and the stream is switched back to decimal after each one.
    for (const auto& [owner, colour] : PointerOwnerColours())
        out << " colour{" << owner << "=" << std::hex << colour << std::dec << "}";
    return out.str();
}

// A known prototype is reused; otherwise one is registered under that name, so the add command is
// never given a null prototype.
CTokenPrototype* PrototypeHere(const std::string& name)
{
    if (CTokenPrototype* known = FindTokenPrototype(name))
        return known;
    // A player names a picture it was never told of: as a player's bag would hold it.
    return RegisterTokenPrototype(
        TheAssetManager().TokenPictures(),
        std::make_unique<CTokenPrototype>(name, TokenVisibleToUsers, std::string(), "cache", std::string()));
}
} // namespace

void InstallTokenHandlers(CNetManager& manager, bool host)
{
    // Pictures are decoded as the program does, without a display.
    CDXCore::Instance().AttachDevice(std::make_unique<qv::gfx::RecordingDevice>(64, 64), 64, 64);
    RegisterTokenMessageHandlers();
    RegisterPointerMessageHandlers();
    // Only the host gets a file gate, which asks MayServeTokenPicture whether a path may be served
    // to its askers; a player wires up picture transfers instead.
    if (host)
        manager.SetFileGate([](const std::string& path, const auto& askers) { return MayServeTokenPicture(path, askers); });
    else
        WireTokenPictureTransfers(manager);
}

void StepTokens()
{
    AnimateTokenMoves();
}

void ForgetTokens()
{
    // The pictures and their tokens are cleared before the library of token pictures, and the
    // device is released last.
    Pictures().clear();
    TheAssetManager().TokenPictures().Clear();
    UnwireTokenPictureTransfers();
    CDXCore::Instance().ReleaseDevice();
}

std::string PeerWord(std::string word)
{
    // Each "%20" becomes a space, and the search resumes just after the new space. For example,
    // "a%20%20b" becomes "a %20b" and then "a  b".
    for (size_t at = word.find("%20"); at != std::string::npos; at = word.find("%20", at + 1))
        word.replace(at, 3, " ");
    return word;
}

bool RunTokenCommand(CNetManager& manager, const std::string& line)
{
    std::istringstream in(line);
    std::string command, path;
    in >> command >> path;
    // The test's own picture, or the image value of a real image node.
    CTokenContainer* picture = FindTokenContainer(PeerWord(path));
    CPointerContainer* pointers = FindPointerContainer(PeerWord(path));
    // The lambda reads the next word from the shared stream as the id, so it must be called where
    // the id stands in the line. A missing picture or an unknown id gives null.
    auto token = [&]() -> CTokenInstance*
    {
        int id = -1;
        in >> id;
        return picture ? picture->FindToken(id) : nullptr;
    };
    // Commands guarded by picture or pointers (add, lock, delete, pointer, draw, dump) fall
    // through to false when the path has no container, so no DONE line is printed.
    if (command == "picture")
    {
        CDataBaseNode* node = CampaignRoot().FindOrCreateNode(path, false, NodeTypeImage);
        // A second picture command for the same path keeps the first container.
        if (node && !Picture(path))
            Pictures()[path] = std::make_unique<CPeerPicture>(node);
    }
    else if (command == "proto" || command == "hostproto")
    {
        WritePicture(path);
        // The folder is the path up to its second slash: "a/b/c.png" gives "a/b". With fewer than
        // two slashes, find returns npos and the whole path is kept.
        std::string folder = path.substr(0, path.find('/', path.find('/') + 1));
        RegisterTokenPrototype(
            TheAssetManager().TokenPictures(),
            std::make_unique<CTokenPrototype>(path, command == "proto" ? 0 : 1, std::string(), folder, path));
    }
    else if (command == "grant")
    {
        std::string id;
        in >> id;
        // The identity is added for the user named by path; only if that user is connected does it
        // also become their current identity.
        IdentityManager().AddIdentity(id, path, 1);
        if (CNetUser* user = manager.FindUser(path.c_str()))
            user->SetCurrentIdentity(id);
    }
    else if (command == "welcome")
    {
        CNetUser* user = manager.FindUser(path.c_str());
        if (user)
        {
            // The library is sent first, then every container's tokens, then the pointers.
            TheAssetManager().SendTokenLibrary(user, manager);
            for (CTokenContainer* container : TokenContainers())
                container->SendAllTokens(user);
            SendAllPointers(user);
        }
    }
    else if (command == "add" && picture)
    {
        std::string name;
        int x = 0, y = 0;
        in >> name >> x >> y;
        // The prototype name is decoded too, so a name can hold spaces.
        picture->AddToken(PrototypeHere(PeerWord(name)), x, y, -1, false);
    }
    else if (command == "move")
    {
        CTokenInstance* t = token();
        int x = 0, y = 0;
        in >> x >> y;
        // An unknown id still reads the coordinates and prints DONE.
        if (t)
            t->SetPosition(x, y, false);
    }
    else if (command == "propose")
    {
        if (CTokenInstance* t = token())
        {
            // The old pending path is dropped first. Steps are then read in pairs until a read
            // fails, so a lone trailing number is not appended; the update then goes out with the
            // new path.
            t->ClearPendingMove();
            int dx = 0, dy = 0;
            while (in >> dx >> dy)
                t->AppendPendingStep(dx, dy);
            t->SendUpdate(TokenUpdatePosition, nullptr);
        }
    }
    else if (command == "accept")
    {
        if (CTokenInstance* t = token())
            t->CommitPendingMove();
    }
    else if (command == "lock" && picture)
    {
        int flag = 0;
        in >> flag;
        picture->SetTokenLock(flag != 0);
    }
    else if (command == "modifiable" || command == "targetable" || command == "visible")
    {
        CTokenInstance* t = token();
        int flag = 0;
        in >> flag;
        if (t && command == "modifiable")
            t->SetModifiable(flag != 0, false);
        else if (t && command == "targetable")
            t->SetTargetable(flag != 0, false);
        else if (t)
            t->SetVisibility(flag != 0, true, false);
    }
    else if (command == "target")
    {
        CTokenInstance* t = token();
        std::string identity;
        int flag = 0;
        in >> identity >> flag;
        if (t)
            t->SetTarget(identity, flag != 0, false);
    }
    else if (command == "delete" && picture)
    {
        int id = -1;
        in >> id;
        picture->DeleteToken(id, false);
    }
    else if (command == "pointer" && pointers)
    {
        std::string owner;
        int id = 0, type = 1, sx = 0, sy = 0, ex = 0, ey = 0;
        in >> owner >> id >> type >> sx >> sy >> ex >> ey;
        // "-" stands for the empty owner, which cannot be typed as a word.
        if (owner == "-")
            owner.clear();
        if (CPointerInstance* pointer = pointers->AddOrUpdatePointer(owner, id, sx, sy, ex, ey, type, ""))
            pointers->SendPointer(nullptr, *pointer);
    }
    else if (command == "draw" && pointers)
    {
        // A pointer drawn from the menu: it takes the next id none of the owner's pointers has.
        std::string owner;
        int type = 1, sx = 0, sy = 0, ex = 0, ey = 0;
        in >> owner >> type >> sx >> sy >> ex >> ey;
        if (owner == "-")
            owner.clear();
        // The id is one that none of the owner's pointers holds; it is then added and sent just as
        // the pointer command does.
        const int32_t id = pointers->TakeFreePointerId(owner);
        if (CPointerInstance* pointer = pointers->AddOrUpdatePointer(owner, id, sx, sy, ex, ey, type, ""))
            pointers->SendPointer(nullptr, *pointer);
    }
    else if (command == "colour")
    {
        std::string hex;
        in >> hex;
        // The word is parsed in base 16, and a word that does not parse gives 0. Here path is the
        // owner, with "-" standing for empty.
        SetUserPointerColour(static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16)),
                             path == "-" ? "" : path, false);
    }
    else if (command == "dump" && picture && pointers)
        Say("DUMP " + path + " " + Dump(*picture, *pointers));
    else
        return false;
    // Every known command prints DONE, even when its token lookup found nothing.
    Say("DONE " + command + " " + path);
    return true;
}
