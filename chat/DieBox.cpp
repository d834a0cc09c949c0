// The die box: its dice string, its total and how it lays out and draws.
#include "chat/DieBox.h"

#include "chat/ChatBoxSettings.h"
#include "chat/DieShape.h"
#include "net/NetSender.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "render/BitmapFrame.h"
#include "render/Graphics.h"
#include "ruleset/AssetManager.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace
{
// The colour of the display-mode value (text2) that Draw writes after the modifier text.
constexpr uint32_t kTotalColour = 0xFFAFAFAF;

// Narrows a 64-bit result to int by saturating, so INT_MAX + 1 stays INT_MAX and INT_MIN - 1 stays
// INT_MIN.
int Clamp(long long value)
{
    return int(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// A decimal number as atoi reads it, held to the 32-bit range (the text is a peer's).
int ParseNumber(const char* text)
{
    // strtoll skips leading spaces, takes an optional sign and stops at the first non-digit, so
    // "12,3" gives 12 and "x" gives 0; "99999999999" comes out as 2147483647.
    return Clamp(std::strtoll(text, nullptr, 10));
}

int TextWidth(CGraphics& graphics, const std::string& text)
{
    // Empty text is not measured and takes no width.
    if (text.empty())
        return 0;
    SIZE size;
    graphics.MeasureText(text.c_str(), int(text.size()), &size);
    return size.cx;
}

// How many icons a row holds: at least one, whatever the icon and the room.
int PerRow(int room, int iconWidth, int count)
{
    // Without an icon width there is nothing to divide by, so all icons count as one row; Measure
    // then adds w1 * (n - 1) = 0.
    if (iconWidth <= 0)
        return std::max(1, count);
    // Room 100 with 32-wide icons gives 3; a room that is negative because the number is wider
    // than the box still gives 1.
    return std::max(1, room / iconWidth);
}

// Draws centred on the point.
void DrawCentred(CGraphics& graphics, CBitmap* icon, int x, int y, const RECT& clip)
{
    // A null icon draws nothing; integer halving puts an odd-sized icon half a pixel up and left.
    if (icon)
        graphics.DrawBitmap(icon, x - icon->GetWidth() / 2, y - icon->GetHeight() / 2, kUntinted, &clip);
}

void DrawTextCentred(CGraphics& graphics, const std::string& text, int x, int y, const RECT& clip)
{
    SIZE size;
    graphics.MeasureText(text.c_str(), int(text.size()), &size);
    // x is centred on the measured width and y on the line height, so (x, y) is the text's centre,
    // the same point its die icon is centred on.
    graphics.DrawTextClipped(x - size.cx / 2, y - graphics.GetLineHeight() / 2, &clip, text.c_str(),
                             int(text.size()));
}

// The box draws in its own fonts; the entry's font comes back after.
class CFontScope
{
public:
    CFontScope(CGraphics& graphics, CTextState* font) : m_graphics(graphics)
    {
        // The push happens even when no font is given, so the destructor's pop always has a
        // matching push.
        m_graphics.PushFont();
        if (font)
            m_graphics.SetFont(font);
    }
    ~CFontScope() { m_graphics.PopFont(); }

private:
    CGraphics& m_graphics;
};
} // namespace

int ModifierOfNumber(double number, uint32_t keys)
{
    // NaN and infinities give 0 rather than reaching the conversion below.
    if (!std::isfinite(number))
        return 0;
    // Truncates toward zero (3.7 gives 3, -3.7 gives -3) and clamps while still a double, so the
    // cast to long long stays in range.
    const double value = std::clamp(std::trunc(number), double(INT_MIN), double(INT_MAX));
    // The negation runs in long long: Ctrl with INT_MIN gives 2147483648, which Clamp holds to
    // INT_MAX.
    return Clamp((keys & qv::kMkControl) ? -(long long)value : (long long)value);
}

int AddToModifier(int modifier, int number)
{
    // The sum is widened first, so INT_MAX + 1 saturates instead of overflowing.
    return Clamp((long long)modifier + number);
}

CDieShape* FindRulesetDieShape(const std::string& name)
{
    return FindDieShape(TheAssetManager().DieShapes(), name);
}

CBitmap* DieBoxIcon(const std::string& shapeName)
{
    CDieShape* shape = FindRulesetDieShape(shapeName);
    if (!shape)
        return nullptr;
    // A custom shape takes its base model's icon when that model is found; otherwise it falls back
    // to its own.
    if (shape->IsCustom() && !shape->GetBaseModelName().empty())
        if (CDieShape* model = FindRulesetDieShape(shape->GetBaseModelName()))
            return model->GetIcon();
    return shape->GetIcon();
}

CBitmap* SecretDieIcon()
{
    CDieShape* shape = FindRulesetDieShape(TheDieBoxSettings().secretDie);
    return shape ? shape->GetIcon() : nullptr;
}

bool ChatBoxOnHost()
{
    return NetIsHost();
}

void CDieBox::AddDie(const std::string& shape, const std::string& extra, bool inFront)
{
    // An unknown shape adds nothing. m_dice and m_extras are inserted at the same end, so index i
    // in each names the same die.
    if (!FindRulesetDieShape(shape))
        return;
    m_dice.insert(inFront ? m_dice.begin() : m_dice.end(), shape);
    m_extras.insert(inFront ? m_extras.begin() : m_extras.end(), extra);
}

void CDieBox::AddDieWithResult(int result, const std::string& shape, const std::string& extra, bool inFront)
{
    // Checked here as well as in AddDie so that a rejected die leaves no result behind to pair
    // with the wrong die.
    if (!FindRulesetDieShape(shape))
        return;
    AddDie(shape, extra, inFront);
    m_results.insert(inFront ? m_results.begin() : m_results.end(), result);
}

int CDieBox::GetTotal() const
{
    // Summed in long long so that many large results cannot overflow before the single clamp.
    long long total = m_modifier;
    for (int result : m_results)
        total += result;
    return Clamp(total);
}

int CDieBox::GetDisplayValue() const
{
    const long long total = GetTotal();
    switch (m_displayMode)
    {
    case DisplayNegate:
        // total is already an int; the clamp matters only for INT_MIN, whose negation becomes
        // INT_MAX.
        return Clamp(-total);
    case DisplayDouble:
        return Clamp(2 * total);
    case DisplayHalve:
        // Division truncates toward zero: a total of -7 shows -3.
        return Clamp(total / 2);
    default:
        // DisplayPlain, DisplaySum and any other mode show the total unchanged.
        return int(total);
    }
}

std::string CDieBox::Encode() const
{
    std::string out = m_secret ? "?" : "";
    // Dice are paired with results up to the shorter list. Dice d6 and d8 with results 4 and 7 and
    // a modifier of 2 give "d6=4,d8=7:2"; with the secret flag, "?d6=4,d8=7:2".
    const size_t items = std::min(m_dice.size(), m_results.size());
    for (size_t i = 0; i < items; ++i)
    {
        out += m_dice[i] + "=" + std::to_string(m_results[i]);
        out += i + 1 == m_dice.size() ? ":" : ",";
    }
    // With no items the string is ":" and the modifier, such as ":5", which Decode reads back as a
    // box with no dice.
    if (items == 0)
        out += ":";
    return out + std::to_string(m_modifier);
}

std::unique_ptr<CDieBox> CDieBox::Decode(const std::string& dice)
{
    if (dice.empty())
        return nullptr;
    auto box = std::make_unique<CDieBox>();
    size_t start = 0;
    if (dice[0] == '?')
    {
        box->m_secret = true;
        start = 1;
    }
    // The last separator splits the items from the modifier. The check ignores a string that is
    // only "?" and a number.
    const size_t last = dice.find_last_of(",:");
    if (last != std::string::npos && last >= start)
    {
        while (start < last)
        {
            // While start is before last, a separator is always found at or before last, so end is
            // never npos here.
            const size_t end = dice.find_first_of(",:", start);
            const std::string item = dice.substr(start, end - start);
            const size_t equals = item.find('=');
            // With no '=' the whole item, cut to kMaxDieName characters, is the name, and its
            // result is 0.
            std::string name = item.substr(0, std::min(equals, kMaxDieName));
            // A die no shape of this ruleset holds is left out with its result: it neither counts
            // in the total nor shifts the results of the dice after it.
            if (FindRulesetDieShape(name))
            {
                box->m_dice.push_back(name);
                box->m_extras.emplace_back();
                box->m_results.push_back(equals == std::string::npos ? 0
                                                                     : ParseNumber(item.c_str() + equals + 1));
            }
            start = end + 1;
        }
        // Tracing "?d6=4,d8=7:2": the loop reads "d6=4" and "d8=7", and start then points at "2",
        // the modifier.
        start = last + 1;
    }
    box->m_modifier = ParseNumber(dice.c_str() + start);
    return box;
}

CBitmap* CDieBox::FirstIcon() const
{
    // The first die's own shape icon sets the cell size that both Measure and Draw use for every
    // die.
    CDieShape* shape = m_dice.empty() ? nullptr : FindRulesetDieShape(m_dice[0]);
    return shape ? shape->GetIcon() : nullptr;
}

int CDieBox::IconCount() const
{
    return int(m_dice.size()) + (m_secret && SecretDieIcon() ? 1 : 0);
}

CDieBox::Number CDieBox::MakeNumber(CGraphics& graphics, bool hideModifier) const
{
    Number number;
    const bool noDice = m_dice.empty();
    // hideModifier only stops a nonzero modifier from showing the number on its own. A box with no
    // dice always shows it, even as "0".
    number.shown = (!hideModifier && m_modifier != 0) || m_displayMode != DisplayPlain || noDice;
    if (!number.shown)
        return number;
    // After dice a positive modifier reads "+3". With modifier 3, mode DisplayDouble and results 4
    // and 5, text1 is "+3" and text2 is " 24".
    if (m_modifier > 0 && !noDice)
        number.text1 = "+" + std::to_string(m_modifier);
    else if (m_modifier < 0 || noDice)
        number.text1 = std::to_string(m_modifier);
    if (m_displayMode != DisplayPlain)
        number.text2 = " " + std::to_string(GetDisplayValue());
    number.width = TextWidth(graphics, number.text1) + TextWidth(graphics, number.text2) +
                   (noDice ? 0 : TheDieBoxSettings().numberTailMargin);
    return number;
}

void CDieBox::Measure(SIZE& size, CGraphics& graphics, int width)
{
    const DieBoxSettings& settings = TheDieBoxSettings();
    CFontScope font(graphics, settings.modifierFont);
    const int m = settings.margin;
    const Number number = MakeNumber(graphics, false);
    size = SIZE{number.width + 2 * m, 2 * m};
    if (!m_dice.empty())
    {
        CBitmap* first = FirstIcon();
        const int w1 = first ? first->GetWidth() : 0, h1 = first ? first->GetHeight() : 0;
        const int n = IconCount();
        // Width 200, number 40 and icons 32 wide give 5 per row. Seven icons then add 32 * 4 to
        // the width and one extra row of h1 to the height.
        const int perRow = PerRow(width - number.width, w1, n);
        if (n <= perRow)
            size.cx += w1 * (n - 1);
        else
        {
            size.cx += w1 * (perRow - 1);
            size.cy += h1 * ((n + perRow - 1) / perRow - 1);
        }
    }
    else if (m_secret)
        if (CBitmap* secret = SecretDieIcon())
            size.cx += secret->GetWidth();
}

void CDieBox::Draw(CGraphics& graphics, const RECT& place, const RECT& clip)
{
    const DieBoxSettings& settings = TheDieBoxSettings();
    CFontScope font(graphics, settings.modifierFont);
    const int m = settings.margin;
    m_layout = Intersect(place, clip);
    // Only the host sees a secret box's dice and modifier; elsewhere the secret icon stands alone.
    const bool hidden = m_secret && !ChatBoxOnHost();
    const Number number = MakeNumber(graphics, hidden);
    const int numberWidth = number.shown ? number.width : 0;

    CBitmap* first = FirstIcon();
    const int w1 = first ? first->GetWidth() : 0;
    const int n = IconCount();
    const int perRow = PerRow(place.Width() - numberWidth, w1, n);
    int span = 0;
    // A hidden box with dice keeps its secret icon in the first cell with no span; a box with no
    // dice spans the secret icon's width.
    if (hidden || m_dice.empty())
    {
        if (m_secret)
            if (CBitmap* secret = SecretDieIcon())
                span = hidden && !m_dice.empty() ? 0 : secret->GetWidth();
    }
    else
        span = w1 * (std::min(n, perRow) - 1);

    RECT frameRect{place.left, place.top, place.left + 2 * m + span + numberWidth, place.bottom};
    if (CBitmapFrame* frame = FindChatBoxFrame(settings.frame))
        frame->Draw(graphics, frameRect, kUntinted, &clip);
    m_layout = frameRect;

    // Icons are centred on (x, y), so the margin puts the first icon's centre at the box's corner
    // offset.
    int x = place.left + m, y = place.top + m, inRow = 0, lastWidth = 0;
    auto advance = [&](CBitmap* icon)
    {
        lastWidth = icon ? icon->GetWidth() : w1;
        // When a row fills, x returns to the left margin and y moves down by the height of the
        // icon just placed.
        if (++inRow >= perRow)
        {
            inRow = 0;
            x = place.left + m;
            y += icon ? icon->GetHeight() : 0;
        }
        else
            x += lastWidth;
    };
    if (CBitmap* secret = m_secret ? SecretDieIcon() : nullptr)
    {
        DrawCentred(graphics, secret, x, y, clip);
        if (!hidden)
            advance(secret);
        else
            lastWidth = secret->GetWidth();
    }
    if (!hidden)
    {
        CFontScope resultFont(graphics, settings.resultFont);
        // Received boxes may hold more results than dice, or fewer: pair what both have.
        for (size_t i = 0; i < m_dice.size(); ++i)
        {
            CBitmap* icon = DieBoxIcon(m_dice[i]);
            DrawCentred(graphics, icon, x, y, clip);
            if (i < m_results.size())
                DrawTextCentred(graphics, std::to_string(m_results[i]), x, y, clip);
            advance(icon);
        }
    }
    if (number.shown)
    {
        // Icons are centred, so half the last icon's width reaches its right edge; the number
        // starts there, centred vertically in place.
        const int textX = place.left + m + span + lastWidth / 2;
        const int textY = place.top + (place.Height() - graphics.GetLineHeight()) / 2;
        graphics.DrawTextClipped(textX, textY, &clip, number.text1.c_str(), int(number.text1.size()));
        const int after = textX + TextWidth(graphics, number.text1);
        graphics.DrawTextClippedColor(after, textY, &clip, number.text2.c_str(), int(number.text2.size()),
                                      kTotalColour);
    }
}
