// The chat window's script side: its methods (clear, addMessage, deliverMessage, throwDice), the
// messagedata tables that describe chat messages, and the functions onReceiveMessage and
// onDiceLanded of its script table.
#include "chat/ChatWindow.h"

#include "chat/ChatDiceResults.h"
#include "chat/ChatEntry.h"
#include "chat/DieBox.h"
#include "chat/DieShape.h"
#include "chat/Scene.h"
#include "chat/SceneMouse.h"
#include "desktop/DragDropToken.h"
#include "net/IdentityManager.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "ruleset/AssetManager.h"
#include "script/ScriptNumber.h"

#include <lua.hpp>
#include <optional>
#include <set>

namespace
{
// Labels longer than this are cut to this many bytes.
constexpr size_t kMaxLabel = 4095;

// A string field of the table at index (a number as its text); none for any other type.
std::optional<std::string> TextField(lua_State* L, int index, const char* name)
{
    // A number field is returned as its text; fields of any other type, including nil, give none.
    lua_getfield(L, index, name);
    std::optional<std::string> text;
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)
    {
        size_t length = 0;
        const char* value = lua_tolstring(L, -1, &length);
        text.emplace(value, length);
    }
    lua_pop(L, 1);
    return text;
}

// The dice of a messagedata: {type = die name, result = number} per known die.
std::vector<DiceResult> ReadDice(lua_State* L, int dice)
{
    std::vector<DiceResult> results;
    const CAssetMap& shapes = TheAssetManager().DieShapes();
    // Only the array part 1..n is read; items that are not tables are skipped, and dice whose name
    // is not a known shape are dropped.
    for (int i = 1; i <= int(lua_objlen(L, dice)); ++i)
    {
        lua_rawgeti(L, dice, i);
        if (lua_istable(L, -1))
        {
            // An absolute index, since the getfield pushes below move the top of the stack.
            const int die = lua_gettop(L);
            const std::optional<std::string> type = TextField(L, die, "type");
            lua_getfield(L, die, "result");
            int result = -1;
            // The result is -1 when it is not a number or when ScriptNumberToInt gives no value
            // for it within plus or minus kValueLimit.
            if (lua_type(L, -1) == LUA_TNUMBER)
                result =
                    ScriptNumberToInt(lua_tonumber(L, -1), -CDieShape::kValueLimit, CDieShape::kValueLimit)
                        .value_or(-1);
            lua_pop(L, 1);
            if (type && FindDieShape(shapes, *type))
                results.push_back({*type, result});
        }
        lua_pop(L, 1);
    }
    return results;
}

// Always pushes one table and returns true; text and sender are always set, font and icon only
// when they are not empty, and dice are never included.
bool PushMessageData(lua_State* L, const CChatEntry& entry)
{
    lua_newtable(L);
    lua_pushstring(L, entry.Text().c_str());
    lua_setfield(L, -2, "text");
    lua_pushstring(L, entry.Label().c_str());
    lua_setfield(L, -2, "sender");
    if (!entry.FontName().empty())
    {
        lua_pushstring(L, entry.FontName().c_str());
        lua_setfield(L, -2, "font");
    }
    if (!entry.IconName().empty())
    {
        lua_pushstring(L, entry.IconName().c_str());
        lua_setfield(L, -2, "icon");
    }
    return true;
}

} // namespace

void CChatWindow::RegisterMethods(lua_State* L)
{
    CWindowControl::RegisterMethods(L);
    static const CScriptMethod methods[] = {
        ScriptMethod<&CChatWindow::ScriptClear>("clear"),
        ScriptMethod<&CChatWindow::ScriptAddMessage>("addMessage"),
        ScriptMethod<&CChatWindow::ScriptDeliverMessage>("deliverMessage"),
        ScriptMethod<&CChatWindow::ScriptThrowDice>("throwDice"),
    };
    RegisterMethodList(L, methods);
}

