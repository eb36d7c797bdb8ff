#include <gtest/gtest.h>

#include "framework/RateWindow.h"

TEST(RateWindow, LimitWithinAWindowAndHeldCountAtItsEnd)
{
    cRateWindow Window(3, 1000);
    EXPECT_TRUE(Window.Over(500)) << "no window before the first event";
    EXPECT_EQ(Window.Roll(500), 0u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Window.Take()) << i;
    EXPECT_FALSE(Window.Take());
    EXPECT_FALSE(Window.Take());
    EXPECT_EQ(Window.Passed(), 3u);
    EXPECT_EQ(Window.Held(), 2u);
    // One millisecond before the end the window still holds; at exactly
    // its length a new one opens and hands back what the old one held.
    EXPECT_FALSE(Window.Over(1499));
    EXPECT_EQ(Window.Roll(1499), 0u);
    EXPECT_FALSE(Window.Take());
    EXPECT_TRUE(Window.Over(1500));
    EXPECT_EQ(Window.Roll(1500), 3u);
    EXPECT_EQ(Window.Held(), 0u);
    EXPECT_TRUE(Window.Take());
}

TEST(RateWindow, ClockWrap)
{
    cRateWindow Window(1, 1000);
    Window.Roll(0xFFFFFF00u);
    EXPECT_TRUE(Window.Take());
    EXPECT_FALSE(Window.Take());
    EXPECT_FALSE(Window.Over(0x100u)) << "512 ms later, across the wrap";
    EXPECT_TRUE(Window.Over(0x2E8u)) << "1000 ms later";
    EXPECT_EQ(Window.Roll(0x2E8u), 1u);
}
