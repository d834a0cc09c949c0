// What the login and the campaign download ask of the person joining: the password when the
// host wants one, and where the download has got to. The launcher's dialogs fill this in;
// until then the console default answers.
#pragma once

#include <cstdint>
#include <string>

class ILoginPrompts
{
public:
    virtual ~ILoginPrompts() = default;
    // Asks for the session password (at most 49 characters kept); false when cancelled.
    virtual bool RequestPassword(std::string& password) = 0;
    // The download's state: status text ("Retrieving list of files...", a file's path,
    // "Done."), bytes received of the current file, bytes done and total of all files.
    virtual void ReportDownload(const std::string& status, uint64_t fileBytes, uint64_t done, uint64_t total) = 0;
    // True when the person gave the download up.
    virtual bool DownloadCancelled() { return false; }
};

// The prompts in use; never null (the console default unless another was installed).
ILoginPrompts& LoginPrompts();
// Installs prompts (nullptr: back to the default). The caller keeps them alive.
void SetLoginPrompts(ILoginPrompts* prompts);
