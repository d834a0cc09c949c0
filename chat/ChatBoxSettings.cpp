// The die and poll box settings of the ruleset.
#include "chat/ChatBoxSettings.h"

#include "database/DataNode.h"
#include "render/BitmapFrame.h"
#include "render/TextState.h"
#include "ruleset/AssetManager.h"
#include "windows/ControlPicture.h"

#include <cstdlib>

namespace
{
// The settings live in these file-level objects and are handed out by reference, so every caller
// sees and changes the same copy; the read functions overwrite it field by field.
DieBoxSettings g_dice;
PollBoxSettings g_poll;
int32_t g_pollCounter = 0;

// A null text gives an empty name, and a longer one is cut to kMaxName bytes: a 300-byte name
// keeps its first 255. The poll settings use the die box limit too.
std::string Name(const char* text)
{
    std::string name = text ? text : "";
    if (name.size() > DieBoxSettings::kMaxName)
        name.resize(DieBoxSettings::kMaxName);
    return name;
}

// std::atoi reads only a leading number, so a null text or non-numeric text gives 0 and "12px"
// gives 12.
int Number(const char* text)
{
    return text ? std::atoi(text) : 0;
}

// The child's text, else its attribute of that name.
std::string ChildName(CDataNode& element, const char* child, const char* attribute)
{
    CDataNode* node = element.FindChild(child);
    return node ? Name(node->GetTextOrAttribute(attribute)) : std::string();
}

// The margin element's two numbers.
void ReadMargins(CDataNode& element, int& margin, int& tail)
{
    // Without a margin child both outputs keep whatever they held before.
    if (CDataNode* node = element.FindChild("margin"))
    {
        margin = Number(node->GetChildTextOrAttribute("value"));
        tail = Number(node->GetChildTextOrAttribute("numbertailmargin"));
    }
}

CTextState* FindFont(const char* name)
{
    return TheAssetManager().Fonts().FindObject<CTextState>(name);
}
} // namespace

DieBoxSettings& TheDieBoxSettings()
{
    return g_dice;
}

PollBoxSettings& ThePollBoxSettings()
{
    return g_poll;
}

// The frame and secret die names become empty when their children are missing, but the margins and
// tracker fields keep earlier values. Call ResetDieBoxSettings first to read from the defaults. It
// always returns 0.
int ReadDieBoxSettings(CDataNode& element)
{
    g_dice.frame = ChildName(element, "frame", "name");
    ReadMargins(element, g_dice.margin, g_dice.numberTailMargin);
    g_dice.secretDie = ChildName(element, "secreticon", "name");
    if (CDataNode* tracker = element.FindChild("tracker"))
    {
        g_dice.dieCountMargin = Number(tracker->GetChildTextOrAttribute("diecountmargin"));
        g_dice.dieCountFont = Name(tracker->GetChildTextOrAttribute("diecountfont"));
    }
    return 0;
}

// Same pattern as the die box: the frame is always rewritten, while the margins and icons change
// only when their elements are present. It always returns 0.
int ReadPollBoxSettings(CDataNode& element)
{
    g_poll.frame = ChildName(element, "frame", "name");
    ReadMargins(element, g_poll.margin, g_poll.numberTailMargin);
    if (CDataNode* icons = element.FindChild("icons"))
    {
        g_poll.emptyIcon = Name(icons->GetChildTextOrAttribute("empty"));
        g_poll.checkedIcon = Name(icons->GetChildTextOrAttribute("checked"));
    }
    return 0;
}

// This is kept apart from the read, and either pointer stays null when the ruleset's fonts lack
// that name.
void LookupDieBoxFonts()
{
    g_dice.modifierFont = FindFont("diemod");
    g_dice.resultFont = FindFont("dieresult");
}

void ResetDieBoxSettings()
{
    g_dice = DieBoxSettings{};
}

void ResetPollBoxSettings()
{
    g_poll = PollBoxSettings{};
    g_pollCounter = 0;
}

int32_t& PollCounter()
{
    return g_pollCounter;
}

CBitmapFrame* FindChatBoxFrame(const std::string& name)
{
    // An empty name gives null without asking the registry.
    return name.empty() ? nullptr : TheAssetManager().Frames().FindObject<CBitmapFrame>(name);
}

CBitmap* FindChatBoxIcon(const std::string& name)
{
    return name.empty() ? nullptr : FindRulesetIcon(name);
}
