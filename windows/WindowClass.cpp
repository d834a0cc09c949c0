// Window classes: reading the definition, expanding templates, compiling control scripts.
#include "windows/WindowClass.h"

#include "database/DataNode.h"
#include "database/ScriptElement.h"
#include "render/Bitmap.h"
#include "ruleset/AssetMap.h"
#include "ruleset/Template.h"
#include "script/ScriptLoader.h"
#include "script/ScriptState.h"
#include "windows/XmlValues.h"

#include <algorithm>
#include <cstring>
#include <tinyxml.h>

using namespace qv::xmlvalues;

namespace
{
// The deepest chain of nested script elements followed for each control.
constexpr int kMaxNestedScripts = 64;

// A position or size of the definition, held to the extent a window may have.
int ReadExtent(const char* text)
{
    // Out-of-range values are held to the limit, so a value below -kMaxExtent becomes -kMaxExtent.
    return std::clamp(ReadInt(text), -CWindowClass::kMaxExtent, CWindowClass::kMaxExtent);
}
} // namespace

CWindowClass::CWindowClass() = default;

CWindowClass::~CWindowClass()
{
    // The view goes before the element it looks at.
    m_expanded.reset();
    m_expandedElement.reset();
}

int CWindowClass::Load(CDataNode* definition, int version, const CAssetMap& icons)
{
    // Without a definition or a name, nothing is set and the class fails to load.
    const char* className = definition ? definition->GetAttribute("name") : nullptr;
    if (!className)
        return -1;
    name = Cut(className, kMaxName);
    fileVersion = version;

    if (CDataNode* frame = definition->FindChild("frame"))
        frameName = Cut(NonEmptyTextOrAttribute(frame, "name"), kMaxName);
    if (CDataNode* source = definition->FindChild("datasource"))
        dataSource = Cut(NonEmptyTextOrAttribute(source, "name"), kMaxName);
    if (CDataNode* share = definition->FindChild("sharable"))
    {
        sharable = true;
        shareName = Cut(share->GetChildText("shareas"), kMaxName);
    }
    playerControl = definition->FindChild("playercontrol") != nullptr;
    softClose = definition->FindChild("softclose") != nullptr;
    noDelete = definition->FindChild("nodelete") != nullptr;
    if (CDataNode* minimize = definition->FindChild("minimize"))
    {
        minimizable = true;
        // An icon name missing from the map leaves minimizeIcon unchanged.
        if (const char* icon = NonEmptyTextOrAttribute(minimize, "icon"))
            minimizeIcon = icons.FindObject<CBitmap>(icon);
    }
    // Placement is read before size limits because each lowers the minimum against the placement
    // size. With either order of elements, the minimum never exceeds the placement size.
    ReadTooltip(definition->FindChild("tooltip"));
    ReadPlacement(definition->FindChild("placement"));
    ReadSizeLimits(definition->FindChild("sizelimits"));
    if (CDataNode* script = definition->FindChild("script"))
        RegisterScriptFiles(script);
    if (CDataNode* sheet = definition->FindChild("sheetdata"))
    {
        RegisterScriptFiles(sheet);
        // The sheet data is kept for ExpandTemplates and PrecompileScripts.
        m_sheetdata = sheet;
    }
    // Only pointers into the definition are kept, so it must outlive the class.
    m_definition = definition;
    return 0;
}

void CWindowClass::ReadTooltip(CDataNode* tooltip)
{
    if (!tooltip)
        return;
    // A field name wins over fixed text; only one of the two is set.
    if (const char* field = tooltip->GetChildTextOrAttribute("field"))
        tooltipField = Cut(field, kMaxName);
    else if (const char* text = tooltip->GetChildTextOrAttribute("text"))
        tooltipText = Cut(text, kMaxTooltipText);
}

void CWindowClass::ReadPlacement(CDataNode* placement)
{
    if (!placement)
        return;
    if (CDataNode* size = placement->FindChild("size"))
    {
        // The size counts as given even when it has neither width nor height.
        hasPlacementSize = true;
        if (const char* width = size->GetChildTextOrAttribute("width"))
        {
            placementWidth = ReadExtent(width);
            // A placement of 150 under a minimum of 200 lowers the minimum to 150.
            if (placementWidth < minimumWidth)
                minimumWidth = placementWidth;
        }
        if (const char* height = size->GetChildTextOrAttribute("height"))
        {
            placementHeight = ReadExtent(height);
            if (placementHeight < minimumHeight)
                minimumHeight = placementHeight;
        }
    }
    if (CDataNode* position = placement->FindChild("position"))
    {
        hasPlacementPosition = true;
        if (const char* x = position->GetChildTextOrAttribute("x"))
            positionX = ReadExtent(x);
        if (const char* y = position->GetChildTextOrAttribute("y"))
            positionY = ReadExtent(y);
    }
}

