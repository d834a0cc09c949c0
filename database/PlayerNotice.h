// A line for the person at this program about something of hers it did not pass on (a text the
// host would not take): her chat shows it once the chat plugs itself in, and the console keeps it.
#pragma once

#include "platform/ConsoleLog.h"

#include <functional>
#include <string>

// The console files the line under the category and level given.
void TellThisPlayer(const std::string& line, LogCategory category = LogDatabase, LogLevel level = LogNotice);
// Where the lines are shown (nullptr: the console alone).
void SetThisPlayerNotice(std::function<void(const std::string&)> show);
bool HasThisPlayerNotice();
