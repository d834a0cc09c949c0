// The window messages between the host and the players.
#include "windows/WindowSharing.h"

#include "database/DataBaseManager.h"
#include "database/DataBaseNetRole.h"
#include "database/DataBaseNode.h"
#include "database/NodeDeletionScope.h"
#include "database/NodeSharingReceiver.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "platform/ConsoleLog.h"
#include "platform/XmlText.h"
#include "ruleset/AssetManager.h"
#include "windows/WindowClass.h"
#include "windows/WindowInstance.h"
#include "windows/WindowStack.h"

#include <memory>

namespace
{
const CWindowClass* FindClass(const std::string& name)
{
    return TheAssetManager().WindowClasses().FindObject<CWindowClass>(name);
}

// The layout written here, name, path and optionally width and height, is read back by
// ReadWindowFrame, which must be given the same withSize flag.
CNetMessage WindowMessage(const char* code, const CWindowInstance& window, bool withSize)
{
    CNetMessage message(code);
    message.WriteStdString(window.ShareName());
    message.WriteStdString(window.NodePath());
    if (withSize)
    {
        message.WriteInt(window.rect.right - window.rect.left);
        message.WriteInt(window.rect.bottom - window.rect.top);
    }
    return message;
}

void Refuse(const CNetUser* sender, const char* what, const std::string& path, const char* why)
{
    // The path is cut to its first 200 characters and escaped before it reaches the log.
    std::string shown = qv::EscapeXmlText(std::string_view(path).substr(0, 200));
    LogConsoleFormat(LogNetwork, LogWarning, "Refused %s for \"%s\" from '%s': %s", what, shown.c_str(),
                     sender ? sender->GetName().c_str() : "", why);
}

// The node of a player's record at the path: an existing node the player may write, or one
// made under a parent the player owns; nullptr (and a warning) otherwise.
CDataBaseNode* PlayerRecord(const std::string& path, CNetUser* sender, const char* what)
{
    // A path containing '@' is refused before any lookup.
    if (path.find('@') != std::string::npos)
    {
        Refuse(sender, what, path, "module data cannot be changed by a player");
        return nullptr;
    }
    CDataBaseNode& root = CampaignRoot();
    if (CDataBaseNode* node = root.FindNode(path, false))
    {
        if (const char* why = CNodeSharingReceiver::WriteRefusal(*node, sender))
        {
            Refuse(sender, what, path, why);
            return nullptr;
        }
        return node;
    }
    // A missing record is made only where FindOrCreateNode allows it for this sender.
    CDataBaseNode* node = root.FindOrCreateNode(path, false, 0, sender);
    if (!node)
        Refuse(sender, what, path, "the player may not make records there");
    return node;
}

// The payload every window message starts with: name, path and, for some, the size.
struct SWindowFrame
{
    std::string name, path;
    int width = 0, height = 0;
};

// False for a malformed payload.
bool ReadWindowFrame(CNetMessage& message, bool withSize, SWindowFrame& out)
{
    // All fields are read before IsBad is checked once, so a short payload fails as a whole.
    out.name = message.ReadString();
    out.path = message.ReadString();
    if (withSize)
    {
        out.width = message.ReadInt();
        out.height = message.ReadInt();
    }
    return !message.IsBad();
}

// A shared window comes in the host's size, which may be larger than this desktop: it is held
// to the desktop, as a window opened here is, so that its close button stays in reach.
void SizeToDesktop(CWindowInstance& window, int width, int height)
{
    // The host's size is set first and then the window is fitted into the local client area.
    window.SetSize(width, height);
    window.FitInto(window.ClientRect());
}

void Restore(CWindowInstance& window, int width, int height)
{
    // Each step may run scripts that close the window, so the work stops as soon as it is closing.
    window.shared = true;
    if (window.minimized)
        window.ToggleMinimize(nullptr);
    if (window.IsClosing())
        return;
    SizeToDesktop(window, width, height);
    if (window.IsClosing())
        return;
    WindowStack().BringToFront(&window);
}
} // namespace

CNetMessage WindowShareMessage(const CWindowInstance& window)
{
    return WindowMessage("WINCR", window, true);
}

void SendWindowShare(const CWindowInstance& window, CNetUser* user)
{
    INetSender* sender = NetSender();
    if (!sender)
        return;
    // The host shares the window with one user or with everyone; a client asks the host to share
    // it; with neither role nothing is sent.
    if (NetIsHostRole())
    {
        CNetMessage message = WindowShareMessage(window);
        if (user)
            sender->Send(message, user);
        else
            sender->SendToAll(message);
    }
    else if (NetIsClientRole())
        sender->SendToHost(WindowMessage("WINBQ", window, true));
}

void SendWindowClosed(const CWindowInstance& window)
{
    if (INetSender* sender = NetSender(); sender && NetIsHostRole())
        sender->SendToAll(WindowMessage("WINDQ", window, false));
}

void SendWindowSize(const CWindowInstance& window)
{
    if (INetSender* sender = NetSender(); sender && NetIsHostRole())
        sender->SendToAll(WindowMessage("WINSQ", window, true));
}

void SendNewClientWindowRequest(const std::string& className, const std::string& path)
{
    if (INetSender* sender = NetSender(); sender && NetIsClientRole())
    {
        // The path names the parent under which the host makes the new record; no size is sent.
        CNetMessage message("WINCQ");
        message.WriteStdString(className);
        message.WriteStdString(path);
        sender->SendToHost(message);
    }
}

