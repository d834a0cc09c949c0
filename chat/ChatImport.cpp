// Reading a chat import file into chat entries for everybody.
#include "chat/ChatImport.h"

#include "chat/ChatDiceResults.h"
#include "chat/ChatEntry.h"
#include "chat/ChatEntryBox.h"
#include "chat/ChatWindow.h"
#include "chat/DieShape.h"
#include "chat/PollBox.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"

#include <charconv>
#include <cstdio>

namespace
{
// The field from pos up to ":", a line break or the end; pos moves past its ":".
std::string NextField(const std::string& line, size_t& pos)
{
    while (pos < line.size() && (line[pos] == '\r' || line[pos] == '\n'))
        ++pos;
    const size_t end = std::min(line.find_first_of(":\r\n", pos), line.size());
    std::string field = line.substr(pos, end - pos);
    pos = end < line.size() && line[end] == ':' ? end + 1 : line.size();
    return field;
}

// A decimal number within the dice limit, at text; false (nothing read) otherwise.
bool ReadNumber(const char*& text, const char* end, int& value)
{
    const auto [next, error] = std::from_chars(text, end, value);
    if (error != std::errc() || value < -CDieShape::kValueLimit || value > CDieShape::kValueLimit)
        return false;
    text = next;
    return true;
}

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The next line of the file with its line feed; false at the end of the file. A line too long
// is cut at kMaxImportLineLength with its rest skipped, never read as a line of its own; a NUL
// byte ends the line's text (what follows it up to the line feed is skipped too). Reads no more
// than the bytes left, which it counts down.
bool ReadImportLine(std::FILE* file, std::string& line, long& left)
{
    line.clear();
    bool ended = false;
    if (left <= 0)
        return false;
    int c = std::fgetc(file);
    if (c == EOF)
        return false;
    for (; c != EOF; c = std::fgetc(file))
    {
        --left;
        if (c == 0)
            ended = true;
        else if (!ended && line.size() < kMaxImportLineLength)
            line += char(c);
        if (c == '\n' || left <= 0)
            break;
    }
    return true;
}
} // namespace

ChatImportLine ParseChatImportLine(const std::string& line)
{
    ChatImportLine fields;
    size_t pos = 0;
    fields.sender = NextField(line, pos);
    fields.font = NextField(line, pos);
    fields.kind = NextField(line, pos);
    fields.text = NextField(line, pos);
    return fields;
}

ImportedDice ParseImportedDice(const std::string& kind)
{
    ImportedDice dice;
    dice.secret = !kind.empty() && kind[0] == '?';
    const std::string body = dice.secret ? kind.substr(1) : kind;
    const size_t equals = body.find('=');
    if (equals == std::string::npos)
        return dice;
    const std::string shape = body.substr(0, equals);
    const std::string values = body.substr(equals + 1);
    if (!values.empty() && (values[0] == '+' || values[0] == '-'))
        return dice; // a modifier alone: no dice, and no modifier either
    const char* at = values.data();
    const char* end = at + values.size();
    while (at < end)
    {
        if (*at == '+' || *at == '-')
        {
            const bool plus = *at == '+';
            ++at;
            int modifier = 0;
            if (ReadNumber(at, end, modifier))
                dice.modifier = plus ? modifier : -modifier;
            break;
        }
        int result = 0;
        if (!ReadNumber(at, end, result))
            break;
        if (result != 0)
            dice.results.push_back({shape, result});
        if (at < end && *at == ',')
            ++at;
    }
    return dice;
}

std::unique_ptr<CChatEntry> MakeImportedEntry(const ChatImportLine& line)
{
    const char kind = line.kind.empty() ? '\0' : line.kind[0];
    auto entry = std::make_unique<CChatEntry>(line.text, line.sender, line.font);
    if (kind == 'd' || kind == '?')
    {
        const ImportedDice dice = ParseImportedDice(line.kind);
        entry->SetBox(DiceResultBox(dice.results, dice.modifier, dice.secret));
    }
    if (line.kind == "p")
        entry->SetBox(std::make_unique<CPollBox>());
    else if (line.kind == "q")
        entry->SetIcon("indicator_prompt");
    else if (line.kind == "s")
        entry->SetIcon("indicator_stop");
    else if (line.kind == "t")
    {
        entry->SetSeparator();
        if (line.text != " ")
            entry->SetIcon("indicator_flag");
    }
    return entry;
}

void CChatEntryBox::ImportChat(const std::string& path)
{
    std::unique_ptr<std::FILE, FileCloser> file(qv::OpenRegularFile(path));
    if (!file)
        return;
    CChatWindow* window = m_chatWindow ? m_chatWindow : TheChatWindow();
    size_t delivered = 0;
    std::string line;
    long left = kMaxImportBytes;
    while (ReadImportLine(file.get(), line, left))
    {
        if (delivered == kMaxImportLines)
        {
            LogConsoleMessage("Chat import stopped after " + std::to_string(kMaxImportLines) +
                                  " lines: " + path,
                              LogRuntime, LogNotice);
            return;
        }
        CChatEntry::Deliver(MakeImportedEntry(ParseChatImportLine(line)), window, nullptr);
        ++delivered;
    }
}
