// Frames of controls: reading, lookup on first use and drawing.
#include "windows/ControlFrame.h"

#include "database/DataNode.h"
#include "render/BitmapFrame.h"
#include "ruleset/AssetManager.h"
#include "windows/ControlPlacement.h"
#include "windows/XmlValues.h"


namespace
{
// The tint that leaves a picture unchanged.
} // namespace

// A null element leaves the frame unchanged. Missing offset values read as 0, and each value is
// clamped. noBaseFrame is touched only for state frames.
void SControlFrame::Read(CDataNode* element, bool stateFrame)
{
    if (!element)
        return;
    long long read[4] = {0, 0, 0, 0};
    if (const char* text = element->GetChildTextOrAttribute("offset"))
        qv::xmlvalues::ReadLongList(text, read, 4);
    RECT offset{ClampCoordinate(read[0]), ClampCoordinate(read[1]), ClampCoordinate(read[2]),
                ClampCoordinate(read[3])};
    Set(qv::xmlvalues::Cut(element->GetChildTextOrAttribute("name"), kMaxName), offset);
    if (stateFrame)
        noBaseFrame = element->FindChild("nobaseframe") != nullptr;
}

void SControlFrame::Set(const std::string& frameName, const RECT& frameGrowth)
{
    name = frameName.substr(0, kMaxName);
    growth = frameGrowth;
    // Dropping the cached frame makes the next Draw look up the new name.
    m_frame = nullptr;
}

// The lookup repeats on each draw until it succeeds. The growth widens each side outward: a
// control of 10,10,50,30 with growth 2,3,4,5 draws the frame over 8,7,54,35.
void SControlFrame::Draw(CGraphics& graphics, const RECT& control, const RECT* clip)
{
    if (name.empty())
        return;
    if (!m_frame)
        m_frame = TheAssetManager().Frames().FindObject<CBitmapFrame>(name);
    if (!m_frame)
        return;
    RECT destination{control.left - growth.left, control.top - growth.top, control.right + growth.right,
                     control.bottom + growth.bottom};
    m_frame->Draw(graphics, destination, kUntinted, clip);
}
