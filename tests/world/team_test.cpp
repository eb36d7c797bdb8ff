/*
 * Checks team naming, the team-count limit, how members move between teams, and how a newcomer is
 * auto-assigned. Helpers flatten a team manager or a single team into vectors so whole orderings
 * can be compared at once. cTeamHost stands in as the program host and records each join request
 * made during auto-assignment. Characters outlive the teams that hold them, and each test ends
 * memberships before its characters go.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Char.h"
#include "EntityList.h"
#include "GameHost.h"
#include "Team.h"
#include "support/LogCapture.h"
#include "support/WorldHost.h"

namespace
{

// Team names in the manager's iteration order, which is index order.
std::vector<std::string> Names(const cTeamManager& Teams)
{
    std::vector<std::string> Out;
    for (const cTeam& t : Teams)
        Out.push_back(t.GetName());
    return Out;
}

// Member pointers in the order they joined the team; a moved member goes to the end.
std::vector<cChar*> Members(const cTeam& Team)
{
    return std::vector<cChar*>(Team.begin(), Team.end());
}

// Records the server's team changes without carrying them out.
class cTeamHost : public cTestHost
{
public:
#ifdef TAVRUNE_SERVER
    // Stores the request instead of joining, so a test can inspect what was asked and the
    // character's own team stays unchanged.
    void JoinTeam(cChar& Char, cTeam* pTeam, Sint16 Who) override { Joins.push_back({&Char, pTeam, Who}); }
#endif
    struct sJoin
    {
        cChar* pChar;
        cTeam* pTeam;
        Sint16 Who;
    };
    std::vector<sJoin> Joins;
};

TEST(TeamManager, NamesFromTheColoursThenNumbered)
{
    cTeamManager Teams;
    ASSERT_TRUE(Teams.SetNumTeams(10));
    // The colours run out after eight teams, so team 8 starts the list again with the suffix "
    // #1".
    EXPECT_EQ(Names(Teams), (std::vector<std::string>{"Red Team", "Blue Team", "Green Team", "Yellow Team",
                                                      "Violet Team", "Teal Team", "Orange Team",
                                                      "Dark green Team", "Red Team #1", "Blue Team #1"}));
    EXPECT_EQ(Teams.GetTeam(9)->GetIndex(), 9);
    // An index outside [0, count) gives end() rather than a team.
    EXPECT_EQ(Teams.GetTeam(10), Teams.end());
    EXPECT_EQ(Teams.GetTeam(-1), Teams.end());
}

TEST(TeamManager, CountAboveTheLimitIsRefused)
{
    cTeamManager Teams;
    ASSERT_TRUE(Teams.SetNumTeams(2));
    ClearLog();
    // static_cast<unsigned>(-1) checks that a huge unsigned count is refused too, not wrapped
    // round.
    for (unsigned Count : {cTeamManager::MAX_TEAMS + 1, static_cast<unsigned>(-1)})
    {
        EXPECT_FALSE(Teams.SetNumTeams(Count)) << Count;
        EXPECT_EQ(Teams.GetNumTeams(), 2);
    }
    // The log reports 33, which is MAX_TEAMS + 1, so the limit is 32.
    EXPECT_NE(LogText().find("Number of teams 33 refused"), std::string::npos) << LogText();

    EXPECT_TRUE(Teams.SetNumTeams(cTeamManager::MAX_TEAMS));
    // At 32 teams the last one is index 31: colour 31 % 8 = 7, "Dark green", in round 31 / 8 = 3.
    EXPECT_EQ(Teams.GetTeam(31)->GetName(), "Dark green Team #3");
}

TEST(TeamManager, ShrinkingEndsMembershipsGrowingAddsEmptyTeams)
{
    cTeamManager Teams;
    Teams.SetNumTeams(3);
    cChar a, b, c;
    Teams.GetTeam(0)->AddChar(a);
    Teams.GetTeam(2)->AddChar(b);
    Teams.GetTeam(2)->AddChar(c);

    // Dropping team 2 clears the team of each of its members, so no character keeps a pointer to a
    // removed team.
    Teams.SetNumTeams(2);
    EXPECT_EQ(a.GetTeam(), &*Teams.GetTeam(0));
    EXPECT_EQ(b.GetTeam(), nullptr);
    EXPECT_EQ(c.GetTeam(), nullptr);

    Teams.SetNumTeams(3);
    // The regrown team is new: it has its colour name and no members, and b and c do not come
    // back.
    EXPECT_EQ(Teams.GetTeam(2)->GetName(), "Green Team");
    EXPECT_EQ(Teams.GetTeam(2)->NumMembers(), 0);
    EXPECT_EQ(a.GetTeam(), &*Teams.GetTeam(0)); // growing leaves the others alone

    Teams.SetNumTeams(0);
    EXPECT_EQ(a.GetTeam(), nullptr);
}

TEST(Team, MovingAndRemovingMembers)
{
    cChar a, b, c; // members must outlive their team
    cTeam Red("Red Team", 0), Blue("Blue Team", 1);
    a.SetScore(5);
    b.SetScore(-2);
    c.SetScore(7);
    Red.AddChar(a);
    Red.AddChar(b);
    Red.AddChar(a); // already a member: nothing
    Blue.AddChar(c);
    EXPECT_EQ(Members(Red), (std::vector<cChar*>{&a, &b}));
    // TeamScore sums the members' scores: 5 + (-2) = 3.
    EXPECT_EQ(Red.TeamScore(), 3);

    // AddChar takes a out of Red first, so a character is never in two teams.
    Blue.AddChar(a); // moves
    EXPECT_EQ(Members(Red), (std::vector<cChar*>{&b}));
    EXPECT_EQ(Members(Blue), (std::vector<cChar*>{&c, &a}));
    EXPECT_EQ(a.GetTeam(), &Blue);
    // 7 from c plus 5 from a gives 12.
    EXPECT_EQ(Blue.TeamScore(), 12);

    Red.RemoveChar(a); // not Red's: nothing
    EXPECT_EQ(a.GetTeam(), &Blue);
    EXPECT_EQ(Members(Blue), (std::vector<cChar*>{&c, &a}));

    Blue.RemoveChar(a);
    EXPECT_EQ(a.GetTeam(), nullptr);
    EXPECT_EQ(Members(Blue), (std::vector<cChar*>{&c}));
}

TEST(Team, CopyChangesNoMembership)
{
    cChar a;
    cTeam Red("Red Team", 0);
    Red.AddChar(a);
    {
        cTeam Copy(Red);
        EXPECT_EQ(Copy.NumMembers(), 1);
        // Removing works only through the team that the character points to, so the copy's list is
        // changed but a stays in Red.
        Copy.RemoveChar(a); // a is Red's, not the copy's
    }
    EXPECT_EQ(a.GetTeam(), &Red);
    EXPECT_EQ(Members(Red), (std::vector<cChar*>{&a}));
}

TEST(TeamManager, AutoAssignPicksTheSmallestFirstOnTies)
{
    cTeamHost Host;
    cTeamManager Teams;
    cChar Newcomer;
    // With no teams there is nothing to choose, and no join is requested.
    EXPECT_EQ(Teams.AutoAssign(Newcomer), nullptr); // no teams
    EXPECT_TRUE(Host.Joins.empty());

    struct
    {
        std::vector<int> Sizes;
        int Expected;
    } Cases[] = {
        {{2, 1, 1}, 1},
        {{0, 0, 0}, 0},
        {{3, 2, 2, 1}, 3},
        {{1, 0, 1, 0}, 1},
    };
    for (const auto& c : Cases)
    {
        // Clearing first ends the memberships of the previous case, so every team starts empty.
        Teams.SetNumTeams(0);
        Teams.SetNumTeams(static_cast<unsigned>(c.Sizes.size()));
        // Ten characters cover the largest case, which has eight members.
        std::vector<cChar> Chars(10);
        size_t Next = 0;
        for (size_t t = 0; t < c.Sizes.size(); ++t)
            for (int m = 0; m < c.Sizes[t]; ++m)
                Teams.GetTeam(static_cast<int>(t))->AddChar(Chars[Next++]);
        Host.Joins.clear();

        cTeam* pTeam = Teams.AutoAssign(Newcomer);
        // For example {3, 2, 2, 1} gives team 3 as the smallest; {1, 0, 1, 0} ties on 0 and takes
        // the first, team 1.
        ASSERT_EQ(pTeam, &*Teams.GetTeam(c.Expected)) << c.Expected;
#ifdef TAVRUNE_SERVER
        // The program carries the change out and tells every client.
        ASSERT_EQ(Host.Joins.size(), 1u);
        EXPECT_EQ(Host.Joins[0].pChar, &Newcomer);
        EXPECT_EQ(Host.Joins[0].pTeam, pTeam);
        // -1 is the value AutoAssign passes as Who.
        EXPECT_EQ(Host.Joins[0].Who, -1);
#else
        EXPECT_TRUE(Host.Joins.empty());
#endif
        EXPECT_EQ(Newcomer.GetTeam(), nullptr); // only the program's JoinTeam joins
        // Ends the memberships while Chars still exists, since the teams hold pointers to its
        // elements.
        Teams.SetNumTeams(0); // before Chars goes
    }
}

} // namespace
