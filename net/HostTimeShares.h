// The host's thread's time on each person's messages, and who is served first. Names are free
// and addresses cheap, so a person is an address: each address's time fades as time passes (to
// about a third in kWindowMs), and whatever its messages cost, priced or not, is the person's.
// A tick serves the people whose messages wait in the order of what they used of late beyond
// what anyone may use, the least first, and the names of one person share its slice. A person
// past its share (it used more than kFreeMs of late and more than an even part, among the people
// at the table, of what all of them used) is so served after others who wait, and the first time
// of late that this happens to it, the host's log says what its messages cost. The game master's
// own work is no player's message: it is never counted nor held back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CNetUser;

class CHostTimeShares
{
public:
    static constexpr uint64_t kWindowMs = 10000;
    // What a person may use of late before its share is counted: about a tenth of the thread.
    static constexpr double kFreeMs = 1000;

    // The host's thread spent ms on a message of that code from a user at the address.
    void Charge(uint32_t address, std::string_view code, uint64_t ms, uint64_t nowMs);
    // The order in which a tick serves the users (given in login order) whose messages waits()
    // tells are waiting or not: person by person, those who used the least beyond kFreeMs first
    // (in login order when alike), each with its names, which share the person's slice, a
    // different one first each time.
    std::vector<CNetUser*> Turns(const std::vector<CNetUser*>& users,
                                 const std::function<bool(const CNetUser*)>& waits, uint64_t nowMs);

private:
    struct SPerson
    {
        double used = 0; // ms, faded to `at`
        uint64_t at = 0;
        std::string costliest; // the code of its costliest message of late, and what it took
        uint64_t costliestMs = 0;
        bool told = false; // the log said it was held back
        size_t turn = 0;   // which of its names goes first when they wait next
    };
    double Faded(const SPerson& person, uint64_t nowMs) const;
    // What the address used of late, faded to now (ms).
    double Used(uint32_t address, uint64_t nowMs) const;
    // Forgets the people whose time has faded away: they start afresh.
    void ForgetFaded(uint64_t nowMs);
    void TellHeldBack(uint32_t address, SPerson& person, const std::vector<CNetUser*>& names, uint64_t nowMs);

    std::unordered_map<uint32_t, SPerson> m_people;
    uint64_t m_forgottenAt = 0;
};
