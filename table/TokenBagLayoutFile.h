// The token bag's layout file of the local user: "usersettings/tokens_" and the user name, a
// campaign file (the campaign folder on the host, the session cache pack on a player's
// program). Local mode has no campaign: its file lies in the data folder.
#pragma once

#include <optional>
#include <string>

// The file's name for a user, or nothing when the user name could leave the folder.
std::optional<std::string> TokenBagLayoutFileName(const std::string& userName);
// The file's text; empty when there is none.
std::string ReadTokenBagLayout(const std::string& userName);
// Stores the text whole (the old file stays until the new one is complete); a failure is
// logged and returns false.
bool SaveTokenBagLayout(const std::string& userName, const std::string& text);
// Keeps a copy of the file's text beside it under a kept name ("tokens_<user>.kept-<time>"),
// before a save replaces what could not be read; the copy's name, or nothing.
std::optional<std::string> KeepTokenBagLayoutAside(const std::string& userName, const std::string& text);
