// The address server's client: asks for a new session key (an alias of the host's address),
// refreshes it while a session is hosted, and translates a key typed by a player into the
// host's address. One HTTP GET at a time, stepped by the wait dialog.
#pragma once

#include "app/HttpGetter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CSessionKeyResolver
{
public:
    enum Mode
    {
        None = 0,
        Request = 1,
        Translate = 2,
        Refresh = 3,
    };
    static constexpr const char* kAddressServer = "http://keys.quorvik.net/";
    static constexpr size_t kMaxText = 255;
    static constexpr size_t kMaxReply = 2048;
    using GetterFactory = std::function<std::unique_ptr<IHttpGetter>()>;

    // baseUrl ends with "/"; the factory makes the HTTP GET of each exchange.
    explicit CSessionKeyResolver(std::string baseUrl = kAddressServer, GetterFactory factory = {});
    virtual ~CSessionKeyResolver();

    // Start an exchange (a running one is released first). False when it cannot start.
    bool StartRequestKey();
    bool StartTranslateKey(const std::string& key);
    bool StartRefreshKey(const std::string& key);
    // One step: 0 while running (or with no exchange), positive when finished, negative on failure.
    int Poll();

    // The address server's base address (ends with "/").
    void SetServer(const std::string& baseUrl) { m_base = baseUrl; }
    Mode GetMode() const { return m_mode; }
    // After a key request the new key; after a translation the dotted address.
    const std::string& Text() const { return m_text; }
    // After a translation the IPv4 address (host order); 0xFFFFFFFF when the reply was no address.
    uint32_t Address() const { return m_address; }
    // The query of an exchange, blanks as '+'.
    static std::string Query(Mode mode, const std::string& key);
    // A join address that is a session key: not "localhost" and without a dot.
    static bool IsSessionKey(const std::string& address);

private:
    bool Start(Mode mode, const std::string& key);
    std::string m_base;
    GetterFactory m_factory;
    std::unique_ptr<IHttpGetter> m_request;
    Mode m_mode = None;
    std::string m_text;
    uint32_t m_address = 0;
};

// The launcher's one resolver (made at first use, with the address server of the settings).
CSessionKeyResolver& SessionKeyResolver();
