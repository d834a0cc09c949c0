// A die the ruleset defines: one of the built-in dice with its tray icon and position, or a
// custom die that rolls as another shape and may turn its landed value into another number.
#pragma once

#include "ruleset/Asset.h"
#include "script/ScriptBase.h"

#include <string>

class CAssetMap;
class CBitmap;
class CDataNode;

class CDieShape : public CAsset, public CScriptBase
{
public:
    // A die's value or a modifier from a script beyond this (either sign) is refused, so that
    // the totals of a throw stay far inside an int.
    static constexpr int kValueLimit = 1000000;
    static constexpr size_t kMaxName = 255;

    CDieShape();

    // Reads a "die" (custom false) or "customdie" element. Returns 0, or -1 when the element has
    // no name (the shape is then not to be registered). A custom die's script is loaded into its
    // script object here, so the shape must already sit at its final address. Models are looked up
    // in the map the shape is registered in, which owns it.
    int ReadDefinition(CDataNode& element, bool custom, const CAssetMap& shapes);

    const std::string& GetName() const { return m_name; }
    bool IsCustom() const { return m_custom; }
    // The name of the shape a custom die rolls as; empty for a plain die and for a custom die
    // whose model was not a registered shape when it was read.
    const std::string& GetBaseModelName() const { return m_baseModel; }
    // The DieType the shape rolls as: its own for a plain die, its model's for a custom die
    // (a d20 when the model is gone).
    int GetRollType() const;
    const std::string& GetIconName() const { return m_iconName; }
    const std::string& GetMenuIconName() const { return m_menuIcon; }

    // Resolves the configured position against a client area of that size (negative values
    // count from the right or bottom edge); nothing for a custom die or while following.
    void UpdateScreenPosition(int clientWidth, int clientHeight);
    // While following, the screen position is the given projected tray die's (cut to integers);
    // following stops with follow false and the configured position applies again.
    void FollowTrayDie(bool follow, float projectedX, float projectedY, int clientWidth, int clientHeight);
    bool IsFollowing() const { return m_following; }
    int GetScreenX() const { return m_screenX; }
    int GetScreenY() const { return m_screenY; }

    // The icon by name from the registry's icons, else the base model's, else nullptr.
    CBitmap* GetIcon() const;

    // A custom die's onValue(value) handler result cut toward zero, or the value unchanged (a plain
    // die, no handler, no number or one beyond kValueLimit returned, or an error, which is logged).
    int ApplyValueHandler(int value);

protected:
    void RegisterMethods(lua_State*) override {}

private:
    void LoadScript(CDataNode& script);

    const CAssetMap* m_shapes = nullptr;
    bool m_custom = false;
    std::string m_baseModel;
    std::string m_name;
    std::string m_iconName;
    int m_configuredX = 0, m_configuredY = 0;
    int m_screenX = 0, m_screenY = 0;
    bool m_following = false;
    std::string m_menuIcon;
    int m_type = 0;
};

// The shape registered under a name, or nullptr.
CDieShape* FindDieShape(const CAssetMap& shapes, const std::string& name);
