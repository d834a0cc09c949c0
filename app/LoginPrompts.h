// What a join asks of the user while it logs in and downloads the campaign: the session
// password when the host wants one, and the download's progress with a way to cancel.
// The launcher supplies them; a join from the command line has none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class ILoginPrompts
{
public:
    virtual ~ILoginPrompts() = default;
    // The session password the host asks for; nothing when the user cancels.
    virtual std::optional<std::string> AskPassword() = 0;
    // The progress of the campaign download (the file being fetched, bytes done of all);
    // false when the user cancelled it.
    virtual bool ReportDownload(const std::string& file, uint64_t done, uint64_t total) = 0;
    // The download has ended (its dialog goes).
    virtual void EndDownload() = 0;
};

// The prompts in use, or null.
ILoginPrompts* LoginPrompts();
void SetLoginPrompts(ILoginPrompts* prompts);
