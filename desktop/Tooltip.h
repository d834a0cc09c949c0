// The look of every tooltip (one ruleset definition: frame, margins, wrap width, font) and
// the drawing of the tooltip of the hovered target.
#pragma once

#include "render/RenderTypes.h"

#include <string>

class CBitmapFrame;
class CDataNode;
class CGraphics;
class CTextState;
class IMouseTarget;
struct TooltipContent;

class CTooltip
{
public:
    static constexpr size_t kMaxName = 255;

    // Reads a `tooltip` or `numbercontrolsettings` element; a missing child leaves its value.
    void ReadTooltipDefinition(CDataNode& element);
    // Forgets everything (the mouse targets are reset).
    void Reset();
    void Draw(CGraphics& graphics, IMouseTarget& target);

    // The box of a tooltip whose text measures textSize, kept inside the client area.
    RECT Layout(const TooltipContent& content, SIZE textSize, POINT pointer, POINT targetPosition,
                int clientWidth, int clientHeight) const;

    const std::string& FrameName() const { return m_frameName; }
    const std::string& FontName() const { return m_fontName; }
    const RECT& Margins() const { return m_margins; }
    int WrapWidth() const { return m_wrapWidth; }

private:
    std::string m_frameName;
    const CBitmapFrame* m_frame = nullptr;
    std::string m_fontName;
    CTextState* m_font = nullptr;
    RECT m_margins; // left, top, right, bottom
    int m_wrapWidth = 0;
};

// The program's one tooltip look.
CTooltip& Tooltip();
