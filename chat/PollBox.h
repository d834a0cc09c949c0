// The poll box of a chat entry: one vote icon per user, checked once that user voted. Polls
// are numbered by the host; players vote with POLLQ and the host passes votes on as POLLR.
#pragma once

#include "chat/ChatBox.h"

#include <cstdint>
#include <map>
#include <string>

class CNetMessage;

class CPollBox : public IChatBox
{
public:
    // A poll holds at most this many vote rows; votes for further names are ignored.
    static constexpr size_t kMaxRows = 256;

    // A new poll (the host's): the next id, a row for every logged-in user.
    CPollBox();
    // A poll the host numbered; its rows come with the votes.
    explicit CPollBox(int32_t id);

    int32_t Id() const { return m_id; }
    const std::map<std::string, int32_t>& Votes() const { return m_votes; }
    // False when the poll is full and the name has no row.
    bool SetVote(const std::string& user, int32_t vote);
    // A player speaking as an identity votes yes: POLLQ to the host.
    void Vote() const;

    void Measure(SIZE& size, CGraphics& graphics, int width) override;
    void Draw(CGraphics& graphics, const RECT& place, const RECT& clip) override;

private:
    int32_t m_id;
    std::map<std::string, int32_t> m_votes;
};

// POLLQ or POLLR: poll id, vote, user name.
CNetMessage PollVoteMessage(const char* code, int32_t id, int32_t vote, const std::string& user);
// The poll id as it travels in a chat payload: four bytes, little-endian.
void WritePollId(uint8_t* bytes, int32_t id);
int32_t ReadPollId(const uint8_t* bytes);
