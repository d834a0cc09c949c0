// The token pictures a player's program has asked the host for and not received yet. Each is
// asked once while it is on its way. The host serves a game master's picture only while a token
// the player sees shows it, so a refusal may answer a request made for a token that was hidden
// meanwhile: a token shown while the request was on its way is remembered, and a failed answer
// is then followed by one more request.
#pragma once

#include <map>
#include <string>

class CTokenPictureRequests
{
public:
    // True when the picture is to be asked for now; false while a request is on its way (which
    // notes that it is wanted again).
    bool Ask(const std::string& name);
    // The host's answer came: true when it failed and the picture was wanted again meanwhile.
    bool Answered(const std::string& name, bool ok);
    void Clear() { m_onTheirWay.clear(); }

private:
    // The names on their way, each with whether it was wanted again since it was asked.
    std::map<std::string, bool> m_onTheirWay;
};
