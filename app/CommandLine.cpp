// The program's command line.
#include "app/CommandLine.h"

#include "app/Launcher.h"
#include "app/LauncherState.h"
#include "app/ProgramState.h"
#include "app/SessionStart.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/TraceLog.h"

#include <algorithm>
#include <cstdio>

namespace
{
// This limit is checked against the whole word, leading dash included; a longer word is reported
// as an error and not read.
constexpr size_t kMaxWord = 259;
constexpr int kMaxTraceLevel = 1000;

// "_" stands for a blank, so "-hMy_Campaign" names the campaign "My Campaign".
std::string Blanks(std::string text)
{
    std::replace(text.begin(), text.end(), '_', ' ');
    return text;
}

// A whole decimal number within [low, high]; nothing for anything else.
std::optional<unsigned long> Number(const std::string& text, unsigned long low, unsigned long high)
{
    // Nine digits always fit in an unsigned long, so stoul cannot overflow here; signs, blanks and
    // points fail the digit test. For example "1802" gives 1802, while "70000" passes the digit
    // test but falls outside 1..65535 for a port.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    unsigned long value = std::stoul(text);
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

void ReadWord(const std::string& word, CCommandLineOptions& options)
{
    // Only one leading "-" or "/" is dropped, so "--p1802" reads the switch "-" and gets a notice;
    // body[0] is safe because empty words are filtered out before ReadWord.
    std::string body = word;
    if (body[0] == '-' || body[0] == '/')
        body.erase(0, 1);
    if (body.empty())
        return; // a dash alone
    if (word.size() > kMaxWord)
    {
        options.errors.push_back("The command-line word \"" + word.substr(0, 40) + "...\" is longer than " +
                                 std::to_string(kMaxWord) + " characters.");
        return;
    }
    // Switch letters are case-sensitive: "-P1802" falls to the unknown-switch notice.
    char letter = body[0];
    std::string argument = body.substr(1);
    switch (letter)
    {
    case 'p':
        if (auto port = Number(argument, 1, 65535))
            options.port = static_cast<uint16_t>(*port);
        else
            options.errors.push_back("Invalid port \"" + argument +
                                     "\": give a number from 1 to 65535, for example -p1802.");
        break;
    case 'l':
        if (auto level = Number(argument, 0, kMaxTraceLevel))
            options.traceLevel = static_cast<int>(*level);
        else
            options.errors.push_back("Invalid trace level \"" + argument +
                                     "\": give a number, for example -l1.");
        break;
    // -f takes no argument, so "-fx" is an error rather than full screen.
    case 'f':
        if (argument.empty())
            options.fullScreen = true;
        else
            options.errors.push_back("Unknown switch \"" + word + "\": full screen is -f alone.");
        break;
    case 'h':
    {
        std::string campaign = Blanks(argument);
        if (campaign.empty())
            options.errors.push_back("The switch -h needs a campaign name, for example -hMy_Campaign.");
        else if (!qv::IsSinglePathComponent(campaign))
            options.errors.push_back("\"" + campaign +
                                     "\" is not a valid campaign name: a campaign name is one folder name, "
                                     "without \"/\", \"\\\" or \":\".");
        else
        {
            // A later -h or -c overwrites mode, so the last one wins; the other's name or address
            // stays stored, but CarryOut applies only the field of the final mode.
            options.campaignName = campaign;
            options.mode = ModeHost;
        }
        break;
    }
    case 'c':
    {
        std::string address = Blanks(argument);
        if (address.empty())
            options.errors.push_back(
                "The switch -c needs the host's address, for example -cmyhost.example.org.");
        else if (address.size() > CLauncherState::kMaxAddress)
            options.errors.push_back("The host address \"" + address + "\" is longer than " +
                                     std::to_string(CLauncherState::kMaxAddress) + " characters.");
        else
        {
            options.connectAddress = address;
            options.mode = ModeClient;
        }
        break;
    }
    case 'u':
    {
        std::string user = Blanks(argument);
        if (user.empty())
            options.errors.push_back("The switch -u needs a user name, for example -uJane_Doe.");
        else if (user.size() > CLauncherState::kMaxUserName)
            options.errors.push_back("The user name \"" + user + "\" is longer than " +
                                     std::to_string(CLauncherState::kMaxUserName) + " characters.");
        else
            options.userName = user;
        break;
    }
    // An unknown switch only adds a notice, so it never stops the start.
    default:
        options.notices.push_back(
            "Unknown switch \"" + word +
            "\" ignored. Quorvik knows -p<port>, -l<trace level>, -f, -h<campaign>, -c<host "
            "address> and -u<user name>.");
        break;
    }
}

void StartTrace(int level)
{
    TraceLevel = level;
    // Any earlier trace.log is removed before this run's first trace line.
    qv::RemoveFile("trace.log");
    TraceLine(1, "Starting Quorvik...");
}
} // namespace

CCommandLineOptions ReadCommandLineWords(const std::vector<std::string>& words)
{
    CCommandLineOptions options;
    for (const std::string& word : words)
        if (!word.empty())
            ReadWord(word, options);
    return options;
}

CCommandLineOptions ReadCommandLine(const std::string& text)
{
    std::vector<std::string> words;
    size_t pos = 0;
    // Only the space character separates words; runs of spaces give no empty words, and tabs stay
    // inside a word. For example, "  -p1802  -f" gives "-p1802" and "-f".
    while (pos < text.size())
    {
        size_t start = text.find_first_not_of(' ', pos);
        if (start == std::string::npos)
            break;
        size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        words.push_back(text.substr(start, end - start));
        // pos restarts at the blank after the word, or at the end of the text, so the loop ends
        // once no non-blank is left.
        pos = end;
    }
    return ReadCommandLineWords(words);
}

namespace
{
int CarryOut(const CCommandLineOptions& options)
{
    // Notices are logged even when errors stop the start.
    for (const std::string& notice : options.notices)
        LogConsoleMessage(notice, LogRuntime, LogNotice);
    // All errors are shown together in one message box, one per line, and no option is applied,
    // not even the trace level.
    if (!options.errors.empty())
    {
        std::string message;
        for (const std::string& error : options.errors)
            message += error + "\n";
        qv::ShowMessageBox("Error", message, qv::kMbIconError);
        return StartFailed;
    }
    CLauncherState& state = LauncherState();
    // Tracing starts before the launcher or the chosen mode runs.
    if (options.traceLevel)
        StartTrace(*options.traceLevel);
    if (options.port)
        state.port = *options.port;
    if (options.fullScreen)
        state.fullScreen = true;
    if (options.userName)
        state.userName = *options.userName;
    // The launcher runs only when neither -h nor -c was given; otherwise the mode from the switch
    // is set directly.
    bool launcherRan = options.mode == ModeNone;
    if (options.mode == ModeHost)
        state.campaignName = options.campaignName;
    else if (options.mode == ModeClient)
        state.connectAddress = state.enteredAddress = options.connectAddress;
    if (launcherRan)
    {
        int launcher = RunLauncher();
        // A launcher that cannot open counts as a failed start; any other nonzero result ends the
        // start without starting a mode.
        if (launcher == kLauncherCannotOpen)
            return StartFailed;
        if (launcher != 0)
            return StartEnd;
    }
    else
        state.mode = options.mode;
    return StartChosenMode(launcherRan);
}
} // namespace

int ParseCommandLine(const std::string& text)
{
    return CarryOut(ReadCommandLine(text));
}

int ParseCommandLine(int argc, char** argv)
{
    // argv[0], the program itself, is skipped; with argc 0 the range is empty.
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    return CarryOut(ReadCommandLineWords(words));
}
