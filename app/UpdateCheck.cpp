// The launcher's update check.
#include "app/UpdateCheck.h"

#include "app/HttpGetter.h"
#include "app/LauncherSettings.h"
#include "app/LauncherState.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <cstdio>
#include <openssl/sha.h>

namespace
{
Sha1Digest Sha1Of(const std::string& bytes)
{
    Sha1Digest digest{};
    SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    return digest;
}
} // namespace

std::string CUpdateCheck::RequestPath(const Sha1Digest& identity)
{
    std::string path = "/myqv?check&idhash=";
    char pair[3];
    for (uint8_t byte : identity)
    {
        // Each byte becomes two lowercase hex digits (0x0a gives "0a"), so the 20-byte digest
        // yields 40 digits; pair holds the two digits and snprintf's terminating zero.
        std::snprintf(pair, sizeof pair, "%02x", byte);
        path += pair;
    }
    return path;
}

Sha1Digest CUpdateCheck::InstallationIdentity()
{
    // When the machine-id file cannot be read, the seed holds only the newline and the settings
    // folder path.
    std::string seed =
        qv::ReadWholeFile("/etc/machine-id").value_or(std::string()) + "\n" + qv::ConfigFolder();
    return Sha1Of(seed);
}

void CUpdateCheck::Start(IHttpGetter& getter, const Sha1Digest& identity, const std::string& server)
{
    m_getter = &getter;
    getter.AddHeader("User-Agent:Zarnith (Mozilla)");
    getter.AddHeader("Accept:*/*");
    // A failed connect ends the check at once: Step then returns Failed without running the
    // getter.
    m_state = getter.Connect(server + RequestPath(identity)) ? Pending : Failed;
}

CUpdateCheck::State CUpdateCheck::Step()
{
    if (m_state != Pending)
        return m_state;
    // The getter's result is read as negative for failure, positive for a finished answer and zero
    // for still running.
    int result = m_getter->Run();
    if (result < 0)
        m_state = Failed;
    else if (result > 0)
    {
        std::string body = m_getter->GetBody();
        // A reply other than 200, or an empty body, counts as no update rather than as a failure.
        if (m_getter->GetReplyCode() != 200 || body.empty())
            m_state = NoUpdate;
        else
        {
            m_answer = Sha1Of(body);
            const Sha1Digest& known = LauncherState().updateDigest;
            if (known == Sha1Digest{})
            {
                // No installer records the answer on this system: the first answer is
                // the installed release, and only a later, different one is an update.
                RememberUpdateDigest(m_answer);
                m_state = NoUpdate;
            }
            else
                m_state = m_answer == known ? NoUpdate : UpdateAvailable;
        }
    }
    // The getter is let go once the check leaves Pending, so the caller may destroy it and later
    // Step calls only return the state.
    if (m_state != Pending)
        m_getter = nullptr;
    return m_state;
}
