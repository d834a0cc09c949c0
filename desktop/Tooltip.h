// The look of every tooltip (one ruleset definition: frame, margins, wrap width, font), the
// drawing of the tooltip of the hovered target, and the record of where it was last repainted.
#pragma once

#include "render/RenderTypes.h"

#include <optional>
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
    // A tooltip as it is drawn: its text fitted to the wrap width, and the framed box.
    struct Placement
    {
        std::string text;
        int count = 0; // characters of the text that fit
        RECT box{};
        bool operator==(const Placement&) const = default;
    };

    static constexpr size_t kMaxName = 255;

    // Reads a `tooltip` or `numbercontrolsettings` element; a missing child leaves its value.
    void ReadTooltipDefinition(CDataNode& element);
    // Forgets everything (the mouse targets are reset).
    void Reset();
    void Draw(CGraphics& graphics, IMouseTarget& target);
    // The tooltip the target shows now; nothing when it has none or the look lacks its frame
    // or font.
    std::optional<Placement> Place(IMouseTarget& target);
    // Repaints what changed of the tooltip since the last call: the box it leaves and the box
    // it takes now (the target's tooltip, or none without a target). A tooltip that stays as
    // it was repaints nothing.
    void Repaint(IMouseTarget* target);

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
    // The tooltip as it was last repainted.
    std::optional<Placement> m_painted;
};

// The program's one tooltip look.
CTooltip& Tooltip();
