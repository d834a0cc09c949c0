// The control factory's table of tags and its makers.
#include "windows/ControlFactory.h"

#include "database/DataNode.h"
#include "platform/ConsoleLog.h"
#include "windows/ButtonControl.h"
#include "windows/CategorySelectionControl.h"
#include "windows/FormattedTextControl.h"
#include "windows/GenericControl.h"
#include "windows/NumberControl.h"
#include "windows/PortraitSelectionControl.h"
#include "windows/ScrollerControl.h"
#include "windows/StringControl.h"
#include "windows/WindowContainerControl.h"
#include "windows/WindowControl.h"
#include "windows/WindowInstance.h"
#include "windows/WindowListControl.h"
#include "windows/WindowOpenControl.h"

namespace
{
struct STag
{
    const char* tag;
    bool readsNode;
};

// Every tag the factory knows; whether the control is read with the window's node.
constexpr STag kTags[] = {
    {"numbercontrol", false},
    {"numberfield", true},
    {"stringcontrol", false},
    {"stringfield", true},
    {"formattedtextcontrol", false},
    {"formattedtextfield", true},
    {"imagecontrol", true},
    {"genericcontrol", false},
    {"buttoncontrol", false},
    {"diecontrol", false},
    {"diefield", true},
    {"tokencontrol", false},
    {"tokenfield", true},
    {"windowopencontrol", false},
    {"windowreferencecontrol", false},
    {"windowreferencefield", true},
    {"categoryselectioncontrol", true},
    {"scrollercontrol", true},
    {"portraitselectioncontrol", false},
    {"subwindow", true},
    {"windowlist", true},
    {"tokenbag", true},
    {"chatwindow", false},
    {"chatentry", false},
};

// Linear, case-sensitive match. The returned pointer points into the static table, so its tag
// string outlives every call.
const STag* FindTag(const std::string& tag)
{
    for (const STag& entry : kTags)
        if (tag == entry.tag)
            return &entry;
    return nullptr;
}
} // namespace

CControlFactory& CControlFactory::Instance()
{
    static CControlFactory factory;
    return factory;
}

// Tags of the table that get no maker here stay without one until SetMaker is called for them;
// Make then reports them.
CControlFactory::CControlFactory()
{
    SetMaker("buttoncontrol", MakerOf<CButtonControl>());
    SetMaker("genericcontrol", MakerOf<CGenericControl>());
    SetMaker("portraitselectioncontrol", MakerOf<CPortraitSelectionControl>());
    SetMaker("scrollercontrol", MakerOf<CScrollerControl>());
    SetMaker("subwindow", MakerOf<CWindowContainerControl>());
    SetMaker("numbercontrol", MakerOf<CNumberControl>());
    SetMaker("numberfield", MakerOf<CNumberControl>());
    SetMaker("stringcontrol", MakerOf<CStringControl>());
    SetMaker("stringfield", MakerOf<CStringControl>());
    SetMaker("formattedtextcontrol", MakerOf<CFormattedTextControl>());
    SetMaker("formattedtextfield", MakerOf<CFormattedTextControl>());
    SetMaker("windowopencontrol", MakerOf<CWindowOpenControl>());
    SetMaker("windowreferencecontrol", MakerOf<CWindowOpenControl>());
    SetMaker("windowreferencefield", MakerOf<CWindowOpenControl>());
    SetMaker("categoryselectioncontrol", MakerOf<CCategorySelectionControl>());
    // The list reads the ruleset file's version too.
    SetMaker("windowlist",
             [](CWindowInstance& window, CDataNode* definition, CDataBaseNode* node,
                int fileVersion) -> CWindowControl*
             {
                 // The unique_ptr frees the control when ReadDefinition refuses the definition;
                 // the control is released to the caller only on acceptance.
                 auto control = std::make_unique<CWindowListControl>(&window);
                 if (control->ReadDefinition(definition, node, fileVersion) != 0)
                     return nullptr;
                 return control.release();
             });
}

// Rejecting tags outside the table keeps every key of m_makers a table tag. A later call for the
// same tag replaces its maker.
bool CControlFactory::SetMaker(const std::string& tag, ControlMaker maker)
{
    if (!FindTag(tag))
        return false;
    m_makers[tag] = std::move(maker);
    return true;
}

bool CControlFactory::HasTag(const std::string& tag) const
{
    return FindTag(tag) != nullptr;
}

CWindowControl* CControlFactory::Make(CWindowInstance& window, CDataNode* definition, CDataBaseNode* node,
                                      int fileVersion)
{
    // A null definition, or a tag outside the table, gives null without any log message.
    const STag* entry = definition ? FindTag(definition->GetName()) : nullptr;
    if (!entry)
        return nullptr;
    auto maker = m_makers.find(entry->tag);
    // An empty std::function counts as no maker.
    if (maker == m_makers.end() || !maker->second)
    {
        // m_reported keeps the notice to one per tag for the factory's whole life.
        if (m_reported.insert(entry->tag).second)
            LogConsoleFormat(LogRuleset, LogNotice,
                             "Controls of the tag '%s' are not available; none is made", entry->tag);
        return nullptr;
    }
    // The window's node reaches the maker only for tags whose table row says they read it; the
    // others get null.
    return maker->second(window, definition, entry->readsNode ? node : nullptr, fileVersion);
}
