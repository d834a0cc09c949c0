// The program's command line: port, trace level, full screen, hosting a campaign, joining
// an address, user name; and the start of the chosen mode.
#pragma once

#include "app/SessionStart.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the words of a command line ask for, before anything is applied.
struct CCommandLineOptions
{
    std::optional<uint16_t> port;
    std::optional<int> traceLevel;
    bool fullScreen = false;
    int mode = -1; // 0 host, 1 client; -1 when neither switch was given (the later one wins)
    std::string campaignName;
    std::string connectAddress;
    std::optional<std::string> userName;
    // One clear sentence per malformed word; nothing is applied while any is present.
    std::vector<std::string> errors;
    // One sentence per word of no known switch: such words are ignored.
    std::vector<std::string> notices;
};

// Cuts the text into words at blanks and reads them (ReadCommandLineWords).
CCommandLineOptions ReadCommandLine(const std::string& text);
// "-" or "/" before a word is dropped; the first letter chooses the switch and the rest is
// its argument ("_" in names read as a blank).
CCommandLineOptions ReadCommandLineWords(const std::vector<std::string>& words);

// Start-up's entry: reads and applies the command line, runs the launcher when neither
// host nor join was asked for, then starts the chosen mode (StartChosenMode).
int ParseCommandLine(const std::string& text);
// The same for the program's arguments: each argument is one word, so a quoted name may
// hold blanks as well as "_".
int ParseCommandLine(int argc, char** argv);
