/*
 * Stores a trigger's script function name and resolves it to a one-argument handle; equality
 * compares name and position first, then the binding alone.
 */
#include "Trigger.h"

void cTrigger::SetScriptFunction(const std::string& Name)
{
    m_FunctionName = Name;
    RefreshScriptFunction();
}

void cTrigger::RefreshScriptFunction()
{
    ZOLTC::cScriptList* pScripts = ZOLTC::cScriptList::GetSingletonPointer();
    m_ScriptFunction = pScripts ? pScripts->GetFunction(m_FunctionName.c_str(), 1) : ZOLTC::sScriptFunction();
}

bool cTrigger::operator==(const cTrigger& Other) const
{
    if (m_FunctionName == Other.m_FunctionName && GetPosition() == Other.GetPosition())
        return true;
    return GetBinding() == Other.GetBinding();
}
