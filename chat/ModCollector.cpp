// The modifier box's settings from the ruleset and its collected modifiers.
#include "chat/ModCollector.h"

#include "chat/DieShape.h"
#include "database/DataNode.h"
#include "desktop/DragDropToken.h"
#include "render/DXCore.h"
#include "script/ScriptNumber.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace
{
// A key is a child element's text or, failing that, an attribute of that name; nullptr when absent.
const char* Key(CDataNode* group, const char* name)
{
    // A missing group yields nullptr, so every Read* call leaves its field unchanged when a whole
    // section is absent.
    if (!group)
        return nullptr;
    // An empty child text falls through to the attribute, so <name/> with name="x" on the group
    // still reads "x".
    if (CDataNode* child = group->FindChild(name))
        if (const char* text = child->GetText(); text && *text)
            return text;
    return group->GetAttribute(name);
}

void ReadText(CDataNode* group, const char* name, std::string& into)
{
    if (const char* text = Key(group, name))
        into = text;
}

void ReadInt(CDataNode* group, const char* name, int& into)
{
    // atoi gives 0 for non-numeric text, so a present but malformed key sets the field to zero
    // rather than keeping it.
    if (const char* text = Key(group, name))
        into = std::atoi(text);
}

void ReadPoint(CDataNode* group, const char* name, int& x, int& y)
{
    unsigned ux = 0, uy = 0;
    // Both numbers of "x,y" must parse; otherwise x and y keep their previous values.
    if (const char* text = Key(group, name); text && std::sscanf(text, "%u,%u", &ux, &uy) == 2)
    {
        x = static_cast<int>(ux);
        y = static_cast<int>(uy);
    }
}
} // namespace

// Each section may be missing, and only the keys found overwrite fields. Call Reset first to get
// defaults for a new ruleset.
int CModCollector::ReadDefinition(CDataNode& element)
{
    CDataNode* base = element.FindChild("base");
    ReadText(base, "name", m_baseName);
    ReadText(base, "focus", m_focus);
    ReadPoint(base, "position", m_x, m_y);
    CDataNode* counters = element.FindChild("counters");
    ReadText(counters, "icon", m_counterIcon);
    ReadPoint(counters, "offset", m_counterOffsetX, m_counterOffsetY);
    ReadInt(counters, "spacing", m_spacing);
    ReadInt(counters, "limit", m_limit);
    CDataNode* modifier = element.FindChild("modifier");
    ReadText(modifier, "font", m_modifierFont);
    ReadInt(modifier, "offset", m_modifierOffset);
    CDataNode* label = element.FindChild("label");
    ReadText(label, "font", m_labelFont);
    ReadInt(label, "offset", m_labelOffset);
    return 0;
}

void CModCollector::AddDroppedNumber(CDragDropToken& data)
{
    // Numbers outside ±kValueLimit, or ones the script value cannot give as an int, produce no
    // value and are silently dropped.
    if (const std::optional<int> value =
            ScriptNumberToInt(data.GetNumberData(false), -CDieShape::kValueLimit, CDieShape::kValueLimit))
        AddModifier(*value, data.GetDescription().c_str());
}

bool CModCollector::AddModifier(int value, const char* label)
{
    // A refused modifier leaves the entries and total untouched and does not repaint.
    if (static_cast<int>(m_entries.size()) >= m_limit)
        return false;
    // The total travels as a throw's modifier: it stays within what a die may show.
    const long long total = static_cast<long long>(m_total) + value;
    if (total < -CDieShape::kValueLimit || total > CDieShape::kValueLimit)
        return false;
    m_total += value;
    m_entries.push_back({label ? label : "", value});
    Repaint();
    return true;
}

void CModCollector::Repaint()
{
    // The box is drawn on the desktop: what it shows has changed.
    CDXCore::Instance().Invalidate(nullptr);
}

void CModCollector::SetAdjustment(int adjustment)
{
    // Kept within what a die may show, as the total is.
    const long long limit = CDieShape::kValueLimit;
    // The bounds keep m_total + adjustment within ±kValueLimit. With a total of 3, the adjustment
    // may range from -kValueLimit-3 to kValueLimit-3.
    const long long wanted = std::clamp<long long>(adjustment, -limit - m_total, limit - m_total);
    m_adjustment = static_cast<int>(wanted);
    Repaint();
}

void CModCollector::Clear()
{
    m_total = 0;
    m_adjustment = 0;
    m_entries.clear();
    Repaint();
}

void CModCollector::Reset()
{
    m_baseName.clear();
    m_focus.clear();
    m_x = m_y = 0;
    m_counterIcon.clear();
    m_counterOffsetX = m_counterOffsetY = 0;
    m_spacing = 0;
    m_limit = kDefaultLimit;
    m_modifierFont.clear();
    m_modifierOffset = 0;
    m_labelFont.clear();
    m_labelOffset = 0;
    // Clear also repaints, so resetting the settings updates the desktop.
    Clear();
}

std::string CModCollector::Describe() const
{
    // A single entry gives its label alone, without its value. With several entries, a zero value
    // shows as "label 0" and a negative one as "label -1".
    if (m_entries.size() == 1)
        return m_entries.front().label;
    std::string text;
    for (const Entry& entry : m_entries)
    {
        if (!text.empty())
            text += ", ";
        text += entry.label + (entry.value > 0 ? " +" : " ") + std::to_string(entry.value);
    }
    return text;
}

CModCollector& ModCollector()
{
    static CModCollector box;
    return box;
}
