#include "Inventory.h"

#include <algorithm>

#include "framework/Logger.h"

void cInventory::Renew()
{
    for (Category& Weapons : m_Inventory)
        Weapons.clear();
}

int cInventory::GetNumWeapons() const
{
    size_t Count = 0;
    for (const Category& Weapons : m_Inventory)
        Count += Weapons.size();
    return static_cast<int>(Count);
}

bool cInventory::SetSelected(const sSelectedWeapon& Selected)
{
    if (!IsWeaponCategory(Selected.Category) || Selected.Index < 0)
    {
        g_Logger << "Weapon selection refused: category " << static_cast<int>(Selected.Category) << ", index "
                 << Selected.Index << "\n";
        return false;
    }
    m_LastSelected = m_Selected;
    m_Selected = Selected;
    return true;
}

bool cInventory::NamesWeapon(const sSelectedWeapon& Selected) const
{
    return IsWeaponCategory(Selected.Category) && Selected.Index >= 0 &&
           static_cast<size_t>(Selected.Index) < m_Inventory[Selected.Category].size();
}

sWeaponInstance* cInventory::GetSelectedWeapon()
{
    return NamesWeapon(m_Selected) ? &m_Inventory[m_Selected.Category][m_Selected.Index] : nullptr;
}

const sWeaponInstance* cInventory::GetSelectedWeapon() const
{
    return NamesWeapon(m_Selected) ? &m_Inventory[m_Selected.Category][m_Selected.Index] : nullptr;
}

bool cInventory::Select(WEAPON_TYPE Weapon, int Index)
{
    if (!IsWeaponCategory(Weapon) || m_Inventory[Weapon].empty())
        return false;
    const int Size = static_cast<int>(m_Inventory[Weapon].size());
    if (Weapon != m_Selected.Category)
    {
        // An empty current category keeps the selection: the server's
        // respawn moves it onto a usable weapon whenever one is carried.
        if (!IsWeaponCategory(m_Selected.Category) || m_Inventory[m_Selected.Category].empty())
            return false;
        m_LastSelected = m_Selected;
        m_Selected = sSelectedWeapon(Weapon, 0);
        return true;
    }
    m_LastSelected = m_Selected;
    if (Index < 0)
    {
        const int Current = m_Selected.Index;
        m_Selected.Index = (Current >= 0 && Current < Size - 1) ? Current + 1 : 0;
    }
    else
        m_Selected.Index = Index < Size ? Index : 0;
    return true;
}

bool cInventory::SelectLast()
{
    if (!NamesWeapon(m_Selected) || !NamesWeapon(m_LastSelected))
        return false;
    std::swap(m_Selected, m_LastSelected);
    return true;
}

// The carried weapons are numbered in category order (category 0 first),
// so a walk is a circle over 0 .. Total - 1 that starts next to the current
// selection and takes at most Total steps. A selection whose index lies past
// its category starts from that category's end, one before its start from
// the category's beginning, so no stored or passed value reaches outside
// the categories.
bool cInventory::Walk(int Step)
{
    const int Total = GetNumWeapons();
    if (Total == 0)
        return false;

    int Start = Step > 0 ? -1 : Total;
    if (IsWeaponCategory(m_Selected.Category))
    {
        int Before = 0;
        for (int c = 0; c < m_Selected.Category; ++c)
            Before += static_cast<int>(m_Inventory[c].size());
        const int Size = static_cast<int>(m_Inventory[m_Selected.Category].size());
        Start = Before + (Step > 0 ? std::clamp(m_Selected.Index, -1, Size - 1) : std::clamp(m_Selected.Index, 0, Size));
    }

    for (int n = 1; n <= Total; ++n)
    {
        int Place = ((Start + Step * n) % Total + Total) % Total;
        int c = 0;
        while (Place >= static_cast<int>(m_Inventory[c].size()))
            Place -= static_cast<int>(m_Inventory[c++].size());
        if (m_Inventory[c][Place].HasAmmo())
        {
            m_LastSelected = m_Selected;
            m_Selected = sSelectedWeapon(static_cast<WEAPON_TYPE>(c), Place);
            return true;
        }
    }
    return false;
}
