#ifndef TV_FRAMEWORK_CVAR_H
#define TV_FRAMEWORK_CVAR_H

#include <list>
#include <mutex>
#include <string>

#include "Singleton.h"

enum CVar_Type
{
    CVar_Text = 0,
    CVar_Number = 1,
};

// One named setting. Both values exist; the type says which one counts.
class cCVar
{
public:
    explicit cCVar(const std::string& Name, CVar_Type Type) : m_Name(Name), m_Type(Type) {}

    const std::string& GetName() const { return m_Name; }
    const std::string& GetText() const { return m_Text; }
    float GetNumber() const { return m_Number; }
    float& GetNumberR() { return m_Number; }
    const float& GetNumberR() const { return m_Number; }
    CVar_Type GetType() const { return m_Type; }

    void SetText(const std::string& Text) { m_Text = Text; }
    void SetNumber(float Number) { m_Number = Number; }
    void SetType(CVar_Type Type) { m_Type = Type; }

private:
    std::string m_Name;
    std::string m_Text;
    float m_Number = 0.0f;
    CVar_Type m_Type = CVar_Text;
};

// Registry of configuration variables. Entries are never removed and keep
// their addresses, because callers hold references from GetNumberR.
class cCVarEngine : public cSingleton<cCVarEngine>
{
public:
    bool RegisterCVar(const std::string& Name, CVar_Type Type);
    bool RegisterCVar(const std::string& Name, const std::string& Text);
    bool RegisterCVar(const std::string& Name, const char* Text) { return RegisterCVar(Name, std::string(Text)); }
    bool RegisterCVar(const std::string& Name, float Number);

    cCVar* GetCVar(const std::string& Name);
    const cCVar* GetCVar(const std::string& Name) const;

    // A copy taken under the lock: other threads read settings that the
    // main thread may change at the same time.
    std::string GetText(const std::string& Name) const;
    float GetNumber(const std::string& Name) const;
    float& GetNumberR(const std::string& Name) const;

    void SetText(const std::string& Name, const std::string& Text);
    void SetNumber(const std::string& Name, float Number);

private:
    cCVar* Find(const std::string& Name) const;

    mutable std::mutex m_Mutex;  // guards m_CVars (the list and every text)
    mutable std::list<cCVar> m_CVars;
};

#endif
