// The chat import file: lines of sender, font, kind and text separated by ":", read into chat
// entries that go to everybody. An import delivers at most kMaxImportLines lines, and a line
// longer than kMaxImportLineLength is cut there with the rest of it skipped, so that a large file
// cannot flood the table and never starts an entry in the middle of a line. Only a regular file
// is read, and no more than kMaxImportBytes of it: a device or a file without line ends cannot
// hold the program.
#pragma once

#include "chat/DiceResultSink.h"

#include <memory>
#include <string>
#include <vector>

class CChatEntry;

constexpr size_t kMaxImportLineLength = 1023;
// As many as the chat window shows.
constexpr size_t kMaxImportLines = 50;
// What an import reads at most, skipped line ends included.
constexpr long kMaxImportBytes = 1 << 20;

struct ChatImportLine
{
    std::string sender, font, kind, text;
};

// The four fields of one line (missing fields are empty).
ChatImportLine ParseChatImportLine(const std::string& line);

// The dice of a die kind ("d6=3,5+2", "?d6=4"): one result per non-zero value with the shape
// named before "="; values and modifier beyond CDieShape::kValueLimit are skipped.
struct ImportedDice
{
    bool secret = false;
    std::vector<DiceResult> results;
    int modifier = 0;
};
ImportedDice ParseImportedDice(const std::string& kind);

// The entry a line makes, with its kind applied.
std::unique_ptr<CChatEntry> MakeImportedEntry(const ChatImportLine& line);
