// The one table of every message code of the game protocol.
#include "net/NetMessageTable.h"

#include "net/NetLoginHandshake.h"
#include "net/NetManager.h"
#include "net/NetMessage.h"
#include "platform/ConsoleLog.h"

#include <cstring>

namespace
{
constexpr int kAny = CNetMessage::kMaxFramePayload;
constexpr int kPath = 256; // a node path or name with its zero
constexpr int kName = 256; // a class, module or prototype name with its zero
constexpr int kOwner = 120; // an identity id with its zero
constexpr unsigned kHost = SentByHost;
constexpr unsigned kPlayer = SentByPlayer;
// "Both" codes: the "Q" form goes to the host (and, for a few, from the host to the users),
// the "R" form comes only from the host.
constexpr unsigned kBoth = SentByHost | SentByPlayer;

struct Declaration
{
    const char* code; // five letters, or four for a code that has a "Q" and an "R" form
    unsigned senders;
    int maxPayload;
    NetRelay relay;
};

// In matching order. Sizes are the largest payload the code's fields can make.
const Declaration kProtocol[] = {
    {"FILEX", SentBeforeLogin, 0, NetRelay::None},
    {"CONNQ", SentBeforeLogin, 20 + 20 + 50, NetRelay::None},
    {"CON2Q", kPlayer, 0, NetRelay::None},
    {"IDLSQ", kPlayer, 4 + kPath + kPath, NetRelay::None},
    {"IDLSR", kHost, kAny, NetRelay::None},
    {"IDENR", kHost, kAny, NetRelay::None},
    {"IDENQ", kPlayer, kAny, NetRelay::None},
    {"IDEA", kBoth, kAny, NetRelay::ToEveryUser},
    {"IDELR", kHost, kAny, NetRelay::None},
    {"CHAT", kBoth, kAny, NetRelay::ToEveryUser},
    {"MESGQ", kPlayer, kAny, NetRelay::None},
    {"POLLQ", kPlayer, kAny, NetRelay::ToAll},
    {"POLLR", kHost, kAny, NetRelay::None},
    {"LGINR", kHost, kAny, NetRelay::None},
    {"LGOTR", kHost, kPath, NetRelay::None},
    {"LGOTQ", kPlayer, kPath, NetRelay::ToAllRebuilt},
    {"DATAQ", kPlayer, kPath, NetRelay::None},
    {"DATAR", kBoth, kAny, NetRelay::None},
    {"DATDQ", kPlayer, kPath, NetRelay::None},
    {"DATDR", kHost, kPath, NetRelay::None},
    {"IMGAR", kPlayer, kAny, NetRelay::None},
    {"IMGNR", kHost, kAny, NetRelay::None},
    {"IMGLR", kHost, kAny, NetRelay::None},
    {"IMGLQ", kPlayer, kAny, NetRelay::None},
    {"CNDBQ", kPlayer, 0, NetRelay::None},
    {"CNDBR", kHost, 260 + 20 + 4, NetRelay::None},
    {"CNDER", kHost, 0, NetRelay::None},
    {"WINCR", kHost, kName + kPath + 8, NetRelay::None},
    {"WINCQ", kPlayer, kName + kPath, NetRelay::None},
    {"WINBQ", kPlayer, kName + kPath + 8, NetRelay::None},
    {"WINDQ", kHost, kName + kPath, NetRelay::None},
    {"WINSQ", kHost, kName + kPath + 8, NetRelay::None},
    {"WINVQ", kPlayer, kName + kPath + 4, NetRelay::None},
    {"TOKAQ", kPlayer, kPath + kName + 8, NetRelay::None},
    {"TOKAR", kHost, kPath + 4 + kName + 12, NetRelay::None},
    {"TOKDQ", kPlayer, kPath + 4, NetRelay::None},
    {"TOKDR", kHost, kPath + 4, NetRelay::None},
    {"TOKU", kBoth, kAny, NetRelay::None},
    {"TOKLR", kHost, kPath + 4, NetRelay::None},
    {"TOKSR", kHost, kPath + 8, NetRelay::None},
    // The image passes a player's stroke on to the users who have the image.
    {"IMST", kBoth, kAny, NetRelay::None},
    {"IMSSQ", kPlayer, kAny, NetRelay::None},
    {"IMSSR", kHost, kAny, NetRelay::None},
    {"IMSAQ", kPlayer, kAny, NetRelay::None},
    {"DRDLR", kHost, kAny, NetRelay::None},
    {"DRSZR", kHost, kAny, NetRelay::None},
    {"PNTR", kBoth, kPath + kOwner + 12 + kName + 16, NetRelay::None},
    {"PNTD", kBoth, kPath + kOwner + 4, NetRelay::None},
    {"PNTC", kBoth, kOwner + 4, NetRelay::ToAll},
    {"CHSLR", kHost, kAny, NetRelay::None},
    {"CHIN", kBoth, kAny, NetRelay::ToAll},
    {"CHPDQ", kPlayer, kAny, NetRelay::None},
    {"CHPRQ", kPlayer, kAny, NetRelay::None},
    {"CHPRR", kHost, kAny, NetRelay::None},
    {"CHCLR", kHost, 0, NetRelay::None},
    {"BELLR", kHost, 1, NetRelay::None},
    {"TLIBR", kHost, kName + kPath, NetRelay::None},
    {"CLRPR", kHost, 16, NetRelay::None},
    {"DIET", kBoth, 30 * 108 + 16, NetRelay::ToEveryoneButSender}, // a full hand and the throw area
    {"MODSR", kHost, kName + 4 + 4 + 20, NetRelay::None},
    {"MODAQ", kPlayer, kName, NetRelay::None},
    {"MODLR", kHost, 0, NetRelay::None},
};

NetMessageEntry MakeEntry(const std::string& code, unsigned senders, int maxPayload, NetRelay relay)
{
    NetMessageEntry entry{};
    std::memset(entry.code, 0, sizeof entry.code);
    std::memcpy(entry.code, code.data(), 5);
    entry.senders = senders;
    entry.maxPayload = maxPayload;
    entry.relay = relay;
    entry.placeholder = true;
    return entry;
}

// A connection that opens with FILEX asks the file server for one file.
NetHandled ServeFileRequest(NetIncoming& in)
{
    return in.manager.ServeFileRequest(in.connection) ? NetHandled::ConnectionTaken : NetHandled::RefuseAndClose;
}
} // namespace

