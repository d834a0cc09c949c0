// The host's file server on the game port: a connection that opens with a FILEX frame is
// handed here and answered like an HTTP GET for one file. Only peers logged in from the
// request's address get answers, and only for files that are meant to be downloaded.
#pragma once

#include "database/DataFileLookup.h"
#include "platform/net/HttpServerBase.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class CImageServer : public CHttpServerBase
{
public:
    // Whether a normalised path ("ruleset/x.png", "file@module") may be served to a request
    // from that IPv4 address.
    using Gate = std::function<bool(const std::string& path, uint32_t address)>;
    // Whether a logged-in user is connected from that IPv4 address.
    using AddressCheck = std::function<bool(uint32_t address)>;

    CImageServer(AddressCheck loggedIn, Gate gate);

    // The request path made safe: leading separators dropped, '\' read as '/'; empty when
    // it has control characters, a ".." or "." segment, an empty segment, a drive or is too
    // long.
    static std::string NormalisePath(const std::string& path);
    // Where the file a normalised path names lies, through the data-file lookup; nothing when
    // there is none.
    static std::optional<SFilePlace> PlaceOfServedFile(const std::string& path);
    // That file as a reply's body, sent as it is read (never read whole) and its length; nullptr
    // when there is no such file, or it is no regular file (a pipe, a device, a folder).
    static std::unique_ptr<IPageGenerator> ServedFile(const std::string& path, uint32_t& length);

protected:
    void OnRequest(const CHttpRequest& request, CHttpReply& reply) override;

private:
    AddressCheck m_loggedIn;
    Gate m_gate;
};
