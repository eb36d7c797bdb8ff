/*
 * Checks cStateManager's call order with template states that append their letter and purpose to
 * g_Calls and answer from g_Answer, which the fixture resets to all true before each test. Pushes,
 * pops, refused init or bring-forward, emptying the stack, and a state replacing itself mid-frame
 * are each compared against the exact call trace.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/StateManager.h"

namespace
{
// Every call is recorded as "<state><purpose> ".
std::string g_Calls;
// Indexed by state number and purpose, so purposes must stay below 7.
bool g_Answer[3][7];
// Lets the free function Replacer reach the fixture's stack.
cStateManager* g_pStack;

template <int N>
bool State(void*, short Purpose)
{
    g_Calls += static_cast<char>('P' + N);
    g_Calls += std::to_string(Purpose) + " ";
    return g_Answer[N][Purpose];
}

class StateStack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Calls.clear();
        for (auto& Row : g_Answer)
            for (bool& b : Row)
                b = true;
        g_pStack = &m_Stack;
    }
    cStateManager m_Stack;
};
}  // namespace

TEST_F(StateStack, PushAndPopSendBrought)
{
    m_Stack.Push(State<0>, nullptr, true);
    m_Stack.Push(State<1>, nullptr, true);
    EXPECT_EQ(g_Calls, "P0 P6 Q0 ");
    g_Calls.clear();
    EXPECT_TRUE(m_Stack.Pop(nullptr, true));
    EXPECT_EQ(g_Calls, "Q2 P5 ");
}

TEST_F(StateStack, RefusedInitIsRemovedAtOnce)
{
    m_Stack.Push(State<0>, nullptr, true);
    g_Answer[1][PURPOSE_INIT] = false;
    g_Calls.clear();
    EXPECT_TRUE(m_Stack.Push(State<1>, nullptr, true));
    // Q refuses its init, so it is removed at once and P is brought back on top; the push still
    // returns true.
    EXPECT_EQ(g_Calls, "P6 Q0 Q2 P5 ");
    EXPECT_EQ(m_Stack.GetTopState()->Function, &State<0>);
}

TEST_F(StateStack, PopAllOrder)
{
    m_Stack.Push(State<0>, nullptr, false);
    m_Stack.Push(State<1>, nullptr, false);
    m_Stack.Push(State<2>, nullptr, false);
    g_Calls.clear();
    EXPECT_TRUE(m_Stack.PopAll(nullptr));
    EXPECT_EQ(g_Calls, "R2 Q5 Q2 P5 P2 ");
    EXPECT_EQ(m_Stack.GetTopState(), nullptr);
}

TEST_F(StateStack, RefusedBroughtForwardCascades)
{
    m_Stack.Push(State<0>, nullptr, false);
    m_Stack.Push(State<1>, nullptr, false);
    m_Stack.Push(State<2>, nullptr, false);
    g_Answer[1][PURPOSE_BROUGHT_FORWARD] = false;
    g_Calls.clear();
    m_Stack.Pop(nullptr, true);
    // Q refuses being brought forward after R goes, so Q is removed too and P becomes the top.
    EXPECT_EQ(g_Calls, "R2 Q5 Q2 P5 ");
    EXPECT_EQ(m_Stack.GetTopState()->Function, &State<0>);
}

TEST_F(StateStack, EmptyAndNull)
{
    EXPECT_FALSE(m_Stack.Process(nullptr));
    EXPECT_FALSE(m_Stack.Pop(nullptr, true));
    EXPECT_FALSE(m_Stack.Push(nullptr, nullptr, true));
    EXPECT_EQ(g_Calls, "");
}

namespace
{
// Replaces itself from inside its own frame, as the connection screen does.
bool Replacer(void*, short Purpose)
{
    g_Calls += "X" + std::to_string(Purpose) + " ";
    if (Purpose == PURPOSE_FRAME)
    {
        g_pStack->Pop(nullptr, false);
        g_pStack->Push(State<2>, nullptr, true);
    }
    return true;
}
}  // namespace

TEST_F(StateStack, StateMayReplaceItselfDuringProcess)
{
    m_Stack.Push(State<0>, nullptr, true);
    m_Stack.Push(Replacer, nullptr, true);
    g_Calls.clear();
    EXPECT_TRUE(m_Stack.Process(nullptr));
    // Replacer's own Pop with false sends P no 5, so after X2 only the push of R follows.
    EXPECT_EQ(g_Calls, "X1 X2 P6 R0 ");
    EXPECT_TRUE(m_Stack.FindState(State<2>));
    EXPECT_FALSE(m_Stack.FindState(Replacer));
}
