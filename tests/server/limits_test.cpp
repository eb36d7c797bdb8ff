#include <gtest/gtest.h>

#include "AnnounceLimiter.h"
#include "FloodLimit.h"
#include "LoginLimiter.h"

TEST(FloodLimit, ABurstThenTheSteadyRateWithOneReportASecond)
{
    cFloodLimit Limit(2.0, 3.0);
    const Uint32 Start = 5000;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Limit.Take(Start)) << i;
    EXPECT_FALSE(Limit.Take(Start));
    EXPECT_EQ(Limit.DueReport(Start), 1u);  // the first ignored one is reported at once
    EXPECT_FALSE(Limit.Take(Start + 100));
    EXPECT_FALSE(Limit.Take(Start + 200));
    EXPECT_EQ(Limit.DueReport(Start + 200), 0u);  // within the second: counted, not reported
    // Half a second gives one token at two a second.
    EXPECT_TRUE(Limit.Take(Start + 500));
    EXPECT_FALSE(Limit.Take(Start + 500));
    EXPECT_EQ(Limit.DueReport(Start + FLOOD_REPORT_MS), 3u);
    // A long pause refills no more than the burst.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Limit.Take(Start + 60000)) << i;
    EXPECT_FALSE(Limit.Take(Start + 60000));
}

TEST(FloodLimit, AFloodPassesOnlyTheRate)
{
    cFloodLimit Limit(2.0, 8.0);
    int Passed = 0;
    // 1000 lines a second for ten seconds.
    for (Uint32 t = 0; t < 10000; ++t)
        Passed += Limit.Take(t) ? 1 : 0;
    EXPECT_LE(Passed, 8 + 20);
    EXPECT_GE(Passed, 8 + 19);
}

namespace
{
// Wrong tries from Address, each made as soon as the limiter allows,
// within Window ms from Start; how many were checked.
int GuessesWithin(cLoginLimiter& Limit, const std::string& Address, Uint32 Start, Uint32 Window)
{
    int Checked = 0;
    for (Uint32 t = Start; t < Start + Window; t += 10)
    {
        Uint32 Wait = 0;
        bool Report = false;
        if (Limit.MayTry(Address, t, Wait, Report))
        {
            Limit.Failed(Address, t);
            ++Checked;
        }
    }
    return Checked;
}
}  // namespace

TEST(LoginLimiter, WrongTriesMakeTheAddressWaitLongerEachTime)
{
    cLoginLimiter Limit;
    const std::string A = "10.0.0.1";
    Uint32 Wait = 0;
    bool Report = false;
    // The free tries.
    for (int i = 1; i <= LOGIN_FREE_TRIES; ++i)
    {
        ASSERT_TRUE(Limit.MayTry(A, 1000, Wait, Report));
        EXPECT_EQ(Limit.Failed(A, 1000), i);
    }
    ASSERT_TRUE(Limit.MayTry(A, 1000, Wait, Report));
    Limit.Failed(A, 1000);
    // Now one step of waiting; only the first refused try is to be reported.
    EXPECT_FALSE(Limit.MayTry(A, 1100, Wait, Report));
    EXPECT_EQ(Wait, LOGIN_DELAY_STEP_MS - 100);
    EXPECT_TRUE(Report);
    EXPECT_FALSE(Limit.MayTry(A, 1200, Wait, Report));
    EXPECT_FALSE(Report);
    // Another address is not held up.
    EXPECT_TRUE(Limit.MayTry("10.0.0.2", 1200, Wait, Report));
    // The next wrong try doubles the wait.
    ASSERT_TRUE(Limit.MayTry(A, 1000 + LOGIN_DELAY_STEP_MS, Wait, Report));
    Limit.Failed(A, 1000 + LOGIN_DELAY_STEP_MS);
    EXPECT_FALSE(Limit.MayTry(A, 1000 + 3 * LOGIN_DELAY_STEP_MS - 1, Wait, Report));
    EXPECT_EQ(Wait, 1u);
    EXPECT_TRUE(Limit.MayTry(A, 1000 + 3 * LOGIN_DELAY_STEP_MS, Wait, Report));
    // The right password clears the count.
    Limit.Succeeded(A);
    EXPECT_EQ(Limit.Failed(A, 9000), 1);
}

