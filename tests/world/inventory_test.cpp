/*
 * Drives cInventory's weapon selection through one table of cases and a few call sequences. The
 * cases cover stepping next and previous across categories with wrap-around, skipping empty
 * limited weapons, choosing by category and index, accepting or refusing direct selections,
 * swapping with the last selection, and emptying with Renew. sLoaded fills the inventory and keeps
 * the cWeapon types alive in a deque, so each carried weapon's pointer to its type stays valid.
 * Each case stores Last and then Start through SetSelected, which makes Start current and pushes
 * Last into the last selection. It then runs one operation and compares the result, the current
 * selection and the last selection.
 */
#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <string>
#include <vector>

#include "Inventory.h"
#include "support/LogCapture.h"

namespace
{

// Casts a plain int to WEAPON_TYPE so the table can name categories out of range, such as -1, 5
// and 7.
sSelectedWeapon S(int Category, int Index)
{
    return sSelectedWeapon(static_cast<WEAPON_TYPE>(Category), Index);
}

// Formats a selection as "(category, index)" so one EXPECT_EQ compares both fields and prints both
// on failure.
std::string Str(const sSelectedWeapon& s)
{
    return "(" + std::to_string(static_cast<int>(s.Category)) + ", " + std::to_string(s.Index) + ")";
}

// One carried weapon: its category, its ammunition and its type's maximum.
struct sCarried
{
    int Category;
    Sint16 Ammo;
    // A maximum of 0 or less means no limit, so that weapon is never skipped for having no
    // ammunition.
    Sint16 Max;
};

// Fills an inventory; the weapon types live as long as the fixture.
struct sLoaded
{
    // A deque, because emplace_back leaves earlier elements where they are, so the &Types.back()
    // stored for an earlier weapon stays valid as more types are added.
    std::deque<cWeapon> Types;
    cInventory Inv;

