// The chat's slash commands: the built-in commands a chat line starting with "/" runs (tried in
// order; the word typed selects a command whose name it begins), and the program's services
// that some of them call. CChatEntryBox::RunSlashCommand runs a line.
#pragma once

#include <functional>
#include <string>
#include <utility>

// What a save tells the one who asked for it (by hand or the autosave).
inline constexpr const char* kCampaignSaved = "Campaign saved.";
inline constexpr const char* kCampaignNotSaved = "The campaign could not be saved: see the Console.";

struct SlashCommandServices
{
    // "/save": the campaign database (on the host) and the script registries.
    // False when the campaign database could not be written (the Console says why).
    std::function<bool()> saveCampaign;
    // Runs the function once the files the save handed over are written (at once without it),
    // saying whether they all were.
    std::function<void(std::function<void(bool written)>)> whenSaved;
    // "/console": opens the Console window.
    std::function<void()> openConsole;
    // "/reload": asks the main loop for a reload of the ruleset, the data or both.
    std::function<void(bool ruleset, bool data)> requestReload;
};

// The program fills the services when it wires the chat in.
void SetSlashCommandServices(SlashCommandServices services);
const SlashCommandServices& TheSlashCommandServices();

// The command word (up to the first blank) and the parameters (after it and any blanks that
// follow): "/s  hello there" gives "/s" and "hello there".
std::pair<std::string, std::string> SplitSlashCommand(const std::string& line);

// "/mood" parameters: a mood in parentheses (to the next ")", or the rest of the line) or the
// first word, and the message after the next blank that follows it.
std::pair<std::string, std::string> SplitMood(const std::string& parameters);
