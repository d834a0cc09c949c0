// The update check's HTTP GET on the platform's non-blocking HTTP client, with the request
// headers the update server expects.
#pragma once

#include "app/HttpGetter.h"
#include "platform/net/HttpGet.h"

#include <vector>

class CUpdateHttpGetter : public IHttpGetter
{
public:
    // The body of an answer is kept up to this size; a longer one fails the check.
    static constexpr size_t kMaxBody = 1 << 20;

    void AddHeader(const std::string& header) override;
    bool Connect(const std::string& url) override;
    int Run() override;
    int GetReplyCode() const override { return m_get.GetReplyCode(); }
    std::string GetBody() const override { return m_body; }

private:
    void TakeBody();

    CHttpGet m_get{CHttpGet::kDefaultRecvBufferSize};
    std::vector<std::string> m_headers;
    std::string m_body;
    bool m_tooLong = false;
};
