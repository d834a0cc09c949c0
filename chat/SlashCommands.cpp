// The built-in slash commands of the chat entry box, in the order they are tried.
#include "chat/SlashCommands.h"

#include "chat/ChatEntry.h"
#include "chat/ChatEntryBox.h"
#include "chat/ChatMessages.h"
#include "chat/ChatWindow.h"
#include "chat/DieBox.h"
#include "chat/PollBox.h"
#include "database/ImageUpdateFolder.h"
#include "desktop/DesktopLighting.h"
#include "net/IdentityManager.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "platform/ConsoleLog.h"
#include "render/DXCore.h"
#include "script/ScriptEvents.h"
#include "script/ScriptState.h"
#include "windows/WindowInstance.h"
#include "windows/WindowStack.h"

#include <algorithm>
#include <cctype>
#include <lua.hpp>
#include <memory>

namespace
{
// Empty until SetSlashCommandServices runs, and each use tests its function first. Without them,
// /save reports success at once, /console only handles "auto", and /reload only logs its answer.
SlashCommandServices g_services;

// Who may run a command: on a client a host command that falls through lets the search go on.
enum class Who
{
    Anyone,
    // On a client the command is skipped as if its name did not match, so a later command with the
    // same prefix, or the script event, gets the word.
    HostFallsThrough,
    // On a client a matching command ends the search and nothing runs, not even the script event.
    HostOnly,
    // Runs with a current identity or on the host. Otherwise it ends the search like HostOnly.
    IdentityOrHost,
};

std::string Lower(std::string text)
{
    // The byte goes through unsigned char so that characters above 127 are never passed to tolower
    // as negative values.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}


// A line on this machine's chat only: no sender, "systemfont".
void Local(CChatWindow* window, const char* text)
{
    if (window)
        window->AddEntry(std::make_unique<CChatEntry>(text, std::string(), "systemfont"), false);
}

void Everybody(CChatWindow* window, std::unique_ptr<CChatEntry> entry)
{
    CChatEntry::Deliver(std::move(entry), window, nullptr);
}

void ShowHelp(CChatWindow* window, bool host)
{
    // A client gets /action and a one-argument /whisper. The host gets the gamemaster block with
    // the two-argument /whisper instead. Commands such as /console, /reload or /reset are accepted
    // but not listed.
    std::vector<const char*> lines = {"SLASH COMMANDS:", " /die [NdN+N] [message]", " /vote [message]",
                                      " /ooc [message]"};
    if (!host)
        lines.push_back(" /action [message]");
    for (const char* line :
         {" /emote [message]", " /mood [mood] [message]", " /mood ([multiword mood]) [message]"})
        lines.push_back(line);
    if (host)
        for (const char* line :
             {"Gamemaster only:", " /story [message]", " /identity [name]", " /whisper [character] [message]",
              " /export [module_filename] [description]", " /save", " /clear", " /night", " /day"})
            lines.push_back(line);
    else
        lines.push_back(" /whisper [message]");
    for (const char* line : lines)
        Local(window, line);
}

void OpenOrRaiseWindow(const std::string& parameters)
{
    // The first word is the window class and the rest after that blank is the path: "a b c" gives
    // class "a" and path "b c". Without a blank the path is empty.
    const size_t blank = parameters.find(' ');
    const std::string className = parameters.substr(0, blank);
    const std::string path = blank == std::string::npos ? std::string() : parameters.substr(blank + 1);
    if (CWindowInstance* window = WindowStack().FindWindow(className, path))
    {
        WindowStack().BringToFront(window);
        // A matching window is raised and restored if minimized. Only when none is found is a new
        // one opened.
        if (window->minimized)
            window->ToggleMinimize(nullptr);
        return;
    }
    WindowStack().OpenWindow(className, path, nullptr, false);
}

void Reload(const std::string& parameters)
{
    INetSender* sender = NetSender();
    const char* answer = nullptr;
    // Refused while any user is logged in. With no sender at all (no session) the reload goes
    // ahead.
    if (sender && !sender->LoggedInUsers().empty())
        answer = "Data can't be reloaded when players are connected.";
    else
    {
        const std::string which = Lower(parameters);
        // An empty parameter means the ruleset only and "all" means both. The text is lowered
        // first, so "ALL" works too.
        const bool ruleset = which.empty() || which == "ruleset" || which == "all";
        const bool data = which == "data" || which == "all";
        if (!ruleset && !data)
            answer = "Invalid parameter. Valid parameters are 'all', 'data' and 'ruleset'";
        else
        {
            answer = ruleset && data ? "Reloading ruleset and data"
                     : ruleset       ? "Reloading ruleset"
                                     : "Reloading data";
            if (g_services.requestReload)
                g_services.requestReload(ruleset, data);
        }
    }
    // The answer goes to the Console log, not the chat, whether or not a reload service is set.
    LogConsoleMessage(answer, LogRuntime, LogNotice);
}

void ImageCheck(CChatWindow* window, const std::string& parameters)
{
    const std::string which = Lower(parameters);
    // An empty parameter only reports the state. "on" or "off" sets it and then reports. Anything
    // else gives the valid values and no state.
    if (which == "off" || which == "on")
        SetImageFolderUpdatesEnabled(which == "on");
    else if (!which.empty())
    {
        Local(window, "Valid values are 'on' and 'off'");
        return;
    }
    Local(window,
          ImageFolderUpdatesEnabled() ? "Image folder updates are: ON" : "Image folder updates are: OFF");
}
} // namespace

void SetSlashCommandServices(SlashCommandServices services)
{
    g_services = std::move(services);
}

const SlashCommandServices& TheSlashCommandServices()
{
    return g_services;
}

std::pair<std::string, std::string> SplitSlashCommand(const std::string& line)
{
    // A line with no blank is all command word. Only the blanks right after the word are skipped,
    // and trailing blanks after the word alone leave empty parameters because find_first_not_of
    // returns npos.
    const size_t blank = line.find(' ');
    if (blank == std::string::npos)
        return {line, std::string()};
    const size_t start = line.find_first_not_of(' ', blank);
    return {line.substr(0, blank), start == std::string::npos ? std::string() : line.substr(start)};
}

std::pair<std::string, std::string> SplitMood(const std::string& parameters)
{
    std::string mood;
    size_t after = 0;
    // "(very tired) fine": ')' is at 11, so the mood is "very tired". The search for a blank
    // starts at 12, finds it there, and the message is "fine". Without a ')' the whole rest is the
    // mood and the message is empty.
    if (!parameters.empty() && parameters[0] == '(')
    {
        const size_t close = parameters.find(')', 1);
        mood = parameters.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        after = close == std::string::npos ? parameters.size() : close + 1;
    }
    else
    {
        // "happy to see you": the blank is at 5, giving mood "happy" and message "to see you".
        // With no blank, npos is clamped to the size, so the whole text is the mood.
        after = std::min(parameters.find(' '), parameters.size());
        mood = parameters.substr(0, after);
    }
    const size_t blank = parameters.find(' ', after);
    return {mood, blank == std::string::npos ? std::string() : parameters.substr(blank + 1)};
}

void CChatEntryBox::DeclareEvents(lua_State* L)
{
    DeclareEvent(L, "onSlashCommand");
}

void CChatEntryBox::FireSlashCommand(const std::string& command, const std::string& parameters)
{
    lua_State* L = ScriptState();
    if (!L || !HasScriptObject())
        return;
    // The stack top is saved and restored so that the object, both strings and whatever FireEvent
    // leaves are dropped from the shared Lua state.
    const int top = lua_gettop(L);
    PushScriptObject();
    lua_pushstring(L, command.c_str());
    lua_pushstring(L, parameters.c_str());
    FireEvent(L, "onSlashCommand", 2);
    lua_settop(L, top);
}

void CChatEntryBox::RunSlashCommand(const std::string& line)
{
    Invalidate();
    // Named references rather than a structured binding: the handlers' lambdas capture them.
    const std::pair<std::string, std::string> split = SplitSlashCommand(line);
    const std::string& word = split.first;
    const std::string& parameters = split.second;
    const bool host = NetIsHost();
    CIdentity* identity = IdentityManager().CurrentIdentity();
    // The box's own chat window if it has one, else the program's. It can still be null, which
    // Local and /clear check.
    CChatWindow* window = m_chatWindow ? m_chatWindow : TheChatWindow();
    const std::string user = LocalUserName();

    // The story line: the narrator on the host, the identity's action on a client. A roll
    // waiting in the entry line goes with it.
    auto story = [&]
    {
        // The current slot's pending roll is taken whichever branch runs, so the slot is left
        // empty. With no identity, the line is a typed "story" from the user in oocfont. With one,
        // the host speaks as narrator with no sender and a client as the identity in emotefont.
        std::unique_ptr<CDieBox> roll = std::move(m_pending[m_current]);
        if (!identity)
        {
            DeliverTyped(parameters, user, std::string(), "oocfont", std::string(), "story", std::move(roll));
            return;
        }
        auto entry = host ? std::make_unique<CChatEntry>(parameters, std::string(), "narratorfont")
                          : std::make_unique<CChatEntry>(parameters, identity->label, "emotefont");
        if (roll)
            entry->SetBox(std::move(roll));
        Everybody(window, std::move(entry));
    };
    struct Command
    {
        const char* name;
        Who who;
        std::function<void()> run;
    };
    // Order matters because the first name the typed word begins wins. "/s" runs /story on the
    // host, but /save on a client, where /story falls through. A bare "/" runs /help.
    const Command commands[] = {
        {"/help", Who::Anyone, [&] { ShowHelp(window, host); }},
        {"/vote", Who::Anyone,
         [&]
         {
             // A poll box goes with the text. The sender is the identity if there is one, else the
             // user in oocfont.
             auto entry = identity ? std::make_unique<CChatEntry>(parameters, *identity)
                                   : std::make_unique<CChatEntry>(parameters, user, "oocfont");
             entry->SetBox(std::make_unique<CPollBox>());
             Everybody(window, std::move(entry));
         }},
        {"/ooc", Who::Anyone,
         [&]
         {
             // With an identity the sender reads like "name (label)", so the real user stays
             // visible.
             const std::string sender = identity ? user + " (" + identity->label + ")" : user;
             Everybody(window, std::make_unique<CChatEntry>(parameters, sender, "oocfont"));
         }},
        {"/action", Who::Anyone, story},
        {"/story", Who::HostFallsThrough, story},
        {"/emote", Who::Anyone,
         [&]
         {
             // The label and text are joined and cut to kMaxLine, then sent with no sender name.
             if (identity)
                 Everybody(window,
                           std::make_unique<CChatEntry>(CutChatText(identity->label + " " + parameters, kMaxLine),
                                                        std::string(), "emotefont"));
             else
                 DeliverTyped(parameters, user, std::string(), "oocfont", std::string(), "emote");
         }},
        {"/save", Who::Anyone,
         [&]
         {
             // A save that failed must not read as one that worked: the Console has the reason.
             // One that worked says so once its files are written.
             if (!g_services.saveCampaign || g_services.saveCampaign())
             {
                 // With whenSaved, the notice comes later through PostChatNotice, once the
                 // callback says whether every file was written. Without it, success is shown on
                 // this machine at once.
                 if (g_services.whenSaved)
                     g_services.whenSaved([](bool written)
                                          { PostChatNotice(written ? kCampaignSaved : kCampaignNotSaved); });
                 else
                     Local(window, kCampaignSaved);
             }
             else
                 Local(window, kCampaignNotSaved);
         }},
        {"/console", Who::Anyone,
         [&]
         {
             if (g_services.openConsole)
                 g_services.openConsole();
             // "auto" also turns on the Console's automatic opening. Any other parameter only
             // opens it.
             if (parameters == "auto")
                 SetConsoleAutoOpen(true);
         }},
        {"/openwindow", Who::HostOnly, [&] { OpenOrRaiseWindow(parameters); }},
        {"/mood", Who::IdentityOrHost,
         [&]
         {
             // The mood is cut to 99 characters. With no message it stays set for later lines.
             // With a message it is used for that one line and cleared. Without an identity (so on
             // the host) m_hostMood plays the same part.
             const auto [mood, message] = SplitMood(parameters);
             if (identity)
             {
                 identity->mood = CutChatText(mood, 99);
                 if (message.empty())
                     return;
                 DeliverTyped(message, identity->label, identity->mood, std::string(), std::string(), "chat");
                 identity->mood.clear();
                 return;
             }
             m_hostMood = CutChatText(mood, 99);
             if (message.empty())
                 return;
             DeliverTyped(message, user, m_hostMood, "oocfont", std::string(), "chat");
             m_hostMood.clear();
         }},
        {"/clear", Who::HostOnly,
         [&]
         {
             if (window)
                 window->ClearForEveryone();
         }},
        {"/night", Who::HostFallsThrough,
         [] { SetLightingColour(0xFFFFFFFF, 0xFFA4B8FF, 0xFFFFFFFF, 0xFFFFFFFF); }},
        {"/day", Who::HostFallsThrough,
         [] { SetLightingColour(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF); }},
        {"/reset", Who::Anyone, [] { CDXCore::Instance().HandleDeviceLost(); }},
        {"/reload", Who::Anyone, [&] { Reload(parameters); }},
        {"/chatimport", Who::Anyone, [&] { ImportChat(parameters); }},
        {"/imagecheck", Who::Anyone, [&] { ImageCheck(window, parameters); }},
    };
    for (const Command& command : commands)
    {
        const std::string name = command.name;
        // Matching is by prefix and case-sensitive: the word may not be longer than the name and
        // must equal its start.
        if (word.size() > name.size() || name.compare(0, word.size(), word) != 0)
            continue;
        if (command.who == Who::HostFallsThrough && !host)
            continue;
        // A disallowed HostOnly or IdentityOrHost match ends the search silently, and no later
        // command or script event sees the line.
        if ((command.who == Who::HostOnly && !host) ||
            (command.who == Who::IdentityOrHost && !identity && !host))
            return;
        command.run();
        return;
    }
    // Reached only when no name begins with the word, or every match fell through. The scripts
    // then get the word and parameters.
    FireSlashCommand(word, parameters);
}
