// The launcher's update check: asks the update server once per launcher run whether an
// update exists, by comparing the SHA-1 of its answer with the answer remembered when the
// last announced update was started.
#pragma once

#include "app/SessionFiles.h"

#include <string>

class IHttpGetter;

class CUpdateCheck
{
public:
    enum State
    {
        Idle,
        Pending,
        Failed,
        NoUpdate,
        UpdateAvailable,
    };
    // How often the launcher advances a pending check (a timer, so that nothing spins).
    static constexpr unsigned kStepIntervalMs = 30;

    // The update server's address.
    static constexpr const char* kUpdateServer = "http://update.quorvik.net";

    // Starts the request on the getter (kept by the caller while the check runs).
    void Start(IHttpGetter& getter, const Sha1Digest& identity, const std::string& server = kUpdateServer);
    // Advances a pending check by one step and returns the state.
    State Step();
    State GetState() const { return m_state; }
    // The SHA-1 of the last complete answer, remembered when the update is started.
    const Sha1Digest& AnswerDigest() const { return m_answer; }

    // The request path for an identity value ("/myqv?check&idhash=" and 40 hex digits).
    static std::string RequestPath(const Sha1Digest& identity);
    // A stable value naming this installation: the SHA-1 of the machine id and the settings
    // folder (nothing personal leaves the machine).
    static Sha1Digest InstallationIdentity();

private:
    IHttpGetter* m_getter = nullptr;
    State m_state = Idle;
    Sha1Digest m_answer{};
};
