// How a ruleset styles the chat's die and poll boxes (its "diebox" and "pollbox" elements),
// the two die box fonts, and the counter that numbers polls.
#pragma once

#include <cstdint>
#include <string>

class CBitmap;
class CBitmapFrame;
class CDataNode;
class CTextState;

struct DieBoxSettings
{
    static constexpr size_t kMaxName = 255;
    std::string frame;
    int margin = 0;
    int numberTailMargin = 0;
    std::string secretDie; // a die shape whose icon stands for a secret roll
    int dieCountMargin = 0;
    std::string dieCountFont;
    CTextState* modifierFont = nullptr; // "diemod"
    CTextState* resultFont = nullptr;   // "dieresult"
};

struct PollBoxSettings
{
    std::string frame;
    int margin = 0;
    int numberTailMargin = 0;
    std::string emptyIcon, checkedIcon;
};

DieBoxSettings& TheDieBoxSettings();
PollBoxSettings& ThePollBoxSettings();

int ReadDieBoxSettings(CDataNode& element);
int ReadPollBoxSettings(CDataNode& element);
// The user interface is built: "diemod" and "dieresult" from the ruleset's fonts.
void LookupDieBoxFonts();
void ResetDieBoxSettings();
// Also numbers polls from 0 again.
void ResetPollBoxSettings();

// The id the next poll made here gets.
int32_t& PollCounter();

// Lookups by name in the ruleset's registry (null when it does not hold the name).
CBitmapFrame* FindChatBoxFrame(const std::string& name);
CBitmap* FindChatBoxIcon(const std::string& name);
