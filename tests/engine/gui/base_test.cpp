/*
 * Tests how cBaseGUIObject spreads presses, motion and painting over its children, and how it
 * keeps one focus holder that GetFocus reads from any object. cProbe records every callback it
 * gets in a shared log and can run a hook during dispatch, so a test can change the child list
 * mid-event. The fixture builds a root with three side-by-side children. TearDown releases
 * whatever holds the focus, so no holder outlives the test. The tests cover hit edges, enter and
 * leave, focus cycling with wrap, and how clearing, removal and destruction drop the holder.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/GUIBase.h"
#include "gui_helpers.h"

namespace
{
// A widget that writes every call it gets into a shared log.
class cProbe : public cBaseGUIObject
{
public:
    // The position is set at construction. Log is held by reference, so it must outlive the probe.
    cProbe(std::string Name, std::vector<std::string>& Log, SDL_Rect r) : m_Name(std::move(Name)), m_Log(Log)
    {
        SetPos(r);
    }
    void Focused(bool Flag) override { m_Log.push_back(m_Name + (Flag ? " focused" : " unfocused")); }
    void MouseFocus(bool Flag) override { m_Log.push_back(m_Name + (Flag ? " enter" : " leave")); }
    // The name is logged before OnDown runs, so a hook that changes the tree shows up after this
    // entry. The base handler still runs afterwards.
    void MouseDown(int X, int Y, int Btn, bool Press) override
    {
        m_Log.push_back(m_Name + " down");
        if (OnDown)
            OnDown();
        cBaseGUIObject::MouseDown(X, Y, Btn, Press);
    }
    void MouseMove(int X, int Y, int Btn, int Xrel, int Yrel) override
    {
        m_Log.push_back(m_Name + " move");
        cBaseGUIObject::MouseMove(X, Y, Btn, Xrel, Yrel);
    }
    // As with MouseDown, the entry comes before OnPaint and the base Paint runs last.
    void Paint() override
    {
        m_Log.push_back(m_Name + " paint");
        if (OnPaint)
            OnPaint();
        cBaseGUIObject::Paint();
    }
    // These hooks are empty unless a test assigns them; an empty hook is not called.
    std::function<void()> OnDown, OnPaint;

private:
    std::string m_Name;
    std::vector<std::string>& m_Log;
};

// Root 0,0 200x200 with children a (10,10 20x20), b (40,10 20x20), c (70,10 20x20).
class GuiBase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Root.SetPos(SDL_Rect{0, 0, 200, 200});
        Root.AddObject(a);
        Root.AddObject(b);
        Root.AddObject(c);
    }
    // The focus holder is shared by all objects. Releasing it here keeps a pointer to this
    // fixture's destroyed children from surviving into the next test.
    void TearDown() override
    {
        if (cBaseGUIObject::GetFocus())
            cBaseGUIObject::GetFocus()->SetFocus(false);
    }
    std::vector<std::string> Log;
    cBaseGUIObject Root;
    // Log is declared before the probes, so it is built before them and destroyed after them.
    cProbe a{"a", Log, {10, 10, 20, 20}}, b{"b", Log, {40, 10, 20, 20}}, c{"c", Log, {70, 10, 20, 20}};
};

// A press counts x and y from 10 to 29, while motion counts only from 11 to 29. So (10,10) and
// (20,10) press a but do not enter it, and 30 is outside for both.
TEST_F(GuiBase, PressesHitInclusivelyAndMotionStrictly)
{
    struct sCase
    {
        int X, Y;
        bool Press, Move; // a receives the press / counts the point as over it
    } Cases[] = {
        {10, 10, true, false}, {29, 29, true, true}, {30, 20, false, false}, {20, 30, false, false},
        {9, 20, false, false}, {11, 11, true, true}, {20, 10, true, false},
    };
    for (const sCase& k : Cases)
    {
        SCOPED_TRACE(std::to_string(k.X) + "," + std::to_string(k.Y));
        Log.clear();
        Root.MouseDown(k.X, k.Y, 1, true);
        EXPECT_EQ(k.Press, !Log.empty() && Log[0] == "a down");
        Log.clear();
        // The relative motion puts the previous point outside a, so entering logs "a enter" before
        // "a move".
        Root.MouseMove(k.X, k.Y, 0, k.X - 150, 0); // coming from far right
        EXPECT_EQ(k.Move ? (std::vector<std::string>{"a enter", "a move"}) : std::vector<std::string>{}, Log);
    }
}

TEST_F(GuiBase, MotionTellsEnterLeaveAndFeedsTheFocusHolderEverywhere)
{
    // b holds the focus, so every motion also reaches b even outside its rectangle. Moving to
    // 150,150 gives a "leave" and b another move.
    b.SetFocus(true);
    Log.clear();
    Root.MouseMove(20, 20, 0, 0, 0); // staying inside a
    Root.MouseMove(150, 150, 0, 130, 130); // leaving a for nowhere
    EXPECT_EQ((std::vector<std::string>{"a move", "b move", "a leave", "b move"}), Log);

    // The focus holder also sees presses outside its rectangle; others do not.
    Log.clear();
    // A release away from all three children reaches only b, the focus holder.
    Root.MouseDown(150, 150, 1, false);
    EXPECT_EQ(std::vector<std::string>{"b down"}, Log);
}

// a's OnDown hook changes the root's list in the middle of dispatch. Each round rebuilds the list
// as a, b, c, so every case starts from the same order.
TEST_F(GuiBase, DispatchStopsWhenTheChildListChangesUnderIt)
{
    // All three overlap here so that each would receive the press.
    for (cProbe* p : {&a, &b, &c})
        p->SetPos(SDL_Rect{0, 0, 100, 100});
    cProbe Extra{"extra", Log, {0, 0, 100, 100}};
    struct sCase
    {
        const char* Name;
        std::function<void()> InA;
        std::vector<std::string> Calls;
    } Cases[] = {
        {"root cleared", [&] { Root.Clear(true); }, {"a down"}},
        {"a removes itself", [&] { Root.RemoveObject(a); }, {"a down"}},
        // A changed count still lets the next child have the event.
        {"a removes c", [&] { Root.RemoveObject(c); }, {"a down", "b down"}},
        {"a adds a child", [&] { Root.AddObject(Extra); }, {"a down", "b down"}},
    };
    for (const sCase& k : Cases)
    {
        SCOPED_TRACE(k.Name);
        Root.Clear(false);
        for (cProbe* p : {&a, &b, &c})
            Root.AddObject(*p);
        a.OnDown = k.InA;
        Log.clear();
        Root.MouseDown(50, 50, 1, true);
        EXPECT_EQ(k.Calls, Log);
    }

    // Painting stops when the list shrinks under it.
    Root.Clear(false);
    for (cProbe* p : {&a, &b, &c})
        Root.AddObject(*p);
    a.OnDown = nullptr;
    // b's paint removes c and then itself. The expected log shows that c is never painted.
    b.OnPaint = [&] { Root.RemoveObject(c); Root.RemoveObject(b); };
    Log.clear();
    Root.Paint();
    EXPECT_EQ((std::vector<std::string>{"a paint", "b paint"}), Log);
}

// With no holder, FocusNext picks a, the first child. From c it wraps to a, telling c before a.
// FocusPrevious wraps from a back to c, and with no holder it picks c, the last child.
TEST_F(GuiBase, FocusMovesWrapAndTellBothWidgets)
{
    EXPECT_TRUE(Root.FocusNext());
    EXPECT_TRUE(a.GotFocus());
    c.SetFocus(true);
    Log.clear();
    EXPECT_TRUE(Root.FocusNext());
    EXPECT_TRUE(a.GotFocus());
    EXPECT_EQ((std::vector<std::string>{"c unfocused", "a focused"}), Log);
    EXPECT_TRUE(Root.FocusPrevious());
    EXPECT_TRUE(c.GotFocus());
    a.SetFocus(false);
    c.SetFocus(false);
    EXPECT_TRUE(Root.FocusPrevious());
    EXPECT_TRUE(c.GotFocus());

    // A holder outside this tree: nothing changes.
    cBaseGUIObject Other;
    // Other is not in Root's tree, so both moves return false and leave the focus where it is.
    Other.SetFocus(true);
    EXPECT_FALSE(Root.FocusNext());
    EXPECT_FALSE(Root.FocusPrevious());
    EXPECT_EQ(&Other, cBaseGUIObject::GetFocus());
}

TEST_F(GuiBase, ClearRemovalAndDestructionLeaveNoFocusHolder)
{
    // Clear(true) drops b and the focus with it, but b's Focused(false) is never called, as the
    // empty log shows.
    b.SetFocus(true);
    Log.clear();
    Root.Clear(true);
    EXPECT_EQ(nullptr, cBaseGUIObject::GetFocus());
    EXPECT_TRUE(Log.empty()) << "the old holder is not told";
    EXPECT_FALSE(Root.FindObject(b));

    Root.AddObject(b);
    // GetGrandParent gives the root while b is attached and b itself once it has been removed.
    EXPECT_EQ(&Root, b.GetGrandParent());
    b.SetFocus(true);
    Root.RemoveObject(b);
    EXPECT_EQ(nullptr, cBaseGUIObject::GetFocus());
    EXPECT_EQ(&b, b.GetGrandParent());

    {
        // Destroying the holder clears the shared focus.
        cBaseGUIObject Doomed;
        Doomed.SetFocus(true);
    }
    EXPECT_EQ(nullptr, cBaseGUIObject::GetFocus());
}
}  // namespace
