/*
 * Keeps named configuration values, text or number, behind one engine mutex. Each public accessor
 * takes m_Mutex and then searches with Find or FindOrStop, which take no lock themselves and must
 * run with it held. A missing name is handled per call: registration adds it, GetText gives an
 * empty string, setters do nothing, and number reads stop the program. cCVarNumberRef keeps its
 * engine and takes the same mutex on each Get.
 */
#include "CVar.h"

#include "Assert.h"

float cCVarNumberRef::Get() const
{
    std::lock_guard<std::mutex> Lock(m_pEngine->m_Mutex);
    return m_pVar->GetNumber();
}

const cCVar* cCVarEngine::Find(const std::string& Name) const
{
    // Linear search by exact name; registration keeps names unique, so at most one matches.
    for (const cCVar& Var : m_CVars)
        if (Var.GetName() == Name)
            return &Var;
    return nullptr;
}

cCVar* cCVarEngine::Find(const std::string& Name)
{
    // The cast only drops the const that this call added.
    return const_cast<cCVar*>(static_cast<const cCVarEngine*>(this)->Find(Name));
}

const cCVar& cCVarEngine::FindOrStop(const std::string& Name) const
{
    const cCVar* pCVar = Find(Name);
    TV_ASSERT(pCVar && "cCVarEngine::GetNumberR: Unable to find CVar");
    return *pCVar;
}

bool cCVarEngine::RegisterCVar(const std::string& Name, CVar_Type Type)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    // A duplicate name is refused and the existing value stays as it was.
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

std::optional<cCVar> cCVarEngine::GetCVar(const std::string& Name) const
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    const cCVar* pCVar = Find(Name);
    if (!pCVar)
        return std::nullopt;
    // Hands back a copy made under the lock, so it is unaffected by later changes.
    return *pCVar;
}

std::string cCVarEngine::GetText(const std::string& Name) const
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    const cCVar* pCVar = Find(Name);
    return pCVar ? pCVar->GetText() : std::string();
}

float cCVarEngine::GetNumber(const std::string& Name) const
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return FindOrStop(Name).GetNumber();
}

cCVarNumberRef cCVarEngine::GetNumberR(const std::string& Name) const
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    // The reference keeps no lock; each Get locks again.
    return cCVarNumberRef(*this, FindOrStop(Name));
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
