/*
 * Checks the player colour table by index, how characters and teams choose the colour of their
 * names, a character's default box and build-dependent flags, and death read from the animation
 * name.
 */
#include <gtest/gtest.h>

#include <string>

#include "Char.h"
#include "PlayerColour.h"
#include "Team.h"

namespace
{

// The index is masked to its low three bits, so 9 repeats index 1 and -1 gives 7.
TEST(PlayerColour, CodesAndNamesByIndex)
{
    struct
    {
        int Index;
        const char* Code;
        const char* Name;
    } Cases[] = {
        {0, "ffff0000", "Red"},    {1, "ff0000ff", "Blue"},   {2, "ff00ff00", "Green"},
        {3, "ffffff00", "Yellow"}, {4, "ffaa00aa", "Violet"}, {5, "ff00ffff", "Teal"},
        {6, "ffff7f00", "Orange"}, {7, "ff007f00", "Dark green"},
        {9, "ff0000ff", "Blue"},   // taken & 7
        {-1, "ff007f00", "Dark green"},
    };
    for (const auto& c : Cases)
    {
        EXPECT_EQ(GetIndexColour(c.Index).GetColourString(), c.Code) << c.Index;
        EXPECT_EQ(GetIndexName(c.Index), c.Name) << c.Index;
    }
}

// An explicit index wins, then the team's colour (Orange was built with index 6), then the
// character's own index.
TEST(Character, ColouredNameByIndexTeamOrPlayer)
{
    cChar Ann;
    Ann.GetName() = "Ann";
    Ann.SetIndex(9);
    EXPECT_EQ(Ann.GetColouredName(-1), "|cff0000ffAnn|r"); // no team: own index 9, blue
    EXPECT_EQ(Ann.GetColouredName(4), "|cffaa00aaAnn|r");

    cTeam Orange("Orange Team", 6);
    Orange.AddChar(Ann);
    EXPECT_EQ(Ann.GetColouredName(-1), "|cffff7f00Ann|r"); // the team's colour
    EXPECT_EQ(Ann.GetColouredName(0), "|cffff0000Ann|r");  // an explicit index wins
    EXPECT_EQ(Orange.GetColouredName(), "|cffff7f00Orange Team|r");
}

// A fresh character has a 30 x 93 box offset by 35, 7; only server builds give it the solid and
// gravity flags and a gravity acceleration.
TEST(Character, BoxAndBuildFlags)
{
    cChar c;
    EXPECT_EQ(c.GetBinding().x, 35);
    EXPECT_EQ(c.GetBinding().y, 7);
    EXPECT_EQ(c.GetBinding().w, 30);
    EXPECT_EQ(c.GetBinding().h, 93);
    EXPECT_EQ(c.GetTeam(), nullptr);
    EXPECT_EQ(c.GetInventory().GetNumWeapons(), 0);
#ifdef TAVRUNE_SERVER
    EXPECT_EQ(c.GetFlags(), cEntity::FLAG_SOLID | cEntity::FLAG_GRAVITY);
    EXPECT_NE(c.GetAcc().GetAcc("gravity"), nullptr);
#else
    EXPECT_EQ(c.GetAcc().GetAcc("gravity"), nullptr);
#endif
}

// Only the exact names char_dying and char_dead count as dead; case matters.
TEST(Character, DeadByAnimationName)
{
    struct
    {
        const char* Anim;
        bool Dead;
    } Cases[] = {
        {"char_dying", true}, {"char_dead", true}, {"char_idle", false}, {"", false}, {"Char_dead", false},
    };
    for (const auto& c : Cases)
    {
        cChar Ch;
        Ch.GetAnimation().SetAnim(c.Anim, nullptr);
        EXPECT_EQ(Ch.IsDead(), c.Dead) << c.Anim;
    }
}

} // namespace
