// The host's HTML chat log: a start line when logging begins and one line per entry, each
// appended with the file opened and closed around it.
#pragma once

#include <string>

class CChatEntry;

// The text as HTML: markup characters escaped, control bytes shown as blanks so one entry
// stays one line.
std::string EscapeChatHtml(const std::string& text);
// "<br />\n<b>Chat log started at d.m.y / hh:mm:ss</b><br/>\n<br />\n" for that time.
std::string ChatLogStartLine(long long time);
// The entry's line, its font colour (RRGGBB, 0 for an unknown font) around the label and text.
std::string ChatLogEntryLine(const CChatEntry& entry, unsigned fontColour);

// The path the log is written to (empty: nothing is written, as on a client).
void SetChatLogPath(const std::string& path);
const std::string& ChatLogPath();
// Appends to the log; nothing when the path is empty or the file cannot be opened.
void AppendChatLog(const std::string& line);
