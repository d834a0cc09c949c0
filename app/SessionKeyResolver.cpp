// The address server's client.
#include "app/SessionKeyResolver.h"

#include "app/LauncherSettings.h"
#include "app/UpdateHttpGetter.h"
#include "platform/Settings.h"
#include "platform/net/Ipv4Text.h"

#include <algorithm>
#include <strings.h>

CSessionKeyResolver::CSessionKeyResolver(std::string baseUrl, GetterFactory factory)
    : m_base(std::move(baseUrl)), m_factory(std::move(factory))
{
    // An empty factory would leave Start with nothing to call, so the default builds a
    // CUpdateHttpGetter for each exchange.
    if (!m_factory)
        m_factory = [] { return std::make_unique<CUpdateHttpGetter>(); };
}

CSessionKeyResolver::~CSessionKeyResolver() = default;

std::string CSessionKeyResolver::Query(Mode mode, const std::string& key)
{
    std::string query;
    // None, or any other value, gives an empty query, so Start fetches the bare base address. The
    // key is appended unescaped and only blanks change: key "ab cd" gives
    // "sessionkeytranslate.php?key=ab+cd".
    switch (mode)
    {
    case Request:
        query = "sessionkeyrequest.php";
        break;
    case Translate:
        query = "sessionkeytranslate.php?key=" + key;
        break;
    case Refresh:
        query = "sessionkeyrefresh.php?key=" + key;
        break;
    default:
        break;
    }
    std::replace(query.begin(), query.end(), ' ', '+');
    return query;
}

bool CSessionKeyResolver::IsSessionKey(const std::string& address)
{
    return !address.empty() && ::strcasecmp(address.c_str(), "localhost") != 0 &&
           address.find('.') == std::string::npos;
}

bool CSessionKeyResolver::Start(Mode mode, const std::string& key)
{
    // Assigning the new getter releases a running exchange. The mode is set before Connect, so it
    // stays set even when Connect fails.
    m_request = m_factory();
    m_mode = mode;
    if (!m_request->Connect(m_base + Query(mode, key)))
    {
        m_request.reset();
        return false;
    }
    return true;
}

bool CSessionKeyResolver::StartRequestKey()
{
    return Start(Request, std::string());
}

bool CSessionKeyResolver::StartTranslateKey(const std::string& key)
{
    return Start(Translate, key);
}

bool CSessionKeyResolver::StartRefreshKey(const std::string& key)
{
    return Start(Refresh, key);
}

int CSessionKeyResolver::Poll()
{
    if (!m_request)
        return 0;
    int result = m_request->Run();
    if (result == 0)
        return 0;
    // Only a complete answer of the server counts; anything else is a failure.
    if (result > 0 && m_request->GetReplyCode() != 200)
        result = -1;
    if (result > 0)
    {
        std::string body = m_request->GetBody().substr(0, kMaxReply);
        body = body.substr(0, body.find_first_of(std::string("\0\r\n", 3)));
        // A refresh stores nothing, so m_text and m_address keep what earlier exchanges set; its
        // result alone reports success.
        if (m_mode == Request)
            m_text = body.substr(0, kMaxText);
        else if (m_mode == Translate)
        {
            // A reply that is no address gives 255.255.255.255.
            m_address = ParseIpv4(body).value_or(0xFFFFFFFFu);
            m_text = Ipv4Text(m_address);
        }
    }
    // The getter is dropped whether the exchange finished or failed, so later Polls return 0 until
    // another Start.
    m_request.reset();
    return result;
}

CSessionKeyResolver& SessionKeyResolver()
{
    // The operator's service unless the settings name another ("AddressServer").
    static CSessionKeyResolver resolver(
        qv::Settings().GetString(kLauncherSettingsKey, "AddressServer").value_or(CSessionKeyResolver::kAddressServer));
    return resolver;
}
