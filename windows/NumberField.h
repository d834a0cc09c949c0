// The editing and drawing of a number that a control mixes in: typed digits, sign and decimal
// point with their pause rule, and the number drawn centred in its font.
#pragma once

#include "render/RenderTypes.h"

#include <cstdint>
#include <string>

class CDataNode;
class CGraphics;
class CTextState;

class INumberField
{
public:
    // A digit typed this long after the previous one starts a new number.
    static constexpr uint64_t kNewNumberPauseMs = 2500;
    static constexpr size_t kMaxFontName = 255;

    virtual ~INumberField() = default;
    virtual void SetValue(float value) = 0;
    virtual float GetValue() = 0;
    // Nonzero takes the keyboard focus for the control, zero gives it to the chat entry box.
    virtual void SetFocus(int take) = 0;
    virtual bool HasFocus() = 0;

    // hideonvalue, displaysign, delaykeyupdate, font, color, selectioncolor.
    void ReadNumberParameters(CDataNode* element);
    // A WM_CHAR typed while the control holds the focus. Ctrl+A selects the number: the next
    // digit or sign starts a new one.
    void OnCharacter(uint32_t character);
    // The text drawn for a number (empty when hidden).
    std::string DisplayText(float number) const;
    // Draws the number centred on the point, on the selection colour while it is selected.
    void DrawNumber(CGraphics& graphics, const RECT* clip, int centreX, int centreY);
    CTextState* Font();
    void SetFontName(const std::string& name);
    const std::string& FontName() const { return m_fontName; }
    // The number shown: the edited one while editing.
    float ShownNumber() { return editing ? editedValue : GetValue(); }

    uint64_t lastKeyTick = 0;
    bool editing = false;
    float editedValue = 0.0f;
    bool delayKeyUpdate = false;
    bool negativePending = false;
    int decimalDigits = 0;
    uint32_t colour = 0xFF000000;
    bool colourSet = false;
    bool hideOnValue = false;
    int hideValue = 0;
    bool displaySign = false;
    // Ctrl+A: shown selected until the next key or until the focus goes.
    bool selected = false;
    uint32_t selectionColour = 0x90FFFFFF; // 0xAABBGGRR, as a text field's

private:
    void TypeDigit(int digit);
    std::string m_fontName = "defaultnumbercontrol";
    CTextState* m_font = nullptr;
};
