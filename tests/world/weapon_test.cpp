/*
 * Checks the weapon list and single weapons: duplicate names, weapon categories, unlimited ammo,
 * and how a weapon's fire script is found. A list refuses a weapon whose name is already present
 * or whose category is not one of the five, and it logs the category it refused. The script test
 * loads a script file into a scratch directory before building the weapons, because they use their
 * script handle without reloading it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeDazazoZar/VirtualMachine.h"
#include "Weapon.h"
#include "support/LogCapture.h"
#include "support/ScratchDir.h"
#include "zoltc/ScriptList.h"

namespace
{

// Weapon names in the list's stored order, which is the order they were added.
std::vector<std::string> Names(const cWeaponList& List)
{
    std::vector<std::string> Out;
    for (const cWeapon& w : List.GetList())
        Out.push_back(w.GetName());
    return Out;
}

TEST(WeaponList, DuplicateNameKeepsTheFirstDefinition)
{
    cWeaponList List;
    EXPECT_TRUE(List.AddWeapon(cWeapon(WEAPON_PISTOL, "Pistol", "", "pistol", 300, 12)));
    EXPECT_TRUE(List.AddWeapon(cWeapon(WEAPON_MELEE, "Knife", "", "knife", 500, 0)));
    // The rifle named "Pistol" is refused and the first Pistol keeps all of its fields, as the
    // checks below show.
    EXPECT_FALSE(List.AddWeapon(cWeapon(WEAPON_RIFLE, "Pistol", "", "other", 100, 30)));
    EXPECT_TRUE(List.AddWeapon(cWeapon(WEAPON_PISTOL, "pistol", "", "pistol", 300, 12))); // names compare exactly
    EXPECT_EQ(Names(List), (std::vector<std::string>{"Pistol", "Knife", "pistol"}));

    const cWeapon* pPistol = List.GetWeapon("Pistol");
    ASSERT_NE(pPistol, nullptr);
    EXPECT_EQ(pPistol->GetType(), WEAPON_PISTOL);
    EXPECT_EQ(pPistol->GetAnim(), "pistol");
    EXPECT_EQ(pPistol->GetCooldown(), 300u);
    EXPECT_EQ(pPistol->GetMaxAmmo(), 12);
    EXPECT_EQ(List.GetWeapon("Rifle"), nullptr);
    EXPECT_EQ(List.GetWeaponIt("Rifle"), List.GetList().end());
    // Both lookups reach the same stored element, so the pointer from GetWeapon points into the
    // list.
    EXPECT_EQ(&*List.GetWeaponIt("Knife"), List.GetWeapon("Knife"));
}

TEST(WeaponList, CategoryOutsideTheFiveIsRefused)
{
    cWeaponList List;
    ClearLog();
    // -1, the count itself (5), and 300 all fall outside the categories 0 to 4.
    for (int Category : {-1, static_cast<int>(WEAPON_COUNT), 300})
        EXPECT_FALSE(List.AddWeapon(cWeapon(static_cast<WEAPON_TYPE>(Category), "Odd", "", "", 0, 0))) << Category;
    EXPECT_TRUE(List.GetList().empty());
    EXPECT_NE(LogText().find("Weapon type \"Odd\" refused: category 5"), std::string::npos) << LogText();
    // The same name is accepted now, so none of the refused weapons was stored.
    EXPECT_TRUE(List.AddWeapon(cWeapon(WEAPON_GRENADE, "Odd", "", "", 0, 0)));
}

TEST(Weapon, UnlimitedAtMaximumZeroOrLess)
{
    for (Sint16 Max : {-1, 0})
        EXPECT_TRUE(cWeapon(WEAPON_MELEE, "w", "", "", 0, Max).IsUnlimited()) << Max;
    EXPECT_FALSE(cWeapon(WEAPON_MELEE, "w", "", "", 0, 1).IsUnlimited());
}

TEST(Weapon, FireFunctionResolvedInTheServerOnly)
{
    cScratchDir Dir;
    ASSERT_TRUE(Dir.Ok());
    Dir.Write("guns.zss", "func fire(p, aim) { return p * 3; }\n");
    ZOLT::cVirtualMachine VM;
    VM.Init();
    ZOLTC::cScriptList Scripts(VM, Dir.Path() + "/");
    ASSERT_TRUE(Scripts.AddScript("guns.zss"));

    // "guns:FIRE" still finds the function written as fire in guns.zss, since 7 gives 7 * 3 = 21
    // below.
    cWeapon Gun(WEAPON_RIFLE, "Rifle", "guns:FIRE", "rifle", 100, 30);
    cWeapon Missing(WEAPON_RIFLE, "Ray", "guns:nothere", "ray", 100, 30);
    // A function name the script lacks leaves the handle null in both builds.
    EXPECT_EQ(Missing.GetScript().pFunction, nullptr);
#ifdef TAVRUNE_SERVER
    EXPECT_EQ(Gun.GetScriptName(), "guns:FIRE");
    ZOLT::sArray Aim(2);
    EXPECT_EQ(Scripts.CallScript(Gun.GetScript(), 7, &Aim), 21);

    // Once the script is gone the stored handle would dangle; reloading drops it.
    Scripts.clear();
    Gun.ReloadScriptFunction();
    EXPECT_EQ(Gun.GetScript().pFunction, nullptr);
    ASSERT_TRUE(Scripts.AddScript("guns.zss"));
    Gun.ReloadScriptFunction();
    EXPECT_EQ(Scripts.CallScript(Gun.GetScript(), 2, &Aim), 6);
#else
    // Outside the server build the script name is not kept, and a reload never resolves anything.
    EXPECT_EQ(Gun.GetScriptName(), "");
    EXPECT_EQ(Gun.GetScript().pFunction, nullptr);
    Gun.ReloadScriptFunction();
    EXPECT_EQ(Gun.GetScript().pFunction, nullptr);
#endif
}

} // namespace
