// Typing and drawing of the number of a number control.
#include "windows/NumberField.h"

#include "database/DataNode.h"
#include "desktop/KeyboardFocus.h"
#include "desktop/KeyboardFocusTarget.h"
#include "desktop/TextField.h"
#include "platform/Clock.h"
#include "platform/input/WindowMessages.h"
#include "render/Graphics.h"
#include "render/TextState.h"
#include "ruleset/AssetManager.h"
#include "windows/ControlPicture.h"
#include "windows/XmlValues.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

void INumberField::ReadNumberParameters(CDataNode* element)
{
    if (!element)
        return;
    if (CDataNode* hide = element->FindChild("hideonvalue"))
    {
        hideOnValue = true;
        if (const char* text = hide->GetTextOrAttribute("value"))
            std::sscanf(text, "%d", &hideValue);
    }
    displaySign = element->FindChild("displaysign") != nullptr;
    delayKeyUpdate = element->FindChild("delaykeyupdate") != nullptr;
    if (CDataNode* font = element->FindChild("font"))
        if (const char* name = font->GetTextOrAttribute("name"))
            SetFontName(name);
    if (const char* text = element->GetChildText("color"))
    {
        colour = ParseTintColour(text);
        colourSet = true;
    }
    ITextField::ReadSelectionColour(element, selectionColour);
}

void INumberField::SetFontName(const std::string& name)
{
    m_fontName = qv::xmlvalues::Cut(name.c_str(), kMaxFontName);
    m_font = nullptr;
}

CTextState* INumberField::Font()
{
    if (!m_font)
        m_font = TheAssetManager().Fonts().FindObject<CTextState>(m_fontName);
    return m_font;
}

// Each digit either starts a new number or extends editedValue, depending on the time since
// lastKeyTick.
void INumberField::TypeDigit(int digit)
{
    const uint64_t now = qv::NowMs();
    float number = float(digit);
    // A digit typed 2500 ms or more after the previous key starts over with just that digit.
    // Because OnCharacter zeroes lastKeyTick when replacing a selection, a digit typed over a
    // selection always lands here.
    if (now - lastKeyTick >= kNewNumberPauseMs)
        decimalDigits = 0;
    else
    {
        const float v = editedValue;
        // In whole-number mode the digit is shifted in away from zero, keeping the sign: 12 then 3
        // gives 123, and -12 then 3 gives -123.
        if (decimalDigits == 0)
            number = v < 0 ? v * 10 - float(digit) : v * 10 + float(digit);
        else
        {
            // After a decimal point, decimalDigits counts the place being typed: 12, '.', 5 adds
            // 5/10 to give 12.5 (decimalDigits becomes 2), then 7 adds 7/100 to give 12.57.
            const float step = float(digit) / std::pow(10.0f, float(decimalDigits));
            number = v < 0 ? v - step : v + step;
            ++decimalDigits;
        }
        // A minus typed on zero cannot show on the number itself, so it waits in negativePending:
        // 0, '-', 4 gives 4, then -4.
        if (v == 0 && negativePending)
            number = -number;
    }
    editedValue = number;
    // With delayKeyUpdate only editedValue changes here, and the control's value is left as it
    // was.
    if (!delayKeyUpdate)
        SetValue(number);
    lastKeyTick = now;
    // Any digit uses up a pending minus, whether or not it was applied.
    negativePending = false;
}

void INumberField::OnCharacter(uint32_t character)
{
    constexpr uint32_t kSelectAll = 1;
    if (character == kSelectAll)
    {
        selected = true;
        decimalDigits = 0;
        negativePending = false;
        return;
    }
    // The selection lasts for one key only; any character clears it.
    const bool replacing = selected;
    selected = false;
    if (replacing)
    {
        // The selected number is typed over, as after a pause.
        lastKeyTick = 0;
        decimalDigits = 0;
        // A minus typed over a selection zeroes the edited number first. The minus branch below
        // then makes it a pending sign for a new number instead of negating the old one.
        if (character == '-')
            editedValue = 0;
    }
    if (character >= '0' && character <= '9')
        TypeDigit(int(character - '0'));
    else if (character == '.' || character == ',')
    {
        // Both '.' and ',' enter fraction mode. A second point while already in fraction mode is
        // ignored.
        if (decimalDigits == 0)
            decimalDigits = 1;
    }
    else if (character == '-')
    {
        // Minus toggles the sign of the edited number; on zero it also arms negativePending, which
        // DisplayText shows as "-0".
        if (editedValue == 0)
            negativePending = true;
        editedValue = -editedValue;
        if (!delayKeyUpdate)
            SetValue(editedValue);
        // The key time is refreshed so that the next digit, if quick, extends the negated number
        // instead of starting a new one.
        lastKeyTick = qv::NowMs();
    }
    else
    {
        // Text typed into a number goes on into the chat entry box.
        decimalDigits = 0;
        // The focus is handed away before the character is forwarded, so the new holder receives
        // it.
        SetFocus(0);
        // Only when the focus did move on: a number that keeps it would hand the key to itself.
        if (IKeyboardFocusTarget* chat = KeyboardFocus().Holder(); chat && !HasFocus())
            chat->OnKeyMessage(qv::kWmChar, character, 0);
    }
}

std::string INumberField::DisplayText(float number) const
{
    // A hidden number yields an empty string, which DrawNumber treats as nothing to draw.
    if (hideOnValue && number == float(hideValue))
        return std::string();
    const bool pendingMinus = negativePending && number == 0;
    // With displaysign only positives get a plus, so 3 shows as "+3" and 0 as "0". A pending minus
    // prints "-0".
    const char* format = displaySign && number > 0 ? "+%g" : pendingMinus ? "-%g" : "%g";
    char text[64];
    // The pending minus is the only sign shown on a zero (the edited zero is already negated).
    std::snprintf(text, sizeof text, format, pendingMinus ? 0.0 : double(number));
    std::string out = text;
    // %g drops trailing zeros, so the typed point and zeros are added back only while the number
    // is whole. After 12 then '.', decimalDigits is 1 and the text is "12."; after a further 0 it
    // is 2 and the text is "12.0".
    if (decimalDigits > 0 && std::floor(number) == number)
        out += "." + std::string(size_t(decimalDigits - 1), '0');
    return out;
}

void INumberField::DrawNumber(CGraphics& graphics, const RECT* clip, int centreX, int centreY)
{
    const std::string text = DisplayText(ShownNumber());
    CTextState* font = Font();
    if (text.empty() || !font)
        return;
    graphics.SetFont(font);
    SIZE size{0, 0};
    graphics.MeasureText(text.c_str(), int(text.size()), &size);
    // The highlight needs both the selection and the focus. A selected number in a control that
    // lost the focus is drawn plain.
    if (selected && HasFocus())
    {
        // The box is the measured text size centred on the given point, cut to the clip rectangle
        // when one is given.
        RECT behind{centreX - size.cx / 2, centreY - size.cy / 2, centreX - size.cx / 2 + size.cx,
                    centreY - size.cy / 2 + size.cy};
        if (clip)
            behind = qv::gfx::Intersect(behind, *clip);
        if (!behind.IsEmpty())
            graphics.DrawRect(behind.left, behind.top, behind.right, behind.bottom, selectionColour, true);
    }
    // An explicit color from the definition wins; otherwise the text takes the font colour the
    // graphics currently hold.
    const uint32_t tint = colourSet ? colour : graphics.GetFontColor();
    graphics.DrawTextClippedColor(centreX - size.cx / 2, centreY - size.cy / 2, clip, text.c_str(),
                                  int(text.size()), tint);
}
