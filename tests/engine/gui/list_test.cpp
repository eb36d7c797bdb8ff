/*
 * Tests the vertical scroll range and its bar, the multi-column list and the text console.
 * cYScrollable clamps the scroll to its range, and cGUIYScroll derives slider size and position
 * from that range and takes arrow presses and drags. The list fixture drives clicks through a root
 * with a cFakeClock advanced by hand, so double-click timing is exact. Its callbacks count into an
 * sCalls whose address travels as a long. The console fixture skips when no font opens, because
 * its row length and row count come from glyph sizes. Each fixture releases the shared focus
 * holder in TearDown.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gui/GUIKonsol.h"
#include "gui/GUIList.h"
#include "gui/GUIYScroll.h"
#include "gui_helpers.h"

using namespace guitest;

namespace
{
void ReleaseFocus()
{
    if (cBaseGUIObject::GetFocus())
        cBaseGUIObject::GetFocus()->SetFocus(false);
}

// Scroll 12 is clamped to 10. SetRange(5, 3), with min above max, keeps 0 to 10. SetRange(2, 4)
// pulls the scroll down to 4, and -1 rises to 2.
TEST(GuiYScroll, RangeClampsAndGeometryFollowsIt)
{
    cYScrollable r(0, 10);
    r.SetScroll(12);
    EXPECT_EQ(10, r.GetScroll());
    r.SetRange(5, 3);
    EXPECT_EQ(0, r.GetMin());
    EXPECT_EQ(10, r.GetMax());
    r.SetRange(2, 4);
    EXPECT_EQ(4, r.GetScroll());
    r.SetScroll(-1);
    EXPECT_EQ(2, r.GetScroll());

    // The expected geometry: the width becomes 20, and the track is the height minus 40. SlideH is
    // the track divided by Max + 1, but at least 10. SlideY is 20 + (track - SlideH) * Scroll /
    // (Max + 1), floored. Example: Max 99, Scroll 99 gives 20 + 50 * 99 / 100 = 69.
    struct sCase
    {
        Uint16 h;
        long Max, Scroll;
        int BarH, SlideH, SlideY; // SlideY from the bar's top
    } Cases[] = {
        {30, 0, 0, 41, 1, 20},       // forced to 41: a 1-pixel track
        {100, 0, 0, 100, 60, 20},    // one position: the slider fills the track
        {100, 2, 1, 100, 20, 33},    // 60 / 3; (60 - 20) * 1/3
        {100, 2, 2, 100, 20, 46},
        {100, 99, 50, 100, 10, 45},  // at least 10; 50 * 50/100
        {100, 99, 99, 100, 10, 69},
    };
    for (const sCase& c : Cases)
    {
        SCOPED_TRACE("h " + std::to_string(c.h) + " max " + std::to_string(c.Max));
        cGUIYScroll Bar;
        Bar.SetPos(SDL_Rect{10, 100, 7, c.h});
        Bar.SetRange(0, c.Max);
        Bar.SetScroll(c.Scroll);
        EXPECT_EQ(20, Bar.GetPos().w);
        EXPECT_EQ(c.BarH, Bar.GetPos().h);
        EXPECT_EQ(c.SlideH, Bar.GetSlideH());
        EXPECT_EQ(100 + c.SlideY, Bar.GetSlideY());
    }
}

TEST(GuiYScroll, ArrowsStepAndTheSliderDrags)
{
    cBaseGUIObject Root;
    cGUIYScroll Bar;
    Root.AddObject(Bar);
    Bar.SetPos(SDL_Rect{0, 0, 20, 100});
    // The arrows take y 0 to 19 and 80 to 99. With range 0 to 2, the slider sits at 20 to 39 when
    // the scroll is 0.
    Bar.SetRange(0, 2); // slider 20 high, 40 pixels of free track
    for (bool Press : {true, false})
        Root.MouseDown(5, 95, 1, Press); // down arrow
    EXPECT_EQ(1, Bar.GetScroll());
    for (bool Press : {true, false})
        Root.MouseDown(5, 5, 1, Press); // up arrow
    EXPECT_EQ(0, Bar.GetScroll());

    // Dragging the slider (at 20..39) to 40 moves by half the free track.
    Root.MouseDown(5, 25, 1, true);
    EXPECT_TRUE(Bar.IsSliding());
    Root.MouseMove(5, 40, SDL_BUTTON(1), 0, 15);
    EXPECT_EQ(1, Bar.GetScroll());
    // Moving further down stops at the range's maximum of 2.
    Root.MouseMove(5, 90, SDL_BUTTON(1), 0, 50);
    EXPECT_EQ(2, Bar.GetScroll());
    Root.MouseDown(5, 90, 1, false);
    EXPECT_FALSE(Bar.IsSliding());

    // A slider that fills the track: dragging changes nothing.
    Bar.SetRange(0, 0);
    Root.MouseDown(5, 30, 1, true);
    EXPECT_TRUE(Bar.IsSliding());
    Root.MouseMove(5, 70, SDL_BUTTON(1), 0, 40);
    EXPECT_EQ(0, Bar.GetScroll());
    Root.MouseDown(5, 70, 1, false);

    // Clearing the tree leaves the arrows in the bar.
    Root.Clear(true);
    Root.AddObject(Bar);
    Bar.SetRange(0, 5);
    for (bool Press : {true, false})
        Root.MouseDown(5, 95, 1, Press);
    EXPECT_EQ(1, Bar.GetScroll());
    ReleaseFocus();
}

// These count the list's select and activate callbacks, which reach them through the pointer cast
// to long.
struct sCalls
{
    int Select = 0, Activate = 0;
};
void OnSelect(long p)
{
    ++reinterpret_cast<sCalls*>(p)->Select;
}
void OnActivate(long p)
{
    ++reinterpret_cast<sCalls*>(p)->Activate;
}

// A list at (0, 0) 200 x 125: five rows shown below the title row.
class GuiList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        List.SetPos(SDL_Rect{0, 0, 200, 125});
        List.SetTitle(std::vector<std::string>{"Name", "Ping"});
        List.SetCallback(OnActivate, reinterpret_cast<long>(&Calls));
        List.SetSelectCallback(OnSelect, reinterpret_cast<long>(&Calls));
        Root.AddObject(List);
        Clock.Advance(1000); // past any other list's last click
    }
    void TearDown() override { ReleaseFocus(); }
    // Each added row has a single column, named row0, row1 and so on.
    void Fill(int n)
    {
        for (int i = 0; i < n; ++i)
            List.AddItem(std::vector<std::string>{"row" + std::to_string(i)});
    }
    void Click(int Y)
    {
        Root.MouseDown(50, Y, 1, true);
        Root.MouseDown(50, Y, 1, false);
    }
    void Press(SDLKey k) { List.KeyDown(Key(k), true); }
    cFakeClock Clock;
    cBaseGUIObject Root;
    cGUIList List;
    sCalls Calls;
};

TEST_F(GuiList, RowsFollowTheTitlesAndSetTheRange)
{
    EXPECT_EQ(226, List.GetPos().w);
    EXPECT_EQ(5, List.ShownItems());
    // The column beyond the two titles is not returned. Setting a single title cuts the selected
    // row to one column.
    List.AddItem(std::vector<std::string>{"a", "1", "extra"});
    List.SetSelectIndex(0);
    EXPECT_EQ((std::vector<std::string>{"a", "1"}), List.GetSelected());
    List.SetTitle("Only");
    EXPECT_EQ(std::vector<std::string>{"a"}, List.GetSelected());
    EXPECT_EQ(0, List.Slider().GetMax()) << "fewer rows than shown leave the range";
    // This gives 8 rows with 5 shown, so the maximum scroll is 8 - 5 = 3.
    Fill(7);
    EXPECT_EQ(3, List.Slider().GetMax());
    // An index below 0 or past the last row clears the selection.
    for (long i : {-1L, 8L})
    {
        List.SetSelectIndex(i);
        EXPECT_EQ(-1, List.GetSelectIndex());
        EXPECT_TRUE(List.GetSelected().empty());
    }
    List.SetSelectIndex(7);
    EXPECT_EQ(7, List.GetSelectIndex());
    List.ClearItems();
    EXPECT_EQ(-1, List.GetSelectIndex());
    EXPECT_EQ(0u, List.NumItems());
}

// With the scroll at 2, the second shown row is index 3. A click 499 ms later on another row
// activates without calling select, so the pair need not hit the same row. The next click 100 ms
// later selects instead, and one 500 ms after that is a single click.
TEST_F(GuiList, ClicksSelectAndDoubleClicksActivate)
{
    Fill(10);
    List.Slider().SetScroll(2);
    Click(45); // second shown row
    EXPECT_EQ(3, List.GetSelectIndex());
    EXPECT_EQ(1, Calls.Select);

    Clock.Advance(499);
    Click(65);
    EXPECT_EQ(4, List.GetSelectIndex());
    EXPECT_EQ(1, Calls.Select);
    EXPECT_EQ(1, Calls.Activate);
    Clock.Advance(100);
    Click(65); // a third click soon after selects again
    EXPECT_EQ(2, Calls.Select);
    EXPECT_EQ(1, Calls.Activate);
    Clock.Advance(500);
    Click(65); // 500 ms later: a single click
    EXPECT_EQ(3, Calls.Select);
    EXPECT_EQ(1, Calls.Activate);

    // Edges of the item area, the title row, rows past the end.
    const int Y = 45;
    // x 0, 200 and 210 fall outside the item area, so the selection stays at 4.
    for (int X : {0, 200, 210})
    {
        Root.MouseDown(X, Y, 1, true);
        EXPECT_EQ(4, List.GetSelectIndex()) << X;
    }
    List.SetSelectIndex(-1);
    Clock.Advance(1000);
    // y 20 and 10 are in the title row and select nothing.
    for (int Y2 : {20, 10})
    {
        Root.MouseDown(50, Y2, 1, true);
        EXPECT_EQ(-1, List.GetSelectIndex()) << Y2;
    }
    List.ClearItems();
    Fill(1);
    // With one item, the second shown row is past the end and selects nothing.
    Root.MouseDown(50, 45, 1, true);
    EXPECT_EQ(-1, List.GetSelectIndex());
}

// Each wheel-down press (button 5) moves the scroll by 2, and wheel up (4) moves it back: 0, 2, 4,
// then 2. Wheel presses do not change the selection.
TEST_F(GuiList, WheelScrollsAndKeysMoveTheSelectionIntoView)
{
    Fill(10); // range 0 .. 5
    Root.MouseDown(50, 50, 5, true);
    Root.MouseDown(50, 50, 5, true);
    EXPECT_EQ(4, List.Slider().GetScroll());
    Root.MouseDown(50, 50, 4, true);
    EXPECT_EQ(2, List.Slider().GetScroll());
    EXPECT_EQ(-1, List.GetSelectIndex());
    EXPECT_EQ(0, Calls.Select);

    // Up with no selection does nothing. Down selects 0 and scrolls it into view, and End selects
    // 9 and scrolls to 5. Up to 8 keeps scroll 5 because rows 5 to 9 are shown. Home selects 0 at
    // scroll 0, and a second Home calls nothing because the index is unchanged.
    struct sStep
    {
        SDLKey Key;
        long Selected, Scroll;
        int Selects;
    } Steps[] = {
        {SDLK_UP, -1, 2, 0},   {SDLK_DOWN, 0, 0, 1}, {SDLK_UP, 0, 0, 1},  {SDLK_END, 9, 5, 2},
        {SDLK_DOWN, 9, 5, 2},  {SDLK_UP, 8, 5, 3},   {SDLK_HOME, 0, 0, 4}, {SDLK_HOME, 0, 0, 4},
    };
    for (const sStep& s : Steps)
    {
        Press(s.Key);
        EXPECT_EQ(s.Selected, List.GetSelectIndex()) << SDL_GetKeyName(s.Key);
        EXPECT_EQ(s.Scroll, List.Slider().GetScroll()) << SDL_GetKeyName(s.Key);
        EXPECT_EQ(s.Selects, Calls.Select) << SDL_GetKeyName(s.Key);
    }
    // Key releases do not move the selection.
    List.KeyDown(Key(SDLK_DOWN), false);
    EXPECT_EQ(0, List.GetSelectIndex());
}

// The server browser's thread refills the list while the main thread
// handles its keys and clicks; the list's lock keeps both whole.
TEST_F(GuiList, RefilledFromAnotherThreadWhileUsed)
{
    // The browser thread empties and refills the list 300 times while this thread presses keys and
    // clicks. Every read must see either no row or a whole two-column row, an index below 12 and a
    // scroll of at least 0. Advancing 600 ms keeps every click a single click.
    std::atomic<bool> Stop{false};
    std::thread Browser([&] {
        for (int Round = 0; Round < 300; ++Round)
        {
            List.ClearItems();
            for (int i = 0; i < 12; ++i)
                List.AddItem(std::vector<std::string>{"server" + std::to_string(i), "10"});
        }
        Stop = true;
    });
    while (!Stop)
    {
        Press(SDLK_DOWN);
        Press(SDLK_END);
        Clock.Advance(600);
        Click(45);
        const std::vector<std::string> Row = List.GetSelected();
        EXPECT_TRUE(Row.empty() || Row.size() == 2u);
        const long i = List.GetSelectIndex();
        EXPECT_LT(i, 12);
        EXPECT_GE(List.Slider().GetScroll(), 0);
    }
    Browser.join();
    // The last refill leaves all 12 rows.
    EXPECT_EQ(12u, List.NumItems());
}

int g_Commands = 0;
std::string g_Line;
// Add is summed into g_Commands, and the latest line is kept for checking.
void OnCommand(long Add, const std::string& Line)
{
    g_Commands += static_cast<int>(Add);
    g_Line = Line;
}

class GuiKonsol : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Font = OpenFont();
        // GTEST_SKIP inside SetUp ends setup and skips the test body.
        if (!Font)
            GTEST_SKIP() << "no font at " << FONT;
        cw = Font->GetCharWidth('W');
        ch = Font->GetCharHeight('W');
        Konsol.SetFont(Font.get());
        // 40 characters a row, 5 + 1 rows shown.
        Konsol.SetPos(SDL_Rect{0, 0, static_cast<Uint16>(40 * cw + 35), static_cast<Uint16>(5 * ch + 70)});
    }
    void TearDown() override { ReleaseFocus(); }
    // This copies the console's stored lines into a vector so they compare with EXPECT_EQ.
    std::vector<std::string> Lines() const
    {
        return std::vector<std::string>(Konsol.Lines().begin(), Konsol.Lines().end());
    }
    std::unique_ptr<cFont> Font;
    int cw = 0, ch = 0;
    cGUIKonsol Konsol;
};

TEST_F(GuiKonsol, WrapsAndSplitsOutput)
{
    EXPECT_EQ(40, Konsol.RowLength());
    EXPECT_EQ(5, Konsol.NumRows());
    // 100 characters wrap into 40, 40 and 20, while exactly 40 stays one line. Empty lines are
    // dropped, so "a\n\nb\n" gives a and b, and "" and "\n" give nothing.
    const std::string Hundred = std::string(40, 'a') + std::string(40, 'b') + std::string(20, 'c');
    struct sCase
    {
        std::string Text;
        std::vector<std::string> Lines;
    } Cases[] = {
        {Hundred, {std::string(40, 'a'), std::string(40, 'b'), std::string(20, 'c')}},
        {std::string(40, 'x'), {std::string(40, 'x')}},
        {"a\nb", {"a", "b"}},
        {"a\n\nb\n", {"a", "b"}},
        {"", {}},
        {"\n", {}},
    };
    for (const sCase& c : Cases)
    {
        // The text is cleared before each case, so the lines compare from empty.
        Konsol.ClearText();
        Konsol.AddString(c.Text);
        EXPECT_EQ(c.Lines, Lines()) << c.Text;
    }
}

TEST_F(GuiKonsol, FollowsTheEndUnlessScrolledBack)
{
    // Six lines fit, so the range stays at 0. Three more make 9 lines, a maximum of 3, and the
    // view follows to 3.
    for (int i = 0; i < 6; ++i)
        Konsol.AddString("line");
    EXPECT_EQ(0, Konsol.Slider().GetMax()) << "six lines fit";
    Konsol.AddString("one\ntwo\nthree");
    EXPECT_EQ(3, Konsol.Slider().GetMax());
    EXPECT_EQ(3, Konsol.Slider().GetScroll());

    // Wheel up moves back 2, from 3 to 1. A new line while scrolled back raises the maximum to 4
    // but keeps the scroll at 1. Two wheel-downs go 1, 3, then 4, clamped at the end, so the next
    // line is followed to 5.
    Konsol.MouseDown(5, 5, 4, true); // wheel up
    EXPECT_EQ(1, Konsol.Slider().GetScroll());
    Konsol.AddString("more");
    EXPECT_EQ(4, Konsol.Slider().GetMax());
    EXPECT_EQ(1, Konsol.Slider().GetScroll());
    Konsol.MouseDown(5, 5, 5, true);
    Konsol.MouseDown(5, 5, 5, true);
    EXPECT_EQ(4, Konsol.Slider().GetScroll());
    Konsol.AddString("again");
    EXPECT_EQ(5, Konsol.Slider().GetScroll());

    Konsol.ClearText();
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(0, Konsol.Slider().GetMax());
}

TEST_F(GuiKonsol, ReturnHandsTheLineToTheCallback)
{
    cBaseGUIObject Root;
    Root.AddObject(Konsol);
    Konsol.SetCallback(OnCommand, 1);
    // Focusing the console puts the focus on its input, as the next check expects.
    Root.FocusNext();
    EXPECT_TRUE(Konsol.Input().GotFocus()) << "focusing the panel hands the keys to its input";
    g_Commands = 0;
    for (char c : std::string("say hi"))
        Konsol.Input().KeyDown(Char(c), true);
    // Return passes the typed line to the callback with its argument 1 and empties the input. An
    // empty Return still calls it, with "".
    Konsol.Input().KeyDown(Key(SDLK_RETURN, 13), true);
    EXPECT_EQ(1, g_Commands);
    EXPECT_EQ("say hi", g_Line);
    EXPECT_EQ("", Konsol.Input().GetText());
    Konsol.Input().KeyDown(Key(SDLK_RETURN, 13), true);
    EXPECT_EQ(2, g_Commands);
    EXPECT_EQ("", g_Line);

    // Clearing the whole tree keeps the panel's own parts.
    Root.Clear(true);
    EXPECT_EQ(nullptr, cBaseGUIObject::GetFocus());
    Root.AddObject(Konsol);
    Root.MouseDown(5, 5, 1, true);
    EXPECT_TRUE(Konsol.Input().GotFocus());
    Konsol.Unfocus();
    EXPECT_EQ(nullptr, cBaseGUIObject::GetFocus());
}

TEST(GuiKonsolNoFont, AddsNothingAndDividesByNothing)
{
    cGUIKonsol Konsol;
    // With no font, the width becomes 61 and both the row length and row count are 0. AddString
    // then stores no lines.
    Konsol.SetFont(nullptr);
    Konsol.SetPos(SDL_Rect{0, 0, 10, 10});
    EXPECT_EQ(61, Konsol.GetPos().w);
    EXPECT_EQ(0, Konsol.RowLength());
    EXPECT_EQ(0, Konsol.NumRows());
    Konsol.AddString("some output\nand more");
    EXPECT_TRUE(Konsol.Lines().empty());
}
}  // namespace
