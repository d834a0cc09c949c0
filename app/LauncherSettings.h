// The values the launcher remembers between runs in the settings key
// "Software\Quorvik\2.0": user name, last campaign, alias, the last update answer and the
// history of joined sessions. The session password is never remembered.
#pragma once

#include "app/SessionFiles.h"

extern const char* const kLauncherSettingsKey;

// Reads the remembered values into the launcher state; a missing value leaves its field.
void LoadLauncherSettings();
// Writes them back; with the join mode chosen, the session just used goes to the front of
// the history first. At most five history entries are kept.
void SaveLauncherSettings();
// Remembers the update server's answer once the update it announced has been started, so
// that the next check reports only a newer one.
void RememberUpdateDigest(const Sha1Digest& digest);
