// The host's thread's time on each person's messages, and who is served first.
#include "net/HostTimeShares.h"

#include "net/NetUser.h"
#include "platform/ConsoleLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// Time below this has faded away: the person starts afresh.
constexpr double kFadedAway = 1.0;
// ForgetFaded sweeps the table at most once per this many ms. A clock that has gone back makes it
// sweep at once.
constexpr uint64_t kForgetEveryMs = 1000;

// "'ann', 'bob' and 3 more players".
std::string NamesText(const std::vector<CNetUser*>& names)
{
    std::string text;
    // Only the first two names are quoted. With exactly two names no count follows, e.g. "'ann',
    // 'bob'".
    for (size_t n = 0; n < names.size() && n < 2; ++n)
        text += (n ? ", '" : "'") + names[n]->GetName() + "'";
    if (names.size() > 2)
        text += " and " + std::to_string(names.size() - 2) + " more players";
    return text;
}

std::string Seconds(double ms)
{
    char text[32];
    // Under a second it shows whole ms, otherwise tenths of a second: 250 gives "250 ms", 1500
    // gives "1.5 s".
    std::snprintf(text, sizeof text, ms < 1000 ? "%.0f ms" : "%.1f s", ms < 1000 ? ms : ms / 1000);
    return text;
}
} // namespace

double CHostTimeShares::Faded(const SPerson& person, uint64_t nowMs) const
{
    // The value decays exponentially with time constant kWindowMs: 3000 ms used, read 10000 ms
    // later, gives 3000·e⁻¹ ≈ 1104. A nowMs at or before `at` returns used unfaded, so a clock
    // running backwards never makes it grow.
    return nowMs <= person.at ? person.used
                              : person.used * std::exp(-double(nowMs - person.at) / double(kWindowMs));
}

double CHostTimeShares::Used(uint32_t address, uint64_t nowMs) const
{
    const auto found = m_people.find(address);
    // An address with no entry has used nothing.
    return found == m_people.end() ? 0 : Faded(found->second, nowMs);
}

void CHostTimeShares::ForgetFaded(uint64_t nowMs)
{
    // Runs only when kForgetEveryMs has passed since the last sweep, or when nowMs is earlier than
    // that sweep; either way the count restarts from nowMs.
    if (nowMs < m_forgottenAt + kForgetEveryMs && nowMs >= m_forgottenAt)
        return;
    m_forgottenAt = nowMs;
    // Dropping an entry also drops its told flag, its costliest message and its turn. An address
    // that comes back is logged afresh and its names start again from the first.
    std::erase_if(m_people, [&](const auto& entry) { return Faded(entry.second, nowMs) < kFadedAway; });
}

void CHostTimeShares::Charge(uint32_t address, std::string_view code, uint64_t ms, uint64_t nowMs)
{
    ForgetFaded(nowMs);
    // A zero-ms charge makes no entry, though the sweep above still runs.
    if (ms == 0)
        return;
    SPerson& person = m_people[address];
    // The old total is faded to now and then the new cost is added: 2000 ms at t=0, charged 500 at
    // t=10000, gives ≈736+500=1236.
    person.used = Faded(person, nowMs) + double(ms);
    // `at` never moves back, so a charge stamped earlier than the last one adds its ms to an
    // unfaded total.
    person.at = std::max(person.at, nowMs);
    // The costliest message is the largest single charge since the entry was made; it is not faded
    // and is reset only when the entry is forgotten.
    if (ms > person.costliestMs)
    {
        person.costliestMs = ms;
        person.costliest = code;
    }
}

std::vector<CNetUser*> CHostTimeShares::Turns(const std::vector<CNetUser*>& users,
                                              const std::function<bool(const CNetUser*)>& waits,
                                              uint64_t nowMs)
{
    ForgetFaded(nowMs);
    // The people at the table, in the order their first names logged in, with their names.
    std::vector<uint32_t> people;
    std::unordered_map<uint32_t, std::vector<CNetUser*>> namesOf;
    for (CNetUser* user : users)
    {
        // Users are grouped by address. `people` keeps each address once, at the position of its
        // first user in `users`.
        std::vector<CNetUser*>& names = namesOf[user->GetAddress()];
        if (names.empty())
            people.push_back(user->GetAddress());
        names.push_back(user);
    }
    double all = 0;
    for (uint32_t person : people)
        all += Used(person, nowMs);
    // The share is the mean of what the people present used: 3000, 0 and 0 give a share of 1000.
    // An empty table gives 0.
    const double share = all / double(std::max<size_t>(people.size(), 1));
    // Beyond what anyone may use, whoever used the least goes first.
    auto beyondFree = [&](uint32_t person) { return std::max(0.0, Used(person, nowMs) - kFreeMs); };
    // Being stable, the sort keeps login order among ties. Everyone at or below kFreeMs scores 0,
    // so they keep login order.
    std::stable_sort(people.begin(), people.end(),
                     [&](uint32_t a, uint32_t b) { return beyondFree(a) < beyondFree(b); });
    std::vector<CNetUser*> turns;
    turns.reserve(users.size());
    bool othersWait = false;
    for (uint32_t person : people)
    {
        std::vector<CNetUser*>& names = namesOf[person];
        // Only a person with at least one waiting name is rotated, can be held back, or counts as
        // someone others are served after. Its names are still appended whether or not they wait.
        if (std::any_of(names.begin(), names.end(), waits))
        {
            // Its names share its slice: a different one first each time.
            SPerson& record = m_people[person];
            // m_people[person] makes an entry if there was none. The rotation starts from login
            // order each tick, since namesOf is rebuilt: names [a,b,c] with turn 4 rotate by 1 to
            // [b,c,a].
            std::rotate(names.begin(), names.begin() + long(record.turn++ % names.size()), names.end());
            const double used = Used(person, nowMs);
            // Being held back needs an earlier waiting person, so the first waiting person in the
            // order is never reported. For example, used 1500 with a share of 1000 and someone
            // waiting ahead is reported.
            if (othersWait && used > kFreeMs && used > share)
                TellHeldBack(person, record, names, nowMs);
            othersWait = true;
        }
        // The sort already placed a held-back person after those who used less. This only logs;
        // the order is not changed further.
        turns.insert(turns.end(), names.begin(), names.end());
    }
    return turns;
}

void CHostTimeShares::TellHeldBack(uint32_t address, SPerson& person, const std::vector<CNetUser*>& names,
                                   uint64_t nowMs)
{
    // exchange sets told and returns its old value, so the log speaks once per entry, until
    // ForgetFaded drops it.
    if (std::exchange(person.told, true))
        return;
    // The names are sorted so the two quoted in the log do not depend on the current rotation.
    std::vector<CNetUser*> sorted = names;
    std::sort(sorted.begin(), sorted.end(),
              [](const CNetUser* a, const CNetUser* b) { return a->GetName() < b->GetName(); });
    LogConsoleFormat(LogNetwork, LogWarning,
                     "The messages of %s (%s) have taken %s of the host's time of late, more than a person's "
                     "share: they wait while others' are handled (the costliest, %s, took %s)",
                     AddressText(address).c_str(), NamesText(sorted).c_str(),
                     Seconds(Faded(person, nowMs)).c_str(), person.costliest.c_str(),
                     Seconds(double(person.costliestMs)).c_str());
}
