/*
 * Builds weapon types and the list of them: the server resolves each type's fire function by name,
 * and the list refuses duplicate names and unknown categories.
 */
#include "Weapon.h"

#include "framework/Logger.h"

cWeapon::cWeapon(WEAPON_TYPE Type, const std::string& Name, const std::string& Script, const std::string& Anim,
                 Uint32 Cooldown, Sint16 MaxAmmo)
    : m_Type(Type), m_Name(Name), m_Anim(Anim), m_Cooldown(Cooldown), m_MaxAmmo(MaxAmmo)
{
#ifdef TAVRUNE_SERVER
    m_ScriptName = Script;
    ReloadScriptFunction();
#else
    // Clients never run weapon scripts.
    (void)Script;
#endif
}

void cWeapon::ReloadScriptFunction()
{
#ifdef TAVRUNE_SERVER
    ZOLTC::cScriptList* pScripts = ZOLTC::cScriptList::GetSingletonPointer();
    // The lookup asks for two arguments, so a fire function that declares another count leaves the
    // handle unresolved.
    m_Script = pScripts ? pScripts->GetFunction(m_ScriptName.c_str(), 2) : ZOLTC::sScriptFunction();
#endif
}

bool cWeaponList::AddWeapon(const cWeapon& Weapon)
{
    if (!IsWeaponCategory(Weapon.GetType()))
    {
        g_Logger << "Weapon type \"" << Weapon.GetName() << "\" refused: category "
                 << static_cast<int>(Weapon.GetType()) << " is none of 0 to " << (WEAPON_COUNT - 1) << "\n";
        return false;
    }
    // A duplicate name is refused without a log line; because names stay unique, the first match
    // that GetWeaponIt finds is the only one.
    if (GetWeapon(Weapon.GetName()))
        return false;
    m_Weapons.push_back(Weapon);
    return true;
}

cWeapon* cWeaponList::GetWeapon(const std::string& Name)
{
    iterator It = GetWeaponIt(Name);
    return It == m_Weapons.end() ? nullptr : &*It;
}

cWeaponList::iterator cWeaponList::GetWeaponIt(const std::string& Name)
{
    for (iterator It = m_Weapons.begin(); It != m_Weapons.end(); ++It)
        if (It->GetName() == Name)
            return It;
    return m_Weapons.end();
}
