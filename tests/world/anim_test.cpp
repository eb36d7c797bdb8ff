/*
 * Checks how an animation instance turns elapsed time into a frame number, which refusals it logs,
 * how Update advances or wraps the time, and how binding, copying and assignment treat the shared
 * cAnim. Most checks are tables whose rows each run on a fresh instance, with failure messages
 * naming the row's inputs. Logged text is read back through ClearLog and LogText, so a clear just
 * before the call under check limits the comparison to that call. The list and link-order checks
 * build only with TAVRUNE_CLIENT.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Anim.h"
#include "support/LogCapture.h"

namespace
{

// One row: the animation's type, frame count and length in milliseconds, the instance's elapsed
// time, and the frame expected, -1 for none.
struct FrameCase
{
    Anim_Type Type;
    short Frames;
    float Length;
    float Elapsed;
    int Expected;
};

// The caller owns Anim, so it outlives the instance, which binds it here without taking ownership.
int FrameAt(const FrameCase& c, cAnim& Anim)
{
    Anim.InitAnim(c.Frames, c.Length, c.Type);
    cAnimInstance Inst;
    Inst.SetAnim(&Anim);
    Inst.SetElapsed(c.Elapsed);
    return Inst.GetFrameNum();
}

TEST(AnimFrame, FrameFromElapsedTime)
{
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    // Worked rows: 4 normal frames over 400 ms give 100 ms a frame, so 300 lands on frame 3 and
    // 399.9 still on 3; the pendulum splits 600 ms into six 100 ms steps, so 599 falls in the
    // sixth step, frame 1.
    const FrameCase Cases[] = {
        // Normal: 4 frames over 400 ms, 100 ms each.
        {ANIM_TYPE_NORMAL, 4, 400, 0, 0},
        {ANIM_TYPE_NORMAL, 4, 400, 99, 0},
        {ANIM_TYPE_NORMAL, 4, 400, 100, 1},
        {ANIM_TYPE_NORMAL, 4, 400, 300, 3},
        {ANIM_TYPE_NORMAL, 4, 400, 399.9f, 3},
        // Pendulum: 4 frames over 600 ms run 0 1 2 3 2 1.
        {ANIM_TYPE_PENDEL, 4, 600, 0, 0},
        {ANIM_TYPE_PENDEL, 4, 600, 100, 1},
        {ANIM_TYPE_PENDEL, 4, 600, 200, 2},
        {ANIM_TYPE_PENDEL, 4, 600, 300, 3},
        {ANIM_TYPE_PENDEL, 4, 600, 400, 2},
        {ANIM_TYPE_PENDEL, 4, 600, 500, 1},
        {ANIM_TYPE_PENDEL, 4, 600, 599, 1},
        // A pendulum of two frames is a normal animation.
        {ANIM_TYPE_PENDEL, 2, 200, 50, 0},
        {ANIM_TYPE_PENDEL, 2, 200, 150, 1},
        // Below the start is raised to the first frame; a NaN time too.
        {ANIM_TYPE_NORMAL, 4, 400, -50, 0},
        {ANIM_TYPE_NORMAL, 4, 400, NaN, 0},
        // No frames at all: nothing to draw.
        {ANIM_TYPE_NORMAL, 0, 400, 10, -1},
    };
    for (const FrameCase& c : Cases)
    {
        cAnim Anim("a");
        EXPECT_EQ(FrameAt(c, Anim), c.Expected)
            << "type " << c.Type << ", " << c.Frames << " frames, " << c.Length << " ms, at " << c.Elapsed;
    }
}

// Each refusal answers -1 and logs one line; the past-end check comes before the length check, so
// length -5 with elapsed -10 passes it and is refused for its length.
TEST(AnimFrame, EachRefusalLogsItsReason)
{
    cAnim Anim("a");
    Anim.InitAnim(4, 400, ANIM_TYPE_NORMAL);

    // Bind chooses whether the instance gets Anim at all; Length and Elapsed go in through
    // SetTime, over the 400 ms taken on binding.
    struct
    {
        bool Bind;
        float Length, Elapsed;
        const char* Log;
    } Cases[] = {
        {true, 400, 400, "Animation elapsed past end (400 / 400)\n"},
        {false, 400, 10, "There is no animation\n"},
        // Elapsed 0 is not below length 0: the first test speaks.
        {true, 0, 0, "Animation elapsed past end (0 / 0)\n"},
        {true, -5, -10, "No length at the animation\n"},
    };
    for (const auto& c : Cases)
    {
        cAnimInstance Inst;
        if (c.Bind)
            Inst.SetAnim(&Anim);
        Inst.SetTime(c.Length, c.Elapsed);
        ClearLog();
        EXPECT_EQ(Inst.GetFrameNum(), -1);
        EXPECT_EQ(LogText(), c.Log);
    }

    // A type value outside the enum is refused with its own message.
    cAnim Odd("odd");
    Odd.InitAnim(3, 300, static_cast<Anim_Type>(7));
    cAnimInstance Inst;
    Inst.SetAnim(&Odd);
    ClearLog();
    EXPECT_EQ(Inst.GetFrameNum(), -1);
    EXPECT_EQ(LogText(), "Invalid animation type\n");
}

// With Sequence the elapsed time wraps modulo the length: 390 + 30 = 420 becomes 20, and 0 + 1230
// becomes 30; without it, passing the end restarts at 0. A length of zero or less leaves the time
// as it was.
TEST(AnimUpdate, LoopsWithSequenceAndRestartsWithout)
{
    struct
    {
        float Length, Start, Step;
        bool Sequence;
        float Expected;
    } Cases[] = {
        {400, 390, 30, true, 20},
        {400, 390, 30, false, 0},
        {400, 100, 30, true, 130},
        {400, 100, 30, false, 130},
        {400, 370, 30, true, 0},  // reaching the length exactly wraps
        {400, 0, 1230, true, 30}, // several passes at once
        {0, 10, 30, true, 10},    // no length: not advanced
        {-1, 10, 30, false, 10},
        // A tiny length or huge step cannot hang the frame.
        {1e-6f, 0, 1e9f, true, std::fmod(1e9f, 1e-6f)},
        {400, 0, 3.0e38f, true, std::fmod(3.0e38f, 400.0f)},
        {400, 0, std::numeric_limits<float>::infinity(), true, 0},
    };
    for (const auto& c : Cases)
    {
        cAnimInstance Inst;
        Inst.SetTime(c.Length, c.Start);
        Inst.Update(c.Step, c.Sequence);
        EXPECT_FLOAT_EQ(Inst.GetElapsed(), c.Expected)
            << c.Start << " + " << c.Step << " of " << c.Length << (c.Sequence ? " in sequence" : "");
    }
}

// Binding takes the length from the animation and keeps the elapsed time; naming an animation with
// no list keeps the name but clears the binding, length and elapsed time.
TEST(AnimInstance, SetAnimByNameWithoutListUnbindsButKeepsName)
{
    cAnim Anim("walk");
    Anim.InitAnim(2, 250, ANIM_TYPE_NORMAL);
    cAnimInstance Inst;
    Inst.SetAnim(&Anim);
    EXPECT_EQ(Inst.GetLength(), 250);
    Inst.SetElapsed(30);
    Inst.SetAnim(&Anim);
    EXPECT_EQ(Inst.GetElapsed(), 30); // binding keeps the elapsed time

    Inst.SetAnim("char_dead", nullptr);
    EXPECT_EQ(Inst.GetName(), "char_dead");
    EXPECT_EQ(Inst.GetAnim(), nullptr);
    EXPECT_EQ(Inst.GetLength(), 0);
    EXPECT_EQ(Inst.GetElapsed(), 0);
}

// Run under AddressSanitizer these catch a double delete or a leak.
TEST(AnimInstance, CopiesShareButNeverOwnTheAnimation)
{
    // Passing true makes Owner own the heap animation; copies point at it without owning, so only
    // Owner's destructor frees it.
    cAnimInstance Owner;
    Owner.SetAnim(new cAnim("own"), true);
    Owner.SetTime(100, 10);
    {
        cAnimInstance Copy(Owner);
        EXPECT_EQ(Copy.GetAnim(), Owner.GetAnim());
        EXPECT_EQ(Copy.GetElapsed(), 10);
        EXPECT_NE(Copy, Owner); // ownership takes part in equality

        cAnimInstance Assigned;
        Assigned.SetAnim(new cAnim("other"), true);
        Assigned = Owner; // frees its own animation, shares Owner's
        EXPECT_EQ(Assigned.GetAnim(), Owner.GetAnim());
    }
    ASSERT_NE(Owner.GetAnim(), nullptr);
    EXPECT_EQ(Owner.GetAnim()->GetName(), "own");

    // Assigning a sharing copy back keeps the owner owning.
    cAnimInstance Copy(Owner);
    Owner = Copy;
    Owner = Owner;
    cAnimInstance Plain;
    EXPECT_NE(Owner, Plain);
}

// Assignment takes the name, type, length and every frame with its Specials and per-frame Links;
// in client builds Dst keeps its own animation-level link list, so its entry's ZOrder stays 2.
TEST(Anim, AssignmentCopiesFramesNotLinks)
{
    cAnim Src("src");
    Src.InitAnim(3, 120, ANIM_TYPE_PENDEL);
    Src[1].Specials = 7;
    Src[1].Links.push_back(sAnimLink{2, Point2D(1, 2), 0.5f});
    cAnim Dst("dst");
#ifdef TAVRUNE_CLIENT
    cAnim Other("other");
    Src.GetLinks().push_back(sLinkedAnim(&Other, 1, 0));
    Dst.GetLinks().push_back(sLinkedAnim(&Other, 2, 0));
#endif
    Dst = Src;
    EXPECT_EQ(Dst.GetName(), "src");
    EXPECT_EQ(Dst.GetType(), ANIM_TYPE_PENDEL);
    EXPECT_EQ(Dst.GetLength(), 120);
    ASSERT_EQ(Dst.GetNumFrames(), 3);
    EXPECT_EQ(Dst[1].Specials, 7u);
    EXPECT_EQ(Dst[1].Links.size(), 1u); // a frame's attachment points are the frame's
#ifdef TAVRUNE_CLIENT
    ASSERT_EQ(Dst.GetLinks().size(), 1u); // its own links stay
    EXPECT_EQ(Dst.GetLinks().front().ZOrder, 2);
#endif

    Dst.InitAnim(-3, 10, ANIM_TYPE_NORMAL);
    EXPECT_EQ(Dst.GetNumFrames(), 0);
}

#ifdef TAVRUNE_CLIENT
// Names compare case-sensitively: a second "walk" gives nullptr while "Walk" is a separate entry,
// and removing one leaves the other. Binding by a name the list lacks leaves the instance unbound.
TEST(AnimList, NamesAreUniqueAndExact)
{
    cAnimList List;
    cAnim* pWalk = List.AddAnim("walk");
    ASSERT_NE(pWalk, nullptr);
    pWalk->InitAnim(2, 500, ANIM_TYPE_NORMAL);
    EXPECT_EQ(List.AddAnim("walk"), nullptr);
    ASSERT_NE(List.AddAnim("Walk"), nullptr);
    EXPECT_EQ(List.GetAnim("walk"), pWalk);
    EXPECT_EQ(List.GetAnimIte(nullptr), List.end());

    cAnimInstance Inst;
    Inst.SetAnim("walk", &List);
    EXPECT_EQ(Inst.GetAnim(), pWalk);
    EXPECT_EQ(Inst.GetLength(), 500);
    Inst.SetAnim("run", &List);
    EXPECT_EQ(Inst.GetAnim(), nullptr);

    List.RemoveAnim("walk");
    EXPECT_EQ(List.GetAnim("walk"), nullptr);
    EXPECT_NE(List.GetAnim("Walk"), nullptr);
}

// Sorting looks at ZOrder alone: 3, -1, 0 come out -1, 0, 3 whatever their animation or third
// field.
TEST(AnimList, LinksOrderByZOrderAlone)
{
    cAnim a("a"), b("b");
    std::list<sLinkedAnim> Links{{&a, 3, 0}, {&b, -1, 9}, {&a, 0, 1}};
    Links.sort();
    std::vector<int> Order;
    for (const sLinkedAnim& l : Links)
        Order.push_back(l.ZOrder);
    EXPECT_EQ(Order, (std::vector<int>{-1, 0, 3}));
}
#endif

} // namespace