TEST(LoginLimiter, AboutTwentyGuessesAMinuteThenFewer)
{
    cLoginLimiter Limit;
    const int FirstMinute = GuessesWithin(Limit, "10.0.0.1", 1000, 60000);
    EXPECT_GE(FirstMinute, 15);
    EXPECT_LE(FirstMinute, 22);
    const int Later = GuessesWithin(Limit, "10.0.0.1", 61000, 60000);
    EXPECT_LT(Later, FirstMinute / 2);
    // Guessing on without a pause: a few a minute, never none.
    GuessesWithin(Limit, "10.0.0.1", 121000, 8 * 60000);
    const int Tenth = GuessesWithin(Limit, "10.0.0.1", 601000, 60000);
    EXPECT_GE(Tenth, 1);
    EXPECT_LE(Tenth, 3);
}

TEST(LoginLimiter, OldRecordsAreForgottenAndTheTableStaysBounded)
{
    cLoginLimiter Limit;
    for (int i = 0; i < 10; ++i)
        Limit.Failed("10.0.0.1", 0);
    Uint32 Wait = 0;
    bool Report = false;
    EXPECT_FALSE(Limit.MayTry("10.0.0.1", 1000, Wait, Report));
    EXPECT_TRUE(Limit.MayTry("10.0.0.1", LOGIN_FORGET_MS, Wait, Report));
    EXPECT_EQ(Limit.Failed("10.0.0.1", LOGIN_FORGET_MS), 1);

    for (size_t i = 0; i < LOGIN_MAX_ADDRESSES + 10; ++i)
        Limit.Failed("addr" + std::to_string(i), LOGIN_FORGET_MS + static_cast<Uint32>(i));
    EXPECT_EQ(Limit.Size(), LOGIN_MAX_ADDRESSES);
    // The stalest went first; the newest are kept.
    EXPECT_EQ(Limit.Failed("addr" + std::to_string(LOGIN_MAX_ADDRESSES + 9), LOGIN_FORGET_MS + 5000), 2);
}

TEST(AnnounceLimiter, EachAddressHasItsBurstThenTheRate)
{
    cAnnounceLimiter Limit;
    const int Burst = static_cast<int>(ANNOUNCEMENT_BURST);
    int Passed = 0;
    for (int i = 0; i < 100; ++i)
        Passed += Limit.Take(1, 0) ? 1 : 0;
    EXPECT_EQ(Passed, Burst);
    // Another address is not held back by the first; no address is never.
    EXPECT_TRUE(Limit.Take(2, 0));
    EXPECT_TRUE(Limit.Take(0, 0));
    // Churn a minute long passes the steady rate only.
    Passed = 0;
    for (Uint32 t = 0; t < 60000; t += 100)
        Passed += Limit.Take(1, t) ? 1 : 0;
    EXPECT_NEAR(Passed, 60 * ANNOUNCEMENTS_PER_SECOND, 1);
}

TEST(AnnounceLimiter, BeyondTheTableAddressesShareOneAllowance)
{
    cAnnounceLimiter Limit;
    for (Uint32 a = 1; a <= ANNOUNCE_MAX_SOURCES; ++a)
        EXPECT_TRUE(Limit.Take(a, 0));
    // New addresses while the table is full and recent: one shared burst.
    int Passed = 0;
    for (Uint32 a = 0; a < 100; ++a)
        Passed += Limit.Take(100000 + a, 1000) ? 1 : 0;
    EXPECT_EQ(Passed, static_cast<int>(ANNOUNCEMENT_BURST));
    EXPECT_EQ(Limit.Size(), ANNOUNCE_MAX_SOURCES);
    // Records whose allowance is whole again make room.
    EXPECT_TRUE(Limit.Take(200000, ANNOUNCE_FORGET_MS));
    EXPECT_EQ(Limit.Size(), 1u);
}