void CWindowClass::ReadSizeLimits(CDataNode* limits)
{
    if (!limits)
        return;
    if (CDataNode* maximum = limits->FindChild("maximum"))
    {
        if (const char* width = maximum->GetChildTextOrAttribute("width"))
            maximumWidth = ReadExtent(width);
        if (const char* height = maximum->GetChildTextOrAttribute("height"))
            maximumHeight = ReadExtent(height);
    }
    if (CDataNode* minimum = limits->FindChild("minimum"))
    {
        if (const char* width = minimum->GetChildTextOrAttribute("width"))
        {
            minimumWidth = ReadExtent(width);
            if (hasPlacementSize && placementWidth < minimumWidth)
                minimumWidth = placementWidth;
        }
        if (const char* height = minimum->GetChildTextOrAttribute("height"))
        {
            minimumHeight = ReadExtent(height);
            // Heights differ from widths here: a placement height of 0 leaves a minimum of 100 as
            // 100, while a placement width of 0 would drop the minimum width to 0.
            if (hasPlacementSize && placementHeight != 0 && placementHeight < minimumHeight)
                minimumHeight = placementHeight;
        }
    }
    if (CDataNode* dynamicElement = limits->FindChild("dynamic"))
    {
        dynamic = true;
        if (const char* resize = dynamicElement->GetChildTextOrAttribute("resize"))
        {
            // Any other resize value leaves resizeMode unchanged.
            if (std::strcmp(resize, "vertical") == 0)
                resizeMode = kResizeVertical;
            else if (std::strcmp(resize, "horizontal") == 0)
                resizeMode = kResizeHorizontal;
        }
        // A <hostcontrol> child counts only with non-empty text. Without the child, the
        // attribute's presence decides.
        if (CDataNode* host = dynamicElement->FindChild("hostcontrol"))
            hostControl = host->GetText() && *host->GetText();
        else
            hostControl = dynamicElement->GetAttribute("hostcontrol") != nullptr;
    }
}

void CWindowClass::ExpandTemplates(const CAssetMap& templates)
{
    // Expansion happens only once; later calls return here.
    if (!m_sheetdata || !m_sheetdata->IsElement() || m_expanded)
        return;
    const TiXmlElement* written = m_sheetdata->GetXmlNode()->ToElement();
    auto element = std::make_unique<TiXmlElement>(written->Value());
    // Children keep their order. A child whose element name matches a template is replaced by that
    // template's built element; any other child is copied.
    for (const TiXmlElement* child = written->FirstChildElement(); child; child = child->NextSiblingElement())
    {
        const CTemplate* usedTemplate = templates.FindObject<CTemplate>(child->Value());
        if (!usedTemplate)
        {
            element->InsertEndChild(*child);
            continue;
        }
        // A template that cannot be built (a cycle, too large) was logged; the control is left out.
        std::unique_ptr<TiXmlElement> built(usedTemplate->InstantiateElement(child));
        if (built)
            element->InsertEndChild(*built);
    }
    // The new tree is owned here with a data-node view over it. m_sheetdata now points at the
    // view, so PrecompileScripts run afterwards sees the expanded controls, and the original stays
    // reachable as m_unexpanded.
    m_expandedElement = std::move(element);
    m_expanded = std::make_unique<CDataNode>(m_expandedElement.get());
    m_expanded->BuildChildren();
    m_unexpanded = m_sheetdata;
    m_sheetdata = m_expanded.get();
}

void CWindowClass::PrecompileScripts()
{
    lua_State* L = ScriptState();
    // Without a script state, or without element sheet data, nothing is compiled.
    if (!L || !m_sheetdata || !m_sheetdata->IsElement())
        return;
    for (CDataNode* control : m_sheetdata->Children())
    {
        if (!control->IsElement())
            continue;
        const char* controlName = control->GetAttribute("name");
        // For example, class "sheet" and control "total" give chunk "sheet:total"; a control
        // without a name uses "<unnamed>".
        std::string chunkName = name + ":" + (controlName ? controlName : "<unnamed>");
        CDataNode* script = control->FindChild("script");
        // Each level follows the first <script> child of the previous one, down to
        // kMaxNestedScripts levels.
        for (int depth = 0; script && depth < kMaxNestedScripts;
             ++depth, script = script->FindChild("script"))
        {
            const char* text = script->GetText();
            // A level with neither a file nor text is skipped, but the deeper levels are still
            // visited.
            if (!script->GetAttribute("file") && !(text && *text))
                continue;
            std::unique_ptr<CScriptSource> source = ScriptSourceFromElement(script);
            // Dropping the nested source makes each compile cover one level only; the loop itself
            // reaches the deeper ones.
            source->nested.reset();
            PrecompileScript(L, *source, chunkName.c_str());
        }
    }
}
