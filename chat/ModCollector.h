// The modifier box: roll modifiers dropped on the dice tray, collected with their labels and
// summed, with the look the ruleset's "modcollector" element gives it.
#pragma once

#include <string>
#include <vector>

class CDataNode;
class CDragDropToken;

class CModCollector
{
public:
    static constexpr int kDefaultLimit = 6;

    struct Entry
    {
        std::string label;
        int value;
    };

    CModCollector() = default;

    // Reads the keys of a "modcollector" element; keys that are absent keep their values.
    int ReadDefinition(CDataNode& element);
    // Adds a modifier unless the box already holds its limit of entries; false when refused.
    bool AddModifier(int value, const char* label);
    // A dropped "number" drag (its type already selected) as a modifier: only a number a die
    // could show is taken (a script's drag data may hold any number).
    void AddDroppedNumber(CDragDropToken& data);
    // Empties the box.
    void Clear();
    // Every setting back to its default and the box emptied (the ruleset is unloaded).
    void Reset();

    int GetTotal() const { return m_total; }
    // The user's own change to the total (wheel or middle drag on the box); emptied with the box.
    int GetAdjustment() const { return m_adjustment; }
    void SetAdjustment(int adjustment);
    // What a throw or a drag from the box takes: the total with the user's adjustment.
    int GetAdjustedTotal() const { return m_total + m_adjustment; }
    // Whether the box holds anything a throw would take.
    bool IsEmpty() const { return m_entries.empty() && m_adjustment == 0; }
    const std::vector<Entry>& GetEntries() const { return m_entries; }
    // The entries as one text: the single entry's label, or "label +2, label -1" for several.
    std::string Describe() const;

    const std::string& GetBaseName() const { return m_baseName; }
    const std::string& GetFocus() const { return m_focus; }
    int GetX() const { return m_x; }
    int GetY() const { return m_y; }
    const std::string& GetCounterIcon() const { return m_counterIcon; }
    int GetCounterOffsetX() const { return m_counterOffsetX; }
    int GetCounterOffsetY() const { return m_counterOffsetY; }
    int GetSpacing() const { return m_spacing; }
    int GetLimit() const { return m_limit; }
    const std::string& GetModifierFont() const { return m_modifierFont; }
    int GetModifierOffset() const { return m_modifierOffset; }
    const std::string& GetLabelFont() const { return m_labelFont; }
    int GetLabelOffset() const { return m_labelOffset; }

private:
    static void Repaint();

    std::string m_baseName, m_focus;
    int m_x = 0, m_y = 0;
    std::string m_counterIcon;
    int m_counterOffsetX = 0, m_counterOffsetY = 0;
    int m_spacing = 0;
    int m_limit = kDefaultLimit;
    std::string m_modifierFont;
    int m_modifierOffset = 0;
    std::string m_labelFont;
    int m_labelOffset = 0;
    int m_total = 0;
    int m_adjustment = 0;
    std::vector<Entry> m_entries;
};

// The program's one modifier box.
CModCollector& ModCollector();
