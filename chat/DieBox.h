// The die box of a chat entry: the dice of a roll with their results, a modifier and the
// total, as the chat shows it and as its dice string travels in the chat payload.
#pragma once

#include "chat/ChatBox.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CBitmap;
class CDieShape;

class CDieBox : public IChatBox
{
public:
    static constexpr size_t kMaxDieName = 255;
    // Display modes, local to each machine.
    enum DisplayMode
    {
        DisplayPlain = 0,
        DisplaySum = 1,
        DisplayNegate = 2,
        DisplayDouble = 3,
        DisplayHalve = 4,
    };

    CDieBox() : IChatBox(ChatBoxDice) {}

    // Nothing for a shape the ruleset does not hold; otherwise the die (and its result)
    // goes last, or first when asked. extra: a custom die shown with its model's shape.
    void AddDie(const std::string& shape, const std::string& extra, bool inFront);
    void AddDieWithResult(int result, const std::string& shape, const std::string& extra, bool inFront);
    void SetModifier(int value) { m_modifier = value; }
    void SetDisplayMode(int mode) { m_displayMode = mode; }
    void SetSecret(bool secret) { m_secret = secret; }

    // The results and the modifier added (held to the 32-bit range).
    int GetTotal() const;
    // The total as the display mode shows it.
    int GetDisplayValue() const;
    int Modifier() const { return m_modifier; }
    int DisplayMode() const { return m_displayMode; }
    bool IsSecret() const { return m_secret; }
    const std::vector<std::string>& Dice() const { return m_dice; }
    const std::vector<int>& Results() const { return m_results; }

    // "?" when secret, "shape=result" items separated by ",", ":" and the modifier.
    std::string Encode() const;
    // The box of a received dice string; null for an empty one. Names no shape holds keep
    // only their results.
    static std::unique_ptr<CDieBox> Decode(const std::string& dice);

    void Measure(SIZE& size, CGraphics& graphics, int width) override;
    void Draw(CGraphics& graphics, const RECT& place, const RECT& clip) override;

private:
    // What the number shows and how wide it is in the current font.
    struct Number
    {
        bool shown = false;
        std::string text1, text2;
        int width = 0;
    };
    Number MakeNumber(CGraphics& graphics, bool hideModifier) const;
    CBitmap* FirstIcon() const;
    // Dice and the secret icon (when the ruleset names one), in a row of icons.
    int IconCount() const;

    std::vector<std::string> m_dice;
    std::vector<int> m_results;
    std::vector<std::string> m_extras;
    int m_modifier = 0;
    int m_displayMode = DisplayPlain;
    bool m_secret = false;
};

// A number dropped or dragged into a die box's modifier: held to the 32-bit range, negated
// while Ctrl is held (the mouse message's key flags).
int ModifierOfNumber(double number, uint32_t keys);
// The modifier plus that much, held to the 32-bit range.
int AddToModifier(int modifier, int number);

// A die shape of the ruleset by name, or null.
CDieShape* FindRulesetDieShape(const std::string& name);
// The icon a die box draws a die with: the model's when the die has one.
CBitmap* DieBoxIcon(const std::string& shape);
// The secret roll's icon, or null.
CBitmap* SecretDieIcon();
// Whether this program is the host (a secret box shows its dice only there).
bool ChatBoxOnHost();
