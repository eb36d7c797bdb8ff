#ifndef TV_WORLD_WEAPON_H
#define TV_WORLD_WEAPON_H

#include <SDL/SDL.h>

#include <list>
#include <string>

#include "framework/Singleton.h"
#include "zoltc/ScriptList.h"

// Weapon types: server scripts define them and the server sends them to
// every client. Firing runs the type's script function, on the server only.

// The categories of an inventory. Fixed underlying type: the value comes
// from scripts and the network, and a number outside the list must stay a
// defined value that IsWeaponCategory can refuse.
enum WEAPON_TYPE : int
{
    WEAPON_MELEE = 0,
    WEAPON_PISTOL = 1,
    WEAPON_SHOTGUN = 2,
    WEAPON_RIFLE = 3,
    WEAPON_GRENADE = 4,
    WEAPON_COUNT = 5
};

// True for the five categories an inventory holds.
inline bool IsWeaponCategory(int Category)
{
    return Category >= 0 && Category < WEAPON_COUNT;
}

class cWeapon
{
public:
    // Script is "key:function" of the fire function; the server resolves
    // it at once, the client keeps no script name.
    cWeapon(WEAPON_TYPE Type, const std::string& Name, const std::string& Script, const std::string& Anim,
            Uint32 Cooldown, Sint16 MaxAmmo);

    WEAPON_TYPE GetType() const { return m_Type; }
    const std::string& GetName() const { return m_Name; }
    const std::string& GetScriptName() const { return m_ScriptName; }
    const ZOLTC::sScriptFunction& GetScript() const { return m_Script; }
    const std::string& GetAnim() const { return m_Anim; }
    Uint32 GetCooldown() const { return m_Cooldown; }
    Sint16 GetMaxAmmo() const { return m_MaxAmmo; }
    // The one rule of the whole system: a maximum of 0 or less is no limit,
    // and such a weapon never counts its ammunition down.
    bool IsUnlimited() const { return m_MaxAmmo <= 0; }

    // Resolves the script name again (after scripts were loaded, reloaded
    // or removed); unresolved when no registry or no such function exists.
    void ReloadScriptFunction();

private:
    WEAPON_TYPE m_Type;
    std::string m_Name;       // unique within the weapon list
    std::string m_ScriptName; // empty in the client
    ZOLTC::sScriptFunction m_Script;
    std::string m_Anim;       // drawn by the client
    Uint32 m_Cooldown;        // ms between two shots
    Sint16 m_MaxAmmo;         // see IsUnlimited
};

// The weapon types of the running game, in the order added. Carried
// weapons point at its entries, which keep their addresses. No lock of
// its own: in the server every caller holds the world lock.
class cWeaponList : public cSingleton<cWeaponList>
{
public:
    using iterator = std::list<cWeapon>::iterator;

    cWeaponList() = default;
    ~cWeaponList() override = default;

    // Appends a copy. Refused (false, nothing changes) when a type of the
    // same name exists, and with a log line when the category is none of
    // the five, since inventories index their categories by it.
    bool AddWeapon(const cWeapon& Weapon);
    // Names compare exactly. Null, or the end iterator, when none matches.
    cWeapon* GetWeapon(const std::string& Name);
    iterator GetWeaponIt(const std::string& Name);
    std::list<cWeapon>& GetList() { return m_Weapons; }
    const std::list<cWeapon>& GetList() const { return m_Weapons; }

private:
    std::list<cWeapon> m_Weapons;
};

#endif
