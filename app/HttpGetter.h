// An HTTP/1.0 GET as the launcher's update check uses it: started once, then advanced one
// step at a time from a timer, never waited on.
#pragma once

#include <string>

class IHttpGetter
{
public:
    virtual ~IHttpGetter() = default;
    virtual void AddHeader(const std::string& header) = 0;
    // Starts the request; false when it cannot be started.
    virtual bool Connect(const std::string& url) = 0;
    // One step: negative failed, 0 still running, positive the reply is complete.
    virtual int Run() = 0;
    virtual int GetReplyCode() const = 0;
    // The body received so far.
    virtual std::string GetBody() const = 0;
};
