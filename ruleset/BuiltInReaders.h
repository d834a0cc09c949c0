// The readers of the ruleset elements this folder owns, and keepers for the elements whose
// readers other parts of the program plug in later.
#pragma once

class CRulesetReaderRegistry;

void InstallBuiltInReaders(CRulesetReaderRegistry& readers);

// The names of the elements kept as read until their own reader is installed.
inline constexpr const char* kNamedKeptElements[] = {"die", "customdie", "windowclass"};
inline constexpr const char* kSettingsKeptElements[] = {"numbercontrolsettings",
                                                        "categoryselectionsettings",
                                                        "modcollector",
                                                        "diebox",
                                                        "pollbox",
                                                        "panel",
                                                        "hotkeybar",
                                                        "tooltip",
                                                        "portraitset"};