CNetMessageTable& CNetMessageTable::Instance()
{
    static CNetMessageTable table;
    return table;
}

CNetMessageTable::CNetMessageTable()
{
    for (const Declaration& d : kProtocol)
    {
        std::string code = d.code;
        if (code.size() == 4)
        {
            // The request form may be relayed by the host; the "R" form only ever comes from it.
            m_entries.push_back(MakeEntry(code + "Q", d.senders, d.maxPayload, d.relay));
            m_entries.push_back(MakeEntry(code + "R", SentByHost, d.maxPayload, NetRelay::None));
        }
        else
            m_entries.push_back(MakeEntry(code, d.senders, d.maxPayload, d.relay));
    }
    // The two codes a connection may send before it has logged in.
    for (NetMessageEntry& entry : m_entries)
    {
        if (std::strcmp(entry.code, "CONNQ") == 0)
            entry.handler = &CNetLoginHandshake::HandleLoginRequest;
        else if (std::strcmp(entry.code, "FILEX") == 0)
            entry.handler = &ServeFileRequest;
        entry.placeholder = !entry.handler;
    }
}

const NetMessageEntry* CNetMessageTable::Find(const char* code) const
{
    for (const NetMessageEntry& entry : m_entries)
        if (std::memcmp(entry.code, code, 5) == 0)
            return &entry;
    return nullptr;
}

bool CNetMessageTable::SetHandler(const std::string& code, NetMessageHandler handler)
{
    bool found = false;
    for (NetMessageEntry& entry : m_entries)
    {
        bool match = code.size() == 5 ? code.compare(0, 5, entry.code, 5) == 0
                                      : code.size() == 4 && code.compare(0, 4, entry.code, 4) == 0;
        if (!match)
            continue;
        entry.handler = handler;
        entry.placeholder = !entry.handler;
        found = true;
    }
    if (!found)
        LogConsoleFormat(LogRuntime, LogError, "No message code '%s' to handle", code.c_str());
    return found;
}

void CNetMessageTable::ResetHandler(const std::string& code)
{
    CNetMessageTable fresh;
    for (NetMessageEntry& entry : m_entries)
    {
        bool match = code.size() == 5 ? code.compare(0, 5, entry.code, 5) == 0
                                      : code.size() == 4 && code.compare(0, 4, entry.code, 4) == 0;
        if (match)
            if (const NetMessageEntry* original = fresh.Find(entry.code))
            {
                entry.handler = original->handler;
                entry.placeholder = original->placeholder;
            }
    }
}
