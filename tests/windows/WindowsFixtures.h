// A minimal window for the control tests: a window class read from XML text, one base control
// per sheetdata entry, a script object of its own and a main-window client area of a chosen size.
#pragma once

#include "database/DataNode.h"
#include "ruleset/AssetMap.h"
#include "ruleset/Template.h"
#include "script/ScriptBase.h"
#include "windows/ControlWindow.h"
#include "windows/WindowClass.h"
#include "windows/WindowControl.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <tinyxml.h>

namespace qvtest
{
// A control whose preferred size a test sets.
class CTestControl : public CWindowControl
{
public:
    using CWindowControl::CWindowControl;
    SIZE GetPreferredSize(int availableWidth) const override
    {
        lastAvailableWidth = availableWidth;
        return preferred;
    }
    SIZE preferred{0, 0};
    mutable int lastAvailableWidth = -1;
};

class CTestWindow : public CControlWindow, public CScriptBase
{
public:
    explicit CTestWindow(const CWindowClass* windowClass)
        : CControlWindow(windowClass), CScriptBase("windowinstance")
    {
    }
    ~CTestWindow() override
    {
        // Controls go first: their release clears their fields in the window's script table.
        while (!Controls().empty())
            delete Controls().back();
        DeleteDestroyedControls();
    }
    void PushWindowScript() override { PushScriptObject(); }
    RECT ClientRect() const override { return client; }
    void OnMenuCommand(int command) override { lastCommand = command; }

    // One base control for each child of the class's sheetdata, in order.
    void BuildControls()
    {
        CDataNode* sheet = GetClass() ? GetClass()->Sheetdata() : nullptr;
        if (!sheet)
            return;
        for (CDataNode* child : sheet->Children())
        {
            if (!child->IsElement())
                continue;
            auto* control = new CTestControl(this);
            control->ReadName(child);
            control->ReadParameters(child);
            AddControl(control);
        }
    }
    // Builds the controls and lays them out in a window at that rectangle.
    void Open(const RECT& at, bool firstLayout = false)
    {
        rect = at;
        BuildControls();
        Layout(firstLayout, false);
    }
    CTestControl* Control(const std::string& name) { return static_cast<CTestControl*>(FindControl(name)); }

    RECT client{0, 0, 1024, 768};
    int lastCommand = 0;

protected:
    void RegisterMethods(lua_State*) override {}
};

// A window class from the text of one `windowclass` element, templates from `template` elements.
class CClassFromXml
{
public:
    explicit CClassFromXml(const std::string& xml, int fileVersion = 2002)
    {
        document.reset(ParseXmlText(("<root>" + xml + "</root>").c_str(), "test.xml", nullptr));
        EXPECT_TRUE(document) << xml;
        if (!document)
            return;
        for (CDataNode* child : document->Children())
        {
            std::string tag = child->GetName();
            if (tag == "template")
                CTemplate::Register(child->GetXmlNode()->ToElement(), fileVersion, templates);
            else if (tag == "windowclass")
                result = windowClass.Load(child, fileVersion, icons);
        }
        windowClass.ExpandTemplates(templates);
    }
    std::unique_ptr<CDataNode> document;
    CAssetMap templates, icons;
    CWindowClass windowClass;
    int result = -2;
};

inline std::string Rect(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}
} // namespace qvtest