void SendViewerChange(const std::string& key, bool opened)
{
    if (INetSender* sender = NetSender(); sender && NetIsClientRole())
    {
        CNetMessage message("WINVQ");
        message.WriteStdString(key);
        // Any value other than 0 is read back as opened.
        message.WriteInt(opened ? 1 : 0);
        sender->SendToHost(message);
    }
}

bool ReceiveWindowCreate(CNetMessage& message)
{
    SWindowFrame in;
    if (!ReadWindowFrame(message, true, in))
        return false;
    const std::string &name = in.name, &path = in.path;
    const int width = in.width, height = in.height;
    CWindowStack& stack = WindowStack();
    // A window already open for the same class and path is restored rather than duplicated.
    if (CWindowInstance* open = stack.FindWindow(name, path))
    {
        Restore(*open, width, height);
        return true;
    }
    const CWindowClass* windowClass = FindClass(name);
    // An unknown class is ignored but still reported as a good message; false is kept for
    // malformed payloads.
    if (!windowClass)
        return true;
    auto* window = new CWindowInstance(windowClass, false);
    window->shared = true;
    window->InitWithPath(path, nullptr, false);
    if (window->IsClosing())
        return true; // its onInit closed it: the stack deletes it
    window->SetSize(width, height);
    stack.AddWindow(window);
    if (!windowClass->hasPlacementPosition && !window->IsClosing())
    {
        RECT client = window->ClientRect();
        const int w = window->rect.right - window->rect.left, h = window->rect.bottom - window->rect.top;
        // Without a placement the window is centred: a client area 800 wide and a window 300 wide
        // give left 250; Move takes offsets, hence the subtraction.
        const int left = (client.right - client.left - w) / 2, top = (client.bottom - client.top - h) / 2;
        window->Move(left - window->rect.left, top - window->rect.top);
    }
    window->FitInto(window->ClientRect());
    return true;
}

bool ReceiveWindowShareRequest(CNetMessage& message, CNetUser* sender)
{
    SWindowFrame in;
    if (!ReadWindowFrame(message, true, in))
        return false;
    const std::string &name = in.name, &path = in.path;
    const int width = in.width, height = in.height;
    CWindowStack& stack = WindowStack();
    const CWindowClass* windowClass = FindClass(name);
    // Only classes open to player control may be requested by a player.
    if (!windowClass || !windowClass->playerControl)
        return false;
    CDataBaseNode* node = nullptr;
    // An empty path asks for a window with no record.
    if (!path.empty())
    {
        node = PlayerRecord(path, sender, "a shared window");
        if (!node)
            return false;
    }
    if (CWindowInstance* open = stack.FindWindowByNode(name, node))
    {
        Restore(*open, width, height);
        return true;
    }
    auto* window = new CWindowInstance(windowClass, false);
    window->shared = true;
    // Init runs scripts that may close the window, so it is not added to the stack in that case.
    window->Init(node, false);
    if (window->IsClosing())
        return true; // its onInit closed it: the stack deletes it
    stack.AddWindow(window);
    window->SetSize(width, height);
    if (!window->IsClosing())
        window->Share(nullptr);
    return true;
}

bool ReceiveWindowClose(CNetMessage& message)
{
    SWindowFrame in;
    if (!ReadWindowFrame(message, false, in))
        return false;
    const std::string &name = in.name, &path = in.path;
    if (CWindowInstance* window = WindowStack().FindWindow(name, path))
        window->Close(false, false, false);
    return true;
}

bool ReceiveWindowSize(CNetMessage& message)
{
    SWindowFrame in;
    if (!ReadWindowFrame(message, true, in))
        return false;
    const std::string &name = in.name, &path = in.path;
    const int width = in.width, height = in.height;
    if (CWindowInstance* window = WindowStack().FindWindow(name, path))
    {
        SizeToDesktop(*window, width, height);
        if (!window->IsClosing())
            WindowStack().BringToFront(window);
    }
    return true;
}

bool ReceiveNewWindowRequest(CNetMessage& message, CNetUser* sender)
{
    SWindowFrame in;
    if (!ReadWindowFrame(message, false, in))
        return false;
    const std::string &name = in.name, &path = in.path;
    const CWindowClass* windowClass = FindClass(name);
    // A new record needs a known sender, since the sender becomes its owner.
    if (!windowClass || !windowClass->playerControl || !sender)
        return false;
    // The window's scripts may delete the new record: its memory stays until the end here.
    CNodeDeletionScope keep;
    CDataBaseNode* parent = PlayerRecord(path, sender, "a new record");
    if (!parent)
        return false;
    // The record is made under the parent with a fresh unique name; a failed creation ends the
    // request.
    CDataBaseNode* child = parent->CreateChild(parent->MakeUniqueChildName(), 0);
    if (!child)
        return false;
    auto* window = new CWindowInstance(windowClass, false);
    window->Init(child, false);
    window->handedOver = true;
    // The owner is set only if the window's scripts have not already deleted the record.
    if (!child->IsDeleting())
        child->SetOwner(sender, false);
    // The window is shared with the requesting player alone, before the host closes its own copy.
    if (!window->IsClosing())
        window->Share(sender);
    window->shared = false;
    // The host keeps no copy: a soft-close class is closed too, so nothing is left behind.
    window->Close(false, true, false);
    return true;
}

bool ReceiveViewerChange(CNetMessage& message, CNetUser* sender)
{
    std::string key = message.ReadString();
    const int opened = message.ReadInt();
    // Any nonzero value counts as opened; a malformed payload or unknown sender is refused.
    if (message.IsBad() || !sender)
        return false;
    WindowStack().SetViewer(key, sender->GetName(), opened != 0);
    return true;
}