std::unique_ptr<CChatEntry> CChatWindow::ReadMessageData(lua_State* L, int index)
{
    // A relative index is made absolute so the pushes below cannot shift it; for example -1 with 3
    // values on the stack becomes 3.
    if (index < 0)
        index = lua_gettop(L) + index + 1;
    const std::optional<std::string> font = TextField(L, index, "font");
    // The font is the only required field; null lets each caller raise its own error.
    if (!font)
        return nullptr;
    std::string text = TextField(L, index, "text").value_or(std::string());
    const std::optional<std::string> sender = TextField(L, index, "sender");
    const std::string mood = TextField(L, index, "mood").value_or(std::string());
    std::string label;
    if (sender)
        label = mood.empty() ? *sender : *sender + " (" + mood + ")";
    if (label.size() > kMaxLabel)
        label.resize(kMaxLabel);

    std::unique_ptr<CDieBox> box;
    lua_getfield(L, index, "dice");
    if (lua_istable(L, -1))
    {
        const std::vector<DiceResult> dice = ReadDice(L, lua_gettop(L));
        lua_getfield(L, index, "diemodifier");
        int modifier = 0;
        if (lua_type(L, -1) == LUA_TNUMBER)
            modifier = ScriptNumberToInt(lua_tonumber(L, -1), -CDieShape::kValueLimit, CDieShape::kValueLimit)
                           .value_or(0);
        lua_pop(L, 1);
        // Secret on the host unless the script says otherwise; a player's box is never secret.
        lua_getfield(L, index, "dicesecret");
        // On the host, a missing dicesecret or a true value makes the box secret and false makes
        // it open; on a player it is always false.
        const bool secret = NetIsHost() && (lua_isnil(L, -1) || lua_toboolean(L, -1));
        lua_pop(L, 1);
        box = DiceResultBox(dice, modifier, secret);
    }
    // Pops the dice field whether or not it was a table.
    lua_pop(L, 1);

    auto entry = std::make_unique<CChatEntry>(text, label, *font);
    if (box)
        entry->SetBox(std::move(box));
    // An empty icon string is ignored.
    if (const std::optional<std::string> icon = TextField(L, index, "icon"); icon && !icon->empty())
        entry->SetIcon(*icon);
    return entry;
}

bool CChatWindow::FireReceiveMessage(const CChatEntry& entry)
{
    // Only an answer of 1 from the script function counts as taking the entry.
    return CallScriptFunction("onReceiveMessage",
                              [&entry](lua_State* L) { return PushMessageData(L, entry) ? 1 : 0; }) == 1;
}

int CChatWindow::OnDiceLanded(CDragDropToken& data)
{
    const int answer = CallScriptFunction("onDiceLanded",
                                          [&data](lua_State*)
                                          {
                                              data.PushScriptObject();
                                              return 1;
                                          });
    // When the handler answers 1 it has taken the throw, and no results lines are posted.
    if (answer == 1)
        return 1;
    // Data of any other type gives 0 and posts nothing.
    if (!data.SelectType("dice"))
        return 0;
    // Each slot of the current layer becomes one results line; names and values are matched by
    // position, a missing value is -1, and unknown shapes are dropped.
    CDragDropToken& layer = *data.Current();
    const int slots = layer.GetSlotCount();
    for (int slot = 0; slot < slots; ++slot)
    {
        layer.SetSlot(slot);
        const int modifier =
            ScriptNumberToInt(data.GetNumberData(true), -CDieShape::kValueLimit, CDieShape::kValueLimit)
                .value_or(0);
        const std::vector<std::string>& names = data.GetDieList();
        const std::vector<int>& values = data.GetDiceResults();
        std::vector<DiceResult> results;
        for (size_t i = 0; i < names.size(); ++i)
            if (FindDieShape(TheAssetManager().DieShapes(), names[i]))
                results.push_back({names[i], i < values.size() ? values[i] : -1});
        // The host's own rolls are its secret unless the throw reveals them.
        PostDiceResultBox(DiceResultBox(results, modifier, NetIsHost() && !data.RevealsDice()),
                          data.GetDescription());
    }
    return slots;
}

