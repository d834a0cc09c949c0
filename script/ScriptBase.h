// The base of every native object that scripts can see: one script object per native object,
// its script table, its declared events and the release that cuts every link. The methods of a
// type are one table per state, built once; an object's script table reaches them (and the
// script environment) through its metatable, binding a method to the object when first read.
//
// Declaring a script type:
//     class CWidget : public CScriptBase
//     {
//     public:
//         CWidget() : CScriptBase("widget") {}
//     protected:
//         void RegisterMethods(lua_State* L) override
//         {
//             static const CScriptMethod methods[] = {
//                 ScriptMethod<&CWidget::ScriptSetText>("setText"),
//             };
//             RegisterMethodList(L, methods);
//         }
//         void DeclareEvents(lua_State* L) override { DeclareEvent(L, "onClick"); }
//     private:
//         int ScriptSetText(lua_State* L); // a method: arguments from index 1, returns results
//     };
// Objects that cannot derive (or whose owner should not) keep a small CScriptBase-derived part
// that points at them and is destroyed with them (see CDataBaseNodeScript). Object arguments
// are taken with GetScriptArgument<T>(L, index, "typename").
#pragma once

#include "script/ScriptMethod.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>

struct lua_State;

class CScriptBase
{
public:
    // The type name is what scripts' `type` answers for the object.
    explicit CScriptBase(std::string typeName);
    // Releases the script object, so no script can reach a destroyed object.
    virtual ~CScriptBase();
    CScriptBase(const CScriptBase&) = delete;
    CScriptBase& operator=(const CScriptBase&) = delete;

    const std::string& GetScriptTypeName() const { return m_typeName; }

    // Pushes the object's script object, creating it on first use. Pushes nil without a state.
    void PushScriptObject();
    // Makes sure the script object exists (for the package objects once the state is made).
    void CreateFreshScriptObject();
    // Pushes the object's script table, the environment of its own scripts (nil without a state).
    void PushMethodTable();
    // True when the current state holds a script object for this object.
    bool HasScriptObject() const;
    // Files the script object at index as this object's, for objects that build their script
    // object themselves.
    void KeepScriptObject(lua_State* L, int index);
    // Cuts every link between the object and the script state: handlers on it and handlers
    // its scripts set elsewhere, its methods, its assignments and its userdata pointer.
    // Scripts may keep the userdata; it answers nothing afterwards. Safe to call repeatedly.
    void ReleaseScriptObject();

    // Fires one of the object's events with the given objects as arguments; 1 when a handler
    // returned true. An object without a script object has no handlers: nothing runs.
    int FireScriptEvent(const char* name, std::initializer_list<CScriptBase*> args = {});
    // Calls the object's handler of an event for an answer (its own script's function of the
    // name, else the first handler set on it): push pushes the arguments (returns
    // their count), read reads the results (on top of the stack). False when there is no
    // handler or it raised an error (logged as a Script error): no answer.
    bool CallScriptHandler(const char* name, int resultCount, const std::function<int(lua_State*)>& push,
                           const std::function<void(lua_State*)>& read);

protected:
    // With the type's method table on top of the stack, adds the class's methods (usually one
    // call to RegisterMethodList with the class's table). Derived classes that extend a scripted
    // base call the base's version first; a later name replaces an earlier one. Called once per
    // state and class: the methods may depend on the class alone.
    virtual void RegisterMethods(lua_State* L) = 0;
    // With the script object on top of the stack, declares the class's events (DeclareEvent).
    virtual void DeclareEvents(lua_State* L);

    static void RegisterMethodList(lua_State* L, std::span<const CScriptMethod> methods);
    // Lets the script table at index table answer this object's methods (bound to its script
    // object at index object) and the script environment, for objects that build their script
    // object themselves. Released with that script object: a kept method answers nothing
    // afterwards.
    void AttachMethods(lua_State* L, int table, int object);
    static void DeclareEvent(lua_State* L, const char* name);
    // With the script object on top of the stack, declares the class's events: their names are
    // one table per state and class, made from DeclareEvents once.
    void DeclareTypeEvents(lua_State* L);

private:
    void CreateScriptObject(lua_State* L);
    // Whether the reference below names a script object of the current state.
    bool HoldsScriptObject() const;

    std::string m_typeName;
    // The script object is kept in the registry under a reference of its own, so that pushing
    // it is an index into the registry rather than a search by this object's address; the
    // generation tells a reference of a closed state from one of the current state.
    int m_objectRef = 0;
    uint64_t m_objectGeneration = 0;
};
