// Window classes read from XML text into the program's asset registry, a script state with the
// "Interface" package, and a clean window stack and campaign tree around each test.
#pragma once

#include "app/ProgramState.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseScriptBinding.h"
#include "database/DataNode.h"
#include "desktop/KeyboardFocusTarget.h"
#include "desktop/MouseTargetList.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "platform/input/WindowMessages.h"
#include "ruleset/AssetManager.h"
#include "ruleset/Template.h"
#include "tests/database/DataBaseTestSupport.h"
#include "tests/script/ScriptTestSupport.h"
#include "windows/WindowClass.h"
#include "windows/WindowInstance.h"
#include "windows/WindowStack.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <memory>
#include <string>
#include <tinyxml.h>

namespace qvtest
{
// A network message of the texts, then the numbers.
inline CNetMessage Message(const char* code, std::initializer_list<std::string> texts,
                    std::initializer_list<int> numbers)
{
    // Texts always go first and numbers after; for example, Message("WINSQ", {"map", "mill"},
    // {600, 500}) writes two strings, then two ints.
    CNetMessage message(code);
    for (const std::string& text : texts)
        message.WriteStdString(text);
    for (int number : numbers)
        message.WriteInt(number);
    return message;
}

// The chat entry box as the focus falls back to it: records what is typed.
class CChatStandIn : public IKeyboardFocusTarget
{
public:
    // Only character messages are recorded, one char each; every message, character or not,
    // returns 1.
    int OnKeyMessage(uint32_t message, uint32_t key, uint32_t) override
    {
        if (message == qv::kWmChar)
            typed += char(key);
        return 1;
    }
    std::string typed;
};

// The constructor sets host mode, the database script binding, and a fresh stack script object
// with its package. The destructor undoes these steps and resets the shared state, so each test
// starts with an empty stack, an empty campaign tree and an empty registry.
class CWindowStackFixture
{
public:
    CWindowStackFixture()
    {
        ProgramMode = ModeHost;
        CDataBaseScriptBinding::Instance().Install();
        WindowStack().CreateFreshScriptObject();
        WindowStack().RegisterPackage();
    }
    ~CWindowStackFixture()
    {
        // The shared state is reset in this order: the windows and the modal pin, the script
        // object, the mouse targets, the net sender, the campaign records, and last the registry
        // and the program mode.
        WindowStack().CloseAll();
        WindowStack().SetModalWindow(nullptr);
        WindowStack().ReleaseScriptObject();
        MouseTargets().ResetMouseTargets();
        SetNetSender(nullptr);
        for (CDataBaseNode* child : TopLevelNodes())
            child->Delete();
        TheAssetManager().Clear();
        ProgramMode = ModeNone;
    }
    // Reads `windowclass` and `template` elements into the registry.
    void AddClasses(const std::string& xml) { AddDocument("<root>" + xml + "</root>", "test.xml"); }
    // The same from the root element of a ruleset file.
    void AddClassesFromFile(const std::string& path) { AddDocument(ReadFile(path), path); }
    void AddDocument(const std::string& text, const std::string& name)
    {
        // Each parsed document is owned by m_documents and kept for the whole life of the fixture.
        m_documents.emplace_back(ParseXmlText(text.c_str(), name.c_str(), nullptr));
        CDataNode* document = m_documents.back().get();
        // If parsing fails, ASSERT_NE returns from AddDocument, so nothing from this text is
        // registered.
        ASSERT_NE(document, nullptr) << name;
        // Templates are registered in a first pass, before any class is loaded, so a class can
        // expand a template that comes after it in the same text.
        for (CDataNode* child : document->Children())
            if (std::string(child->GetName()) == "template")
                CTemplate::Register(child->GetXmlNode()->ToElement(), 2002, TheAssetManager().Templates());
        for (CDataNode* child : document->Children())
            if (std::string(child->GetName()) == "windowclass")
            {
                auto windowClass = std::make_unique<CWindowClass>();
                // If a class fails to load, ASSERT_EQ ends this call, and the classes after it in
                // the text are not registered.
                ASSERT_EQ(windowClass->Load(child, 2002, TheAssetManager().Icons()), 0);
                windowClass->ExpandTemplates(TheAssetManager().Templates());
                // The name is copied first because windowClass is moved in the same Put call.
                std::string name = windowClass->name;
                TheAssetManager().WindowClasses().Put(name, std::move(windowClass));
            }
    }
    // Runs text with the engine's globals (the test's own view); `Interface` is there too.
    int Run(const std::string& text)
    {
        lua_State* L = state.L();
        // The Lua global "Interface" is set to the stack's script object only when it is nil;
        // otherwise the value just read is stored back unchanged.
        lua_getfield(L, LUA_GLOBALSINDEX, "Interface");
        if (lua_isnil(L, -1))
        {
            lua_pop(L, 1);
            WindowStack().PushScriptObject();
        }
        lua_setglobal(L, "Interface");
        // luaL_dostring returns 0 on success. On failure, the error value on the stack is copied
        // into error, or "" when it is neither a string nor a number, and then popped.
        int result = luaL_dostring(L, text.c_str());
        if (result != 0)
        {
            error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
            lua_pop(L, 1);
        }
        return result;
    }
    void SetGlobal(const char* name, CScriptBase* object)
    {
        object->PushScriptObject();
        lua_setglobal(state.L(), name);
    }
    std::string Global(const char* name)
    {
        lua_State* L = state.L();
        lua_getglobal(L, name);
        // Renders the value as text: "nil", "true" or "false", strings and numbers as text
        // (lua_isstring holds for numbers, so 3 gives "3"), and any other type by its type name,
        // such as "table".
        std::string value = lua_isnil(L, -1)       ? "nil"
                            : lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                            : lua_isstring(L, -1)  ? lua_tostring(L, -1)
                                                   : luaL_typename(L, -1);
        lua_pop(L, 1);
        return value;
    }
    static std::vector<CDataBaseNode*> TopLevelNodes()
    {
        // Copies the pointers, so a caller that deletes each node walks this copy and not the
        // root's live child list.
        std::vector<CDataBaseNode*> nodes;
        for (const auto& child : CampaignRoot().Children())
            nodes.push_back(child.get());
        return nodes;
    }

    ScriptFixtureState state;
    std::string error;

private:
    std::vector<std::unique_ptr<CDataNode>> m_documents;
};

// Packs x into the low 16 bits and y into the high 16, each cut to 16 bits; for example, 10,10
// gives 0x000A000A and -1,2 gives 0x0002FFFF.
inline intptr_t PackedPoint(int x, int y)
{
    return intptr_t((uint32_t(uint16_t(y)) << 16) | uint16_t(x));
}
} // namespace qvtest
