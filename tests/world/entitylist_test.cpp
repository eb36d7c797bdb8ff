/*
 * Exercises the entity registry through its public calls: choosing identifiers on add, looking up
 * by identifier and by pointer, removing, owning copied and taken entities, and querying living
 * entities by level, range and health. Per build, it also covers clearing the registry and
 * reaching it through the game host. Every test but the last builds its own cEntityList on the
 * stack; the last goes through the program's singleton while a cTestHost is alive. The expected
 * identifier lists come from iterating the registry, so they also check that entries keep the
 * order they were added in.
 */
#include <gtest/gtest.h>

#include <vector>

#include "EntityList.h"
#include "GameHost.h"
#include "support/WorldHost.h"

namespace
{

// Gives distinct level pointers without building levels, valid for index 0 or 1 only, since the
// storage holds two bytes; the tests use them only as addresses to compare.
cLevel* FakeLevel(int i)
{
    static char Storage[2];
    return reinterpret_cast<cLevel*>(&Storage[i]);
}

// Collects identifiers in iteration order, so each comparison checks both which entries exist and
// their order of addition.
std::vector<Uint32> IDs(const cEntityList& List)
{
    std::vector<Uint32> Out;
    for (const sEntity& e : List)
        Out.push_back(e.ID);
    return Out;
}

TEST(EntityRegistry, IdentifierRules)
{
    cEntityList List;
    cEntity a, b, c, d, e;
    // Asking for 0 lets the registry count; the counter hands out 1 first.
    EXPECT_EQ(List.AddEntity(&a, 0, false, false), 1u);
    EXPECT_EQ(List.AddEntity(&b, 50, false, false), 50u); // free: taken as given
    EXPECT_EQ(List.AddEntity(&c, 3, false, false), 3u);
    EXPECT_EQ(List.AddEntity(&d, 0, false, false), 2u);   // the counter was left alone
    EXPECT_EQ(List.AddEntity(&e, 50, false, false), 4u);  // taken: next free counted, 3 skipped
    EXPECT_EQ(IDs(List), (std::vector<Uint32>{1, 50, 3, 2, 4}));

    // Removing does not lower the counter.
    List.RemoveEntity(4u);
    cEntity f;
    // 4 came from the counter and was removed, yet the counter still stands at 4, so the next
    // counted identifier is 5 and 4 is not reused.
    EXPECT_EQ(List.AddEntity(&f, 0, false, false), 5u);

    EXPECT_EQ(List.GetEntity(50), &b);
    EXPECT_EQ(List.GetEntity(4), nullptr);
    EXPECT_EQ(List.GetID(&c), 3u);
    // e's only entry was removed above, so looking up its pointer answers ENTITY_ID_NONE.
    EXPECT_EQ(List.GetID(&e), ENTITY_ID_NONE);
    List.RemoveEntity(&e); // not registered: nothing
    // An unknown identifier is ignored as well; the five entries checked below are untouched.
    List.RemoveEntity(999u);
    EXPECT_EQ(IDs(List), (std::vector<Uint32>{1, 50, 3, 2, 5}));
}

TEST(EntityRegistry, CounterWrapSkipsReservedAndLiveIdentifiers)
{
    cEntityList List;
    cEntity Old1, Old2, a, b, c;
    List.AddEntity(&Old1, 1, false, false);
    List.AddEntity(&Old2, 2, false, false);
    // Places the counter two below the top of the 32-bit range so the next two adds exercise
    // wrapping.
    List.SetLastCounted(0xFFFFFFFD);
    EXPECT_EQ(List.AddEntity(&a, 0, false, false), 0xFFFFFFFEu);
    // 0xFFFFFFFF means "not registered", 0 means "choose", 1 and 2 are in use.
    EXPECT_EQ(List.AddEntity(&b, 0, false, false), 3u);
    EXPECT_EQ(List.GetID(&b), 3u);
    List.RemoveEntity(&Old1);
    List.SetLastCounted(0xFFFFFFFE);
    // With Old1 gone, the same wrap from 0xFFFFFFFE now lands on the freed 1.
    EXPECT_EQ(List.AddEntity(&c, 0, false, false), 1u);
}

TEST(EntityRegistry, EntityRegisteredTwiceAnswersFirstEntry)
{
    cEntityList List;
    cEntity a, b;
    List.AddEntity(&a, 7, false, false);
    List.AddEntity(&b, 8, false, false);
    // The same pointer gets a second entry; AddEntity does not refuse it.
    List.AddEntity(&a, 9, false, false);
    EXPECT_EQ(List.GetID(&a), 7u);
    // Removing by pointer drops only the earliest entry, 7, so the lookups now find entry 9.
    List.RemoveEntity(&a);
    EXPECT_EQ(List.GetID(&a), 9u);
    EXPECT_EQ(List.GetEntity(9), &a);
    EXPECT_EQ(List.GetEntity(7), nullptr);
    List.RemoveEntity(&a);
    EXPECT_EQ(List.GetID(&a), ENTITY_ID_NONE);
    EXPECT_EQ(IDs(List), (std::vector<Uint32>{8}));
}

// Run under AddressSanitizer these catch a leak, a double delete or a use
// of a deleted entity.
TEST(EntityRegistry, OwnershipOfCopiesAndTakenEntities)
{
    cEntity Local;
    Local.GetPosition().x = 42;
    {
        cEntityList List;
        cEntity* pHeap = new cEntity;
        // With both flags true the entry holds pHeap itself and owns it, as the lookup and the
        // removal below show.
        const Uint32 Taken = List.AddEntity(pHeap, 10, true, true);
        // With the flags true, false the registry stores and owns a heap copy of Local, so the
        // pointer it answers differs from &Local.
        const Uint32 Copied = List.AddEntity(&Local, 11, true, false);
        const Uint32 Shared = List.AddEntity(&Local, 12, false, false);

        EXPECT_EQ(List.GetEntity(Taken), pHeap);
        cEntity* pCopy = List.GetEntity(Copied);
        ASSERT_NE(pCopy, &Local);
        EXPECT_EQ(pCopy->GetPosition().x, 42);
        EXPECT_EQ(List.GetEntity(Shared), &Local);
        EXPECT_EQ(List.GetID(&Local), 12u); // the copy is another entity

        List.RemoveEntity(Taken); // deletes pHeap
        List.RemoveEntity(Shared); // leaves Local alone
        // The registry's end deletes the copy.
    }
    // Local is unchanged after the registry's end, because only pHeap and the copy were owned.
    EXPECT_EQ(Local.GetPosition().x, 42);
}

TEST(EntityRegistry, EntryCopiesOwnTheirOwnEntity)
{
    // An owning entry (third argument true) gives each copy of itself its own duplicate of the
    // entity.
    sEntity Owning(1, new cEntity, true);
    Owning.pEntity->GetHealth().HP = 5;
    sEntity Copy(Owning);
    ASSERT_NE(Copy.pEntity, Owning.pEntity);
    EXPECT_EQ(Copy.pEntity->GetHealth().HP, 5);

    cEntity Plain;
    sEntity Other(2, &Plain, false);
    Copy = Other; // deletes its own copy, then refers to Plain
    EXPECT_EQ(Copy.pEntity, &Plain);
    EXPECT_FALSE(Copy.Allocated);
    Other = Owning;
    EXPECT_TRUE(Other.Allocated);
    EXPECT_NE(Other.pEntity, Owning.pEntity);
    // Self-assignment must keep the owned entity alive; HP still reads 5 through it.
    Other = Other;
    EXPECT_EQ(Other.pEntity->GetHealth().HP, 5);
}

TEST(EntityRegistry, LivingEntitiesByLevelRangeAndHealth)
{
    cEntityList List;
    struct Setup
    {
        Uint32 ID;
        float HP, Cur;
        int Level;
        float x;
    };
    const Setup Setups[] = {
        {1, 100, 50, 0, 0},
        {2, 0, 50, 0, 0},    // no maximum: not living
        {3, 100, 0, 0, 0},   // no hit points left
        {4, 100, 100, 1, 0}, // other level
        {5, 100, 10, 0, 100},
    };
    cEntity Entities[5];
    for (int i = 0; i < 5; ++i)
    {
        cEntity& e = Entities[i];
        e.GetHealth() = sHealth(Setups[i].HP, Setups[i].Cur, 0);
        e.GetPosition() = sPosition(Setups[i].x, 0, FakeLevel(Setups[i].Level));
        // A 20 by 20 size gives a half-width and half-height of 10, which the distances in the
        // range cases use.
        e.SetSize(20, 20);
        List.AddEntity(&e, Setups[i].ID, false, false);
    }
    // The range is measured to a box centred on the position, whatever its
    // offset says.
    Entities[4].GetBinding().x = 0;

    struct
    {
        cLevel* pLevel;
        float x, y, Range;
        std::vector<Uint32> Expected;
    } Cases[] = {
        {nullptr, 0, 0, 0, {1, 4, 5}},
        {FakeLevel(0), 0, 0, 0, {1, 5}},
        {FakeLevel(0), 0, 0, 90, {1, 5}},   // 100 away, half-width 10
        {FakeLevel(0), 0, 0, 89.9f, {1}},
        {FakeLevel(0), 100, 0, 1, {5}},
        {FakeLevel(0), 0, 40, 30, {1}},     // 40 below, half-height 10
        {FakeLevel(0), 0, 40, 29.9f, {}},
        {FakeLevel(0), 0, 1000, -1, {}},    // a negative range squares to a range
    };
    // As the table expects, a null level matches entities on every level and range 0 sets no
    // distance limit. Otherwise the point must lie within range of the entity's box: entity 5 at x
    // 100 is 100 - 10 = 90 away, so range 90 includes it and 89.9 does not.
    for (const auto& c : Cases)
    {
        std::vector<Uint32> Got;
        for (sEntity* p : List.GetLivingEntities(c.pLevel, c.x, c.y, c.Range))
            Got.push_back(p->ID);
        EXPECT_EQ(Got, c.Expected) << "at " << c.x << "," << c.y << " range " << c.Range;
    }
}

#ifdef TAVRUNE_CLIENT
// Clear must empty the pointer index too: a becomes unknown, and identifier 4 can be given again.
TEST(EntityRegistry, ClearDropsEveryEntryAndItsIndex)
{
    cEntityList List;
    cEntity a;
    List.AddEntity(&a, 4, false, false);
    List.AddEntity(new cEntity, 5, true, true);
    List.Clear();
    EXPECT_TRUE(List.empty());
    EXPECT_EQ(List.GetEntity(4), nullptr);
    EXPECT_EQ(List.GetID(&a), ENTITY_ID_NONE);
    EXPECT_EQ(List.AddEntity(&a, 4, false, false), 4u);
}
#endif

TEST(GameHost, WorldReachesTheProgramsRegistry)
{
    cTestHost Host;
    cEntity e;
    EXPECT_EQ(cGameHost::GetSingleton().GetEntityList(), &cEntityList::GetSingleton());
#ifdef TAVRUNE_SERVER
    // The expected 1 holds only while nothing else is registered in the program's registry;
    // AddedFlags then records the flags the host was told about.
    EXPECT_EQ(cGameHost::GetSingleton().AddEntity(e, ENTITY_EVERYTHING, -1, false, 0), 1u);
    ASSERT_FALSE(Host.AddedFlags.empty());
    EXPECT_EQ(Host.AddedFlags.back(), ENTITY_EVERYTHING);
    cGameHost::GetSingleton().RemoveEntity(e, false);
#else
    cGameHost::GetSingleton().GetEntityList()->AddEntity(&e, 9, false, false);
    EXPECT_EQ(cEntityList::GetSingleton().GetID(&e), 9u);
#endif
}

} // namespace
