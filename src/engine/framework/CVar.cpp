#include "CVar.h"

#include "Assert.h"

cCVar* cCVarEngine::Find(const std::string& Name) const
{
    for (cCVar& Var : m_CVars)
        if (Var.GetName() == Name)
            return &Var;
    return nullptr;
}

bool cCVarEngine::RegisterCVar(const std::string& Name, CVar_Type Type)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    if (Find(Name))
        return false;
    m_CVars.emplace_back(Name, Type);
    return true;
}

bool cCVarEngine::RegisterCVar(const std::string& Name, const std::string& Text)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    if (Find(Name))
        return false;
    m_CVars.emplace_back(Name, CVar_Text);
    m_CVars.back().SetText(Text);
    return true;
}

bool cCVarEngine::RegisterCVar(const std::string& Name, float Number)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    if (Find(Name))
        return false;
    m_CVars.emplace_back(Name, CVar_Number);
    m_CVars.back().SetNumber(Number);
    return true;
}

cCVar* cCVarEngine::GetCVar(const std::string& Name)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return Find(Name);
}

const cCVar* cCVarEngine::GetCVar(const std::string& Name) const
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return Find(Name);
}

std::string cCVarEngine::GetText(const std::string& Name) const
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    const cCVar* pCVar = Find(Name);
    return pCVar ? pCVar->GetText() : std::string();
}

float cCVarEngine::GetNumber(const std::string& Name) const
{
    return GetNumberR(Name);
}

float& cCVarEngine::GetNumberR(const std::string& Name) const
{
    cCVar* pCVar;
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        pCVar = Find(Name);
    }
    TV_ASSERT(pCVar && "cCVarEngine::GetNumberR: Unable to find CVar");
    return pCVar->GetNumberR();
}

void cCVarEngine::SetText(const std::string& Name, const std::string& Text)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    if (cCVar* pCVar = Find(Name))
        pCVar->SetText(Text);
}

void cCVarEngine::SetNumber(const std::string& Name, float Number)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    if (cCVar* pCVar = Find(Name))
        pCVar->SetNumber(Number);
}