int CChatWindow::ScriptClear(lua_State*)
{
    // On a player the script's clear does nothing.
    if (NetIsHost())
        Clear();
    return 0;
}

int CChatWindow::ScriptAddMessage(lua_State* L)
{
    const int last = lua_gettop(L);
    // The messagedata is read from the last argument, whatever comes before it.
    if (last < 1 || !lua_istable(L, last))
        return luaL_error(L, "Invalid parameter to addMessage");
    std::unique_ptr<CChatEntry> entry = ReadMessageData(L, last);
    if (!entry)
        return luaL_error(L, "Invalid messagedata - addMessage failed");
    AddEntry(std::move(entry), false);
    return 0;
}

int CChatWindow::ScriptDeliverMessage(lua_State* L)
{
    if (!lua_istable(L, 1))
        return luaL_error(L, "Invalid parameter to deliverMessage");
    std::set<std::string> names;
    bool named = false;
    // Recipients are one name, a table of names (any non-string value raises a type error), or nil
    // or nothing, which passes a null set; duplicate names collapse in the set.
    if (lua_type(L, 2) == LUA_TSTRING)
    {
        names.insert(lua_tostring(L, 2));
        named = true;
    }
    else if (lua_istable(L, 2))
    {
        lua_pushnil(L);
        // lua_next leaves the key on the stack for the next step, so only the value is popped.
        while (lua_next(L, 2) != 0)
        {
            if (lua_type(L, -1) != LUA_TSTRING)
                return luaL_typerror(L, 2, "table of strings");
            names.insert(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        named = true;
    }
    else if (!lua_isnoneornil(L, 2))
        return luaL_error(L, "Invalid parameter to deliverMessage");
    std::unique_ptr<CChatEntry> entry = ReadMessageData(L, 1);
    if (!entry)
        return luaL_error(L, "Invalid messagedata - deliverMessage failed");
    CChatEntry::Deliver(std::move(entry), this, named ? &names : nullptr);
    return 0;
}

int CChatWindow::ScriptThrowDice(lua_State* L)
{
    // Needs the type as a string, the dice as a table, the modifier as a number, and the
    // description as a string or nil.
    if (lua_gettop(L) < 4 || lua_type(L, 1) != LUA_TSTRING || !lua_istable(L, 2) ||
        lua_type(L, 3) != LUA_TNUMBER || (lua_type(L, 4) != LUA_TSTRING && !lua_isnil(L, 4)))
        return luaL_error(L, "Invalid arguments to throwDice");
    CScene* scene = TheScene();
    // Without a scene the call returns quietly.
    if (!scene)
        return 0;
    auto data = std::make_unique<CDragDropToken>();
    data->SetType(lua_tostring(L, 1));
    const int modifier =
        ScriptNumberToInt(lua_tonumber(L, 3), -CDieShape::kValueLimit, CDieShape::kValueLimit).value_or(0);
    data->SetNumberData(static_cast<float>(modifier));
    if (lua_type(L, 4) == LUA_TSTRING)
        data->SetDescription(lua_tostring(L, 4));
    const CAssetMap& shapes = TheAssetManager().DieShapes();
    bool any = false;
    lua_pushnil(L);
    // Each value that is a string naming a known shape and that the scene accepts is added; all
    // other values are skipped without error.
    while (lua_next(L, 2) != 0)
    {
        if (lua_type(L, -1) == LUA_TSTRING && FindDieShape(shapes, lua_tostring(L, -1)) &&
            scene->AddDie(0, 0, lua_tostring(L, -1)))
        {
            data->AddDie(lua_tostring(L, -1));
            any = true;
        }
        lua_pop(L, 1);
    }
    // A fifth argument is copied to the top of the stack for SetCustomData.
    if (lua_gettop(L) >= 5)
    {
        lua_pushvalue(L, 5);
        data->SetCustomData(L);
    }
    // When no die was placed the token is discarded and nothing is thrown.
    if (!any)
        return 0;
    ThrowHandIntoChat(*scene, std::move(data));
    return 0;
}
