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
    // Asks for the session password (at most 49 characters kept), saying the notice with it
    // when there is one ("Wrong password, 1 try left"); false when cancelled.
    virtual bool RequestPassword(std::string& password, const std::string& notice) = 0;
    // The download's state: status text ("Retrieving list of files...", a file's path,
    // "Done."), bytes received of the current file, bytes done and total of all files.
    virtual void ReportDownload(const std::string& status, uint64_t fileBytes, uint64_t done, uint64_t total) = 0;
    // True when the person gave the download up.
    virtual bool DownloadCancelled() { return false; }
};

// The prompts in use; never null (the console default unless another was installed).
ILoginPrompts& LoginPrompts();
// The console default: the password from a terminal's standard input, the download's
// progress as console lines.
ILoginPrompts& ConsoleLoginPrompts();
// Installs prompts (nullptr: back to the default). The caller keeps them alive.
void SetLoginPrompts(ILoginPrompts* prompts);

// Prompts installed for the life of the scope, then the default again.
class CLoginPromptsScope
{
public:
    explicit CLoginPromptsScope(ILoginPrompts& prompts) { SetLoginPrompts(&prompts); }
    ~CLoginPromptsScope() { SetLoginPrompts(nullptr); }
    CLoginPromptsScope(const CLoginPromptsScope&) = delete;
    CLoginPromptsScope& operator=(const CLoginPromptsScope&) = delete;
};

// Asks the prompts in use for the password (again while the answer is empty), keeping count of
// the time a person spends answering: that time is not the host's.
bool AskLoginPassword(std::string& password, const std::string& notice);

// How long a login has waited on the host: the time since it began, less the time the person
// spent in the password prompt meanwhile.
class CLoginWait
{
public:
    CLoginWait();
    uint64_t HostMs() const;

private:
    uint64_t m_start;
    uint64_t m_promptedBefore;
};
