// The host's file server on the game port.
#include "net/ImageServer.h"

#include "database/ExtensionFiles.h"
#include "net/ServedFilePage.h"
#include "net/ServedPackEntryPage.h"
#include "platform/ConsoleLog.h"

#include <algorithm>

namespace
{
constexpr size_t kMaxRequestPath = 259;
// A request is a few lines sent at once; a connection that stalls longer is let go, so that
// idle connections cannot keep the server full for long.
constexpr uint64_t kIdleMs = 10000;

const char kServerLine[] = "Server:Zarnith image server/0.0\r\n";
} // namespace

CImageServer::CImageServer(AddressCheck loggedIn, Gate gate)
    : m_loggedIn(std::move(loggedIn)), m_gate(std::move(gate))
{
    SetIdleTimeout(kIdleMs);
}

std::string CImageServer::NormalisePath(const std::string& path)
{
    size_t start = path.find_first_not_of("/\\");
    if (start == std::string::npos)
        return std::string();
    std::string cleaned = path.substr(start);
    if (cleaned.size() > kMaxRequestPath)
        return std::string();
    for (char& c : cleaned)
    {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127)
            return std::string();
        if (c == '\\')
            c = '/';
    }
    // A drive ("C:") at the start would be absolute elsewhere; a colon inside a name is a
    // character of the file's name.
    if (cleaned.size() >= 2 && cleaned[1] == ':')
        return std::string();
    // Every segment of the file part and the module name must be a plain name.
    size_t at = cleaned.find('@');
    std::string file = cleaned.substr(0, at);
    size_t begin = 0;
    for (;;)
    {
        size_t slash = file.find('/', begin);
        std::string segment = file.substr(begin, slash == std::string::npos ? std::string::npos : slash - begin);
        if (segment.empty() || segment == "." || segment == "..")
            return std::string();
        if (slash == std::string::npos)
            break;
        begin = slash + 1;
    }
    if (at != std::string::npos)
    {
        std::string module = cleaned.substr(at + 1);
        if (module.empty() || module == "." || module == ".." || module.find_first_of("/@") != std::string::npos)
            return std::string();
    }
    return cleaned;
}

std::optional<SFilePlace> CImageServer::PlaceOfServedFile(const std::string& path)
{
    std::string file;
    std::string module;
    if (SplitModuleReference(path, file, module))
        return PlaceOfModuleFile(file, module);
    size_t slash = path.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    std::string store = path.substr(0, slash);
    std::string name = path.substr(slash + 1);
    // Stores are named in full; shortened names are not accepted.
    if (store == "ruleset")
        return PlaceOfRulesetFile(name, true);
    if (store == "campaign")
        return PlaceOfCampaignFile(name);
    if (store == "tokens")
        return PlaceOfTokenFile(name);
    if (store == "portraits")
        return PlaceOfPortraitFile(name, true);
    if (store == "extension")
    {
        size_t next = name.find('/');
        if (next == std::string::npos)
            return std::nullopt;
        std::string previous = CurrentExtensionContext();
        SetCurrentExtensionContext(name.substr(0, next));
        std::optional<SFilePlace> found = PlaceOfRulesetFile(name.substr(next + 1));
        SetCurrentExtensionContext(previous);
        return found;
    }
    return std::nullopt;
}

std::unique_ptr<IPageGenerator> CImageServer::ServedFile(const std::string& path, uint32_t& length)
{
    std::optional<SFilePlace> place = PlaceOfServedFile(path);
    if (!place)
        return nullptr;
    // A file on disk goes from the disk, an entry of a pack as it is inflated: however many read
    // a large picture at once, it is held by none of them.
    if (place->entry.empty())
    {
        std::unique_ptr<CServedFilePage> page = CServedFilePage::Open(place->path);
        length = page ? page->Length() : 0;
        return page;
    }
    std::unique_ptr<CServedPackEntryPage> page = CServedPackEntryPage::Open(place->path, place->entry);
    length = page ? page->Length() : 0;
    return page;
}

void CImageServer::OnRequest(const CHttpRequest& request, CHttpReply& reply)
{
    reply.head = std::string("HTTP/1.1 404 NOT FOUND\r\n") + kServerLine;
    std::string path = NormalisePath(request.path);
    if (!m_loggedIn || !m_loggedIn(request.peerAddress) || path.empty() || !m_gate || !m_gate(path, request.peerAddress))
        return;
    uint32_t length = 0;
    reply.body = ServedFile(path, length);
    if (!reply.body)
        return;
    reply.code = 200;
    reply.contentLength = length;
    reply.head = std::string("HTTP/1.1 200 OK\r\n") + kServerLine +
                 "Content-Type:image/x-any\r\nContent-Length: " + std::to_string(length) + "\r\n";
}
