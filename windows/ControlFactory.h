// The control factory: the table of sheetdata tags, each with the maker of its control and
// whether the control reads the window's node. Controls built elsewhere register their makers
// here; a tag of the table without a maker makes nothing and says so once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

class CDataBaseNode;
class CDataNode;
class CWindowControl;
class CWindowInstance;

// Builds the control of one element and lets it read the element (the reader joins it to the
// window); null, with nothing left behind, when the reader refuses the definition.
using ControlMaker = std::function<CWindowControl*(CWindowInstance& window, CDataNode* definition,
                                                   CDataBaseNode* node, int fileVersion)>;

class CControlFactory
{
public:
    static CControlFactory& Instance();

    // False for a tag the table does not have.
    bool SetMaker(const std::string& tag, ControlMaker maker);
    bool HasTag(const std::string& tag) const;
    // The control for the element, or null (an unknown tag gives null without a word).
    CWindowControl* Make(CWindowInstance& window, CDataNode* definition, CDataBaseNode* node,
                         int fileVersion);

    // The usual maker: the control class constructed for the window reads the element with
    // ReadDefinition (definition, node), which answers 0 when it accepts it.
    template <class T> static ControlMaker MakerOf()
    {
        return [](CWindowInstance& window, CDataNode* definition, CDataBaseNode* node, int) -> CWindowControl*
        {
            auto control = std::make_unique<T>(&window);
            if (control->ReadDefinition(definition, node) != 0)
                return nullptr;
            return control.release();
        };
    }

private:
    CControlFactory();
    std::map<std::string, ControlMaker> m_makers;
    std::set<std::string> m_reported;
};
