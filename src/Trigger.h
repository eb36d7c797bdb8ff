#ifndef TV_WORLD_TRIGGER_H
#define TV_WORLD_TRIGGER_H

#include <string>

#include "Entity.h"
#include "zoltc/ScriptList.h"

// An invisible box in a level that calls a script function when a player
// character touches it. Its box has offset (0, 0): it covers w x h pixels
// to the right of and below its position. Only the server creates triggers.
class cTrigger : public cEntity
{
public:
    cTrigger() = default;
    cTrigger(const cTrigger&) = default;
    cTrigger& operator=(const cTrigger&) = default;
    ~cTrigger() override = default;

    // Stores Name ("key:function") and resolves it in the script registry;
    // the handle stays unresolved when there is no registry or no such function.
    void SetScriptFunction(const std::string& Name);
    // Resolves the stored name again (after scripts were reloaded).
    void RefreshScriptFunction();
    const ZOLTC::sScriptFunction& GetScriptFunction() const { return m_ScriptFunction; }
    const std::string& GetFunctionName() const { return m_FunctionName; }

    // Equal names and positions, or equal boxes (offset and size): two
    // triggers of the same box size are equal wherever they stand, which is
    // what the script call that adds triggers relies on to refuse doubles.
    bool operator==(const cTrigger& Other) const;
    bool operator!=(const cTrigger& Other) const { return !(*this == Other); }

private:
    std::string m_FunctionName;
    ZOLTC::sScriptFunction m_ScriptFunction;
};

#endif
