#ifndef TV_WORLD_INVENTORY_H
#define TV_WORLD_INVENTORY_H

#include <SDL/SDL.h>

#include <array>
#include <vector>

#include "Weapon.h"

// A carried weapon.
struct sWeaponInstance
{
    Uint32 Cooldown;  // GetTime() from which it may fire again
    Sint16 Ammo;
    cWeapon* pWeapon;  // the type, owned by the weapon list

    sWeaponInstance(Uint32 CooldownUntil, Sint16 Rounds, cWeapon* Weapon)
        : Cooldown(CooldownUntil), Ammo(Rounds), pWeapon(Weapon)
    {
    }

    // Ammunition left, or a type without a limit. The selection walks stop
    // only at such a weapon; any other one is empty.
    bool HasAmmo() const { return Ammo > 0 || (pWeapon && pWeapon->IsUnlimited()); }
};

// A selection: a category and a place within it. Both sides receive
// selections from the network, so a stored one may name no carried weapon.
struct sSelectedWeapon
{
    WEAPON_TYPE Category;
    int Index;

    sSelectedWeapon(WEAPON_TYPE Cat = WEAPON_MELEE, int Idx = 0) : Category(Cat), Index(Idx) {}
    bool operator==(const sSelectedWeapon& Other) const { return Category == Other.Category && Index == Other.Index; }
    bool operator!=(const sSelectedWeapon& Other) const { return !(*this == Other); }
};

// A character's weapons in five categories, each in the order added, and
// its selection. Every selection stored here has a category from 0 to 4 and
// an index of 0 or more; the index may lie past its category (after Renew,
// or as the network sent it), and every operation checks it before use.
class cInventory
{
public:
    using Category = std::vector<sWeaponInstance>;
    using Categories = std::array<Category, WEAPON_COUNT>;

    // Removes every carried weapon; the selections stay as they were.
    void Renew();
    // Indexed by WEAPON_TYPE; the server's script functions append to it.
    Categories& GetInventory() { return m_Inventory; }
    const Categories& GetInventory() const { return m_Inventory; }
    int GetNumWeapons() const;

    sSelectedWeapon GetSelected() const { return m_Selected; }
    // The selection that SelectLast would swap back to.
    sSelectedWeapon GetLastSelected() const { return m_LastSelected; }
    // The current selection becomes the last one and Selected the current.
    // A category outside 0 to 4 or a negative index is refused with a log
    // line (false); the selections then stay as they were.
    bool SetSelected(const sSelectedWeapon& Selected);
    // The weapon at the current selection, or null when it names none.
    sWeaponInstance* GetSelectedWeapon();
    const sWeaponInstance* GetSelectedWeapon() const;

    // Selects in category Weapon: coming from another category its first
    // weapon, whatever Index says; within the category Index, or the next
    // weapon (wrapping) when Index is negative, or the first when Index lies
    // past the end. Refused (false, nothing changes) when Weapon holds
    // nothing, and also when leaving a current category that holds nothing.
    bool Select(WEAPON_TYPE Weapon, int Index);
    // Move to the next (previous) carried weapon that HasAmmo, across the
    // categories in a circle, looking at each carried weapon at most once.
    // False, and nothing changes, when none qualifies.
    bool SelectNext() { return Walk(1); }
    bool SelectPrevious() { return Walk(-1); }
    // Swaps the current and the last selection when both name a carried
    // weapon; otherwise false and nothing changes.
    bool SelectLast();

private:
    bool Walk(int Step);
    bool NamesWeapon(const sSelectedWeapon& Selected) const;

    sSelectedWeapon m_Selected;      // the current selection
    sSelectedWeapon m_LastSelected;  // the one before the last change
    Categories m_Inventory;
};

#endif
