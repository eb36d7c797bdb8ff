#ifndef TV_FRAMEWORK_CVAR_H
#define TV_FRAMEWORK_CVAR_H

#include <list>
#include <mutex>
#include <optional>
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

class cCVarEngine;

// A lasting view of one variable's number, for a reader that looks it up
// once (the server's frame and the game speed). Each read takes the
// registry's lock, so it sees every change and never races the writer.
class cCVarNumberRef
{
public:
    float Get() const;
    operator float() const { return Get(); }

private:
    friend class cCVarEngine;
    cCVarNumberRef(const cCVarEngine& Engine, const cCVar& Var) : m_pEngine(&Engine), m_pVar(&Var) {}

    const cCVarEngine* m_pEngine;
    const cCVar* m_pVar;  // entries keep their address for the registry's life
};

// Registry of configuration variables. The server's main thread writes
// them while its listening and UDP threads read them, so nothing handed out
// reaches a variable without the lock: readers get copies, or a
// cCVarNumberRef that locks on every read. Entries are never removed and
// keep their addresses.
class cCVarEngine : public cSingleton<cCVarEngine>
{
public:
    bool RegisterCVar(const std::string& Name, CVar_Type Type);
    bool RegisterCVar(const std::string& Name, const std::string& Text);
    bool RegisterCVar(const std::string& Name, const char* Text) { return RegisterCVar(Name, std::string(Text)); }
    bool RegisterCVar(const std::string& Name, float Number);

    // A copy of the variable (name, type and both values), empty when no
    // variable has that name.
    std::optional<cCVar> GetCVar(const std::string& Name) const;

    std::string GetText(const std::string& Name) const;
    float GetNumber(const std::string& Name) const;
    // Stops the program when the variable does not exist, as GetNumber.
    cCVarNumberRef GetNumberR(const std::string& Name) const;

    void SetText(const std::string& Name, const std::string& Text);
    void SetNumber(const std::string& Name, float Number);

private:
    friend class cCVarNumberRef;
    const cCVar* Find(const std::string& Name) const;
    cCVar* Find(const std::string& Name);
    const cCVar& FindOrStop(const std::string& Name) const;

    mutable std::mutex m_Mutex;  // guards m_CVars: the list and every value in it
    std::list<cCVar> m_CVars;
};

#endif
