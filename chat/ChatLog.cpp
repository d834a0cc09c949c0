// The chat log's lines and its file.
#include "chat/ChatLog.h"

#include "chat/ChatEntry.h"
#include "chat/DieBox.h"

#include <cstdio>
#include <ctime>

namespace
{
// The log path; while it is empty, AppendChatLog writes nothing.
std::string g_path;
}

std::string EscapeChatHtml(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Each byte is handled on its own: "a<b\n" becomes "a&lt;b " (the markup escaped, the line
    // feed turned into a blank).
    for (char c : text)
    {
        switch (c)
        {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                out += ' ';
            else
                out += c;
        }
    }
    return out;
}

std::string ChatLogStartLine(long long time)
{
    std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    // The time is shown as local time. Day and month are not zero-padded; hours, minutes and
    // seconds always use two digits.
    localtime_r(&t, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%u.%u.%u / %02u:%02u:%02u", unsigned(local.tm_mday),
                  unsigned(local.tm_mon + 1), unsigned(local.tm_year + 1900), unsigned(local.tm_hour),
                  unsigned(local.tm_min), unsigned(local.tm_sec));
    return std::string("<br />\n<b>Chat log started at ") + stamp + "</b><br/>\n<br />\n";
}

std::string ChatLogEntryLine(const CChatEntry& entry, unsigned fontColour)
{
    char colour[32];
    // Only the low 24 bits are used: 0x12FF8800 becomes "#ff8800".
    std::snprintf(colour, sizeof colour, "<font color=\"#%06x\">", fontColour & 0xFFFFFFu);
    std::string line = colour;
    if (!entry.Label().empty())
        line += EscapeChatHtml(entry.Label()) + " ";
    const IChatBox* box = entry.Box();
    if (box && box->Kind() == ChatBoxPoll)
        line += "(POLL) ";
    line += EscapeChatHtml(entry.Text());
    line += "</font>";
    if (box && box->Kind() == ChatBoxDice)
    {
        // " [2d6+1 = 8]": the count and the first die, the modifier, the total.
        const auto& dice = static_cast<const CDieBox&>(*box);
        line += " [";
        if (!dice.Dice().empty())
        {
            line += std::to_string(dice.Dice().size()) + EscapeChatHtml(dice.Dice().front());
            // A negative modifier gets its "-" from std::to_string, and a zero modifier is left
            // out, so three d6 with -2 show " [3d6-2 = total]".
            if (dice.Modifier() > 0)
                line += "+";
            if (dice.Modifier() != 0)
                line += std::to_string(dice.Modifier());
            line += " = ";
        }
        // With no dice listed, only the total is shown, as in " [7]".
        line += std::to_string(dice.GetTotal()) + "]";
    }
    line += "<br />\n";
    return line;
}

void SetChatLogPath(const std::string& path)
{
    g_path = path;
}

const std::string& ChatLogPath()
{
    return g_path;
}

void AppendChatLog(const std::string& line)
{
    if (g_path.empty())
        return;
    // The file is opened in append mode for each line and closed at once. A failed open silently
    // drops the line.
    if (std::FILE* file = std::fopen(g_path.c_str(), "ab"))
    {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
}