    explicit sLoaded(const std::vector<sCarried>& Carried)
    {
        for (const sCarried& c : Carried)
        {
            Types.emplace_back(static_cast<WEAPON_TYPE>(c.Category), "w" + std::to_string(Types.size()), "", "", 0,
                               c.Max);
            // Appends within the weapon's category in input order, so a weapon's index is its
            // position among the carried weapons of the same category.
            Inv.GetInventory()[c.Category].emplace_back(0, c.Ammo, &Types.back());
        }
    }
};

// Names the single call each table case makes; only SELECT and SET read the case's Arg.
enum eOp
{
    NEXT,
    PREVIOUS,
    LAST,
    SELECT,
    SET
};

TEST(Inventory, SelectionWalks)
{
    const std::vector<sCarried> PistolRifle = {{1, 5, 12}, {3, 3, 30}};
    const std::vector<sCarried> PistolTwoRifles = {{1, 5, 12}, {3, 3, 30}, {3, 0, -1}};
    const std::vector<sCarried> KnifeEmptyPistol = {{0, 0, 0}, {1, 0, 12}};
    const std::vector<sCarried> AllEmpty = {{0, 0, 12}, {1, 0, 6}, {1, 0, 6}};
    const std::vector<sCarried> TwoPistolsRifle = {{1, 5, 12}, {1, 5, 12}, {3, 3, 30}};

    struct
    {
        const char* Name;
        std::vector<sCarried> Carried;
        sSelectedWeapon Start, Last; // stored through SetSelected, Last first
        eOp Op;
        sSelectedWeapon Arg; // of SELECT and SET
        bool Result;
        sSelectedWeapon Selected, LastAfter;
    } Cases[] = {
        // Nothing carried.
        {"empty next", {}, S(0, 0), S(0, 0), NEXT, {}, false, S(0, 0), S(0, 0)},
        {"empty previous", {}, S(2, 1), S(0, 0), PREVIOUS, {}, false, S(2, 1), S(0, 0)},
        {"empty last", {}, S(0, 0), S(0, 0), LAST, {}, false, S(0, 0), S(0, 0)},
        {"empty select", {}, S(0, 0), S(0, 0), SELECT, S(1, -1), false, S(0, 0), S(0, 0)},

        // Across categories, in a circle.
        {"pistol to rifle", PistolRifle, S(1, 0), S(0, 0), NEXT, {}, true, S(3, 0), S(1, 0)},
        {"rifle wraps to pistol", PistolRifle, S(3, 0), S(1, 0), NEXT, {}, true, S(1, 0), S(3, 0)},
        {"previous wraps below 0", PistolRifle, S(1, 0), S(0, 0), PREVIOUS, {}, true, S(3, 0), S(1, 0)},
        {"within a category", PistolTwoRifles, S(3, 0), S(0, 0), NEXT, {}, true, S(3, 1), S(3, 0)},
        {"previous into a category's last", PistolTwoRifles, S(3, 0), S(0, 0), PREVIOUS, {}, true, S(1, 0), S(3, 0)},
        {"previous wraps to the last", PistolTwoRifles, S(1, 0), S(0, 0), PREVIOUS, {}, true, S(3, 1), S(1, 0)},

        // Empty limited weapons are skipped; a maximum of 0 or less is no limit.
        {"skip to the knife", KnifeEmptyPistol, S(0, 0), S(1, 0), NEXT, {}, true, S(0, 0), S(0, 0)},
        {"skip back to the knife", KnifeEmptyPistol, S(0, 0), S(1, 0), PREVIOUS, {}, true, S(0, 0), S(0, 0)},
        {"negative maximum is unlimited", {{0, 0, 12}, {1, 0, -1}}, S(0, 0), S(0, 0), NEXT, {}, true, S(1, 0), S(0, 0)},
        {"skip inside a category", {{1, 5, 12}, {1, 0, 12}, {2, 4, 8}}, S(1, 0), S(0, 0), NEXT, {}, true, S(2, 0), S(1, 0)},
        {"skip inside, backwards", {{1, 5, 12}, {1, 0, 12}, {2, 4, 8}}, S(2, 0), S(0, 0), PREVIOUS, {}, true, S(1, 0), S(2, 0)},

        // Nothing usable: each weapon is looked at once and nothing changes.
        {"all empty next", AllEmpty, S(1, 0), S(0, 0), NEXT, {}, false, S(1, 0), S(0, 0)},
        {"all empty previous", AllEmpty, S(1, 1), S(0, 0), PREVIOUS, {}, false, S(1, 1), S(0, 0)},

        // Starting where nothing is carried.
        {"from an empty category", PistolRifle, S(0, 0), S(0, 0), NEXT, {}, true, S(1, 0), S(0, 0)},
        {"back from an empty category", PistolRifle, S(0, 0), S(0, 0), PREVIOUS, {}, true, S(3, 0), S(0, 0)},
        {"from category 4 wraps", PistolRifle, S(4, 0), S(0, 0), NEXT, {}, true, S(1, 0), S(4, 0)},
        {"index past its category", TwoPistolsRifle, S(1, 7), S(0, 0), NEXT, {}, true, S(3, 0), S(1, 7)},
        {"back from past its category", TwoPistolsRifle, S(1, 7), S(0, 0), PREVIOUS, {}, true, S(1, 1), S(1, 7)},
        {"largest index", TwoPistolsRifle, S(1, INT_MAX), S(0, 0), NEXT, {}, true, S(3, 0), S(1, INT_MAX)},
        {"select next from largest index", TwoPistolsRifle, S(1, INT_MAX), S(0, 0), SELECT, S(1, -1), true, S(1, 0), S(1, INT_MAX)},

        // Select by category.
        {"other category takes its first", PistolTwoRifles, S(1, 0), S(0, 0), SELECT, S(3, 5), true, S(3, 0), S(1, 0)},
        {"same category, -1 is next", PistolTwoRifles, S(3, 0), S(1, 0), SELECT, S(3, -1), true, S(3, 1), S(3, 0)},
        {"same category, -1 wraps", PistolTwoRifles, S(3, 1), S(1, 0), SELECT, S(3, -1), true, S(3, 0), S(3, 1)},
        {"same category by index", PistolTwoRifles, S(3, 0), S(1, 0), SELECT, S(3, 1), true, S(3, 1), S(3, 0)},
        {"same category, index past the end", PistolTwoRifles, S(3, 1), S(1, 0), SELECT, S(3, 2), true, S(3, 0), S(3, 1)},
        {"empty category refused", PistolRifle, S(1, 0), S(0, 0), SELECT, S(2, 0), false, S(1, 0), S(0, 0)},
        {"no leaving an empty category", PistolRifle, S(0, 0), S(4, 3), SELECT, S(1, 0), false, S(0, 0), S(4, 3)},
        {"category 5 refused", PistolRifle, S(1, 0), S(0, 0), SELECT, S(5, 0), false, S(1, 0), S(0, 0)},
        {"category -1 refused", PistolRifle, S(1, 0), S(0, 0), SELECT, S(-1, 0), false, S(1, 0), S(0, 0)},

        // Selections from the network.
        {"set", PistolRifle, S(1, 0), S(0, 0), SET, S(2, 1), true, S(2, 1), S(1, 0)},
        {"set past its category", PistolRifle, S(1, 0), S(0, 0), SET, S(4, 99), true, S(4, 99), S(1, 0)},
        {"set category 5", PistolRifle, S(1, 0), S(0, 0), SET, S(5, 0), false, S(1, 0), S(0, 0)},
        {"set category -1", PistolRifle, S(1, 0), S(0, 0), SET, S(-1, 0), false, S(1, 0), S(0, 0)},
        {"set index -1", PistolRifle, S(1, 0), S(0, 0), SET, S(1, -1), false, S(1, 0), S(0, 0)},

        // Swapping with the last selection.
        {"last swaps", PistolRifle, S(3, 0), S(1, 0), LAST, {}, true, S(1, 0), S(3, 0)},
        {"last names no weapon", PistolRifle, S(3, 0), S(1, 5), LAST, {}, false, S(3, 0), S(1, 5)},
        {"current names no weapon", PistolRifle, S(3, 4), S(1, 0), LAST, {}, false, S(3, 4), S(1, 0)},
    };

    // Worked case "previous wraps to the last": from (1, 0), stepping back passes category 0,
    // wraps to the empty category 4, reaches category 3 and takes its last index, 1. In "skip to
    // the knife", the pistol has 0 of 12 rounds and is skipped, so the walk wraps back to the
    // knife at (0, 0). That is still a success, and the last selection becomes (0, 0).
    for (const auto& c : Cases)
    {
        sLoaded Loaded(c.Carried);
        cInventory& Inv = Loaded.Inv;
        // Setup must succeed, so every Start and Last in the table has a category from 0 to 4 and
        // a non-negative index, even where nothing is carried there.
        ASSERT_TRUE(Inv.SetSelected(c.Last)) << c.Name;
        ASSERT_TRUE(Inv.SetSelected(c.Start)) << c.Name;
        bool Result = false;
        switch (c.Op)
        {
        case NEXT: Result = Inv.SelectNext(); break;
        case PREVIOUS: Result = Inv.SelectPrevious(); break;
        case LAST: Result = Inv.SelectLast(); break;
        case SELECT: Result = Inv.Select(c.Arg.Category, c.Arg.Index); break;
        case SET: Result = Inv.SetSelected(c.Arg); break;
        }
        EXPECT_EQ(Result, c.Result) << c.Name;
        EXPECT_EQ(Str(Inv.GetSelected()), Str(c.Selected)) << c.Name;
        EXPECT_EQ(Str(Inv.GetLastSelected()), Str(c.LastAfter)) << c.Name;
    }
}

TEST(Inventory, SelectLastSwapsBackAndForth)
{
    sLoaded Loaded({{1, 5, 12}, {3, 3, 30}});
    cInventory& Inv = Loaded.Inv;
    ASSERT_TRUE(Inv.SelectNext()); // off the empty melee category, onto the pistol
    ASSERT_TRUE(Inv.Select(WEAPON_RIFLE, 0));
    // Construction leaves (0, 0) current; SelectNext reaches the pistol (1, 0) and Select the
    // rifle (3, 0), leaving (1, 0) as last. Each SelectLast therefore alternates between
    // categories 1 and 3.
    for (int Swap : {1, 3, 1, 3})
    {
        EXPECT_TRUE(Inv.SelectLast());
        EXPECT_EQ(Inv.GetSelected().Category, Swap);
    }
}

TEST(Inventory, SelectedWeaponAndRenew)
{
    cInventory Empty;
    // A fresh inventory starts at (0, 0) with nothing carried, so no weapon is selected.
    EXPECT_EQ(Empty.GetSelectedWeapon(), nullptr);
    EXPECT_EQ(Str(Empty.GetSelected()), "(0, 0)");

    sLoaded Loaded({{1, 5, 12}, {3, 3, 30}, {3, 9, 30}});
    cInventory& Inv = Loaded.Inv;
    // Counts carried weapons across all categories: one pistol plus two rifles.
    EXPECT_EQ(Inv.GetNumWeapons(), 3);
    Inv.SetSelected(S(3, 1));
    ASSERT_EQ(Inv.GetSelectedWeapon(), &Inv.GetInventory()[WEAPON_RIFLE][1]);
    EXPECT_EQ(Inv.GetSelectedWeapon()->Ammo, 9);
    // (3, 2) is accepted although only two rifles are carried; the selected weapon is then null
    // rather than an error.
    Inv.SetSelected(S(3, 2));
    EXPECT_EQ(Inv.GetSelectedWeapon(), nullptr);

    // Empties the captured log first, so the search below finds only the refusal logged by this
    // call.
    ClearLog();
    EXPECT_FALSE(Inv.SetSelected(S(7, 0)));
    EXPECT_NE(LogText().find("Weapon selection refused: category 7, index 0"), std::string::npos) << LogText();

    Inv.SetSelected(S(3, 1));
    // Renew empties the carried weapons but keeps the selection, which now names nothing;
    // SelectNext then finds no weapon and fails.
    Inv.Renew();
    EXPECT_EQ(Inv.GetNumWeapons(), 0);
    EXPECT_EQ(Str(Inv.GetSelected()), "(3, 1)"); // the selection stays
    EXPECT_EQ(Inv.GetSelectedWeapon(), nullptr);
    EXPECT_FALSE(Inv.SelectNext());
}

} // namespace
