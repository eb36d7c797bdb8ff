#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "MessageBoard.h"
#include "graphics/Font.h"
#include "graphics/Graphics.h"
#include "support/Png.h"
#include "support/Xvfb.h"

#include "client_helpers.h"

namespace
{
Uint32 g_Now = 0;
Uint32 FakeNow() { return g_Now; }

class ChatBoardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Now = 100000;
        Board.SetClock(FakeNow);
    }
    cMessageBoard Board;
};

TEST_F(ChatBoardTest, ALineLivesByItsLengthAndFadesAtTheEnd)
{
    const std::string Twenty(20, 'x');
    Board.AddMessage(Twenty, 0.0f);
    ASSERT_EQ(Board.Messages().size(), 1u);
    EXPECT_FLOAT_EQ(Board.Messages().front().Time, 100000.0f + 3500.0f);

    struct sCase
    {
        Uint32 At;     // ms after the line was added
        size_t Shown;  // lines left after the pass
        float Fade;
    } Cases[] = {
        {0, 1, 1.0f},
        {2499, 1, 1.0f},   // fading starts one fade time before the end
        {3000, 1, 0.5f},   // half way through the fade
        {3499, 1, 0.001f},
        {3500, 0, 0.0f},   // expired: removed by the pass
    };
    for (const sCase& c : Cases)
    {
        g_Now = 100000 + c.At;
        auto Shown = Board.Pass(-1, 1000.0f);
        ASSERT_EQ(Shown.size(), c.Shown) << "at +" << c.At;
        if (c.Shown)
        {
            EXPECT_NEAR(Shown[0].Fade, c.Fade, 1e-3) << "at +" << c.At;
        }
    }
    EXPECT_TRUE(Board.Messages().empty());
}

TEST_F(ChatBoardTest, AGivenTimeIsKeptAndANoFadePassNeverDividesByZero)
{
    Board.AddMessage("hello", 100050.0f);
    g_Now = 100049;
    auto Shown = Board.Pass(-1, 0.0f);
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_FLOAT_EQ(Shown[0].Fade, 1.0f);
    g_Now = 100050;
    EXPECT_TRUE(Board.Pass(-1, 0.0f).empty());
}

// The bar is as wide as what the font draws: the colour-code rules of the
// coloured text, not a rule of the board's own.
TEST(ChatBoardLength, CountsWhatTheColourCodesLeaveVisible)
{
    struct sCase
    {
        const char* Text;
        int Visible;
    } Cases[] = {
        {"", 0},
        {"plain text", 10},
        {"|cff00ff00Green|r", 5},
        {"|cff00ff00" "0123456789", 10}, // a ten-character code in front
        {"||", 1},
        {"a||b", 3},
        {"|xab", 2},             // a bar and an unknown letter both vanish
        {"\\|cff00ff00x", 2},    // a backslash protects nothing
        {"ab|c1234567", 9},      // seven digits: no code, the digits show
        {"|c12", 2},
        {"end|", 3},             // a last bar is dropped, nothing read past the end
        {"|c", 0},
    };
    for (const sCase& c : Cases)
        EXPECT_EQ(cMessageBoard::VisibleLength(c.Text), c.Visible) << '"' << c.Text << '"';
}

TEST_F(ChatBoardTest, ARowLimitCountsTheExpiredLineThatItRemoves)
{
    Board.AddMessage("one", 200000.0f);
    Board.AddMessage("two", 100010.0f); // expires first
    Board.AddMessage("three", 200000.0f);
    Board.AddMessage("four", 200000.0f);
    Board.AddMessage("five", 200000.0f);
    g_Now = 100020;

    auto Texts = [](const std::vector<cMessageBoard::sShown>& Shown) {
        std::string s;
        for (const auto& Line : Shown)
            s += Line.pMessage->Text + " ";
        return s;
    };
    EXPECT_EQ(Texts(Board.Pass(3, 750.0f)), "one three ");
    EXPECT_EQ(Board.Messages().size(), 4u);
    EXPECT_EQ(Texts(Board.Pass(3, 750.0f)), "one three four ");
    EXPECT_EQ(Texts(Board.Pass(-1, 750.0f)), "one three four five ");
}

TEST_F(ChatBoardTest, DrawsNothingBeforeInit)
{
    Board.AddMessage("x", 0.0f);
    Board.Draw(-1, 750.0f); // no renderer: must neither crash nor expire
    EXPECT_EQ(Board.Messages().size(), 1u);
}

// Bars one character height apart, oldest on top, as wide as the visible
// characters; a fading bar is lighter.
TEST_F(ChatBoardTest, DrawsBarsUnderTheLinesAndFadesThem)
{
    ASSERT_TRUE(cXvfb::Ensure());
    SDL_Surface* pScreen = OpenWindow(800, 600, false);
    ASSERT_NE(pScreen, nullptr) << SDL_GetError();
    c2DGraphics Gfx;
    Gfx.Init(800, 600, false, pScreen);
    cFont Font;
    ASSERT_TRUE(Font.Create(clienttest::FONT.c_str(), 14));
    Board.Init(Gfx, Font);
    const int cw = Board.CharWidth(), ch = Board.CharHeight();
    ASSERT_GT(cw, 0);
    ASSERT_GT(ch, 0);

    // Each starts with two blanks: the bars are sampled where no glyph is.
    Board.AddMessage("|cff00ff00  ab|r", 200000.0f); // 4 visible cells
    Board.AddMessage("  longer line", 100500.0f);    // 13, fading at the pass
    g_Now = 100000;
    Gfx.Begin();
    Gfx.PushMatrix();
    Gfx.SetPos(100.0f, 100.0f);
    Board.Draw(-1, 1000.0f); // the second line is at half its alpha
    Gfx.PopMatrix();
    clienttest::sShot Shot = clienttest::Shoot(pScreen);
    Gfx.End();
    Shot.Save("client_chat_board");

    auto Red = [&](int x, int y) { return static_cast<int>(Shot.At(x, y) >> 16); };
    // First bar: from x 100 to 100 + 4 cells, rows 100 - ch/2 .. 100 + ch/2.
    const int Top1 = 100 - ch / 2 + 1;
    EXPECT_NEAR(Red(101, Top1), 171, 6);                // white under 0.33 black
    EXPECT_EQ(Red(100 + 4 * cw + 2, Top1), 255);        // just past the bar
    // Second bar one character height lower, at half the alpha.
    const int Top2 = Top1 + ch;
    EXPECT_NEAR(Red(101, Top2), 213, 6);
    EXPECT_EQ(Red(100 + 13 * cw + 2, Top2), 255);       // 13 cells wide
}
}  // namespace
