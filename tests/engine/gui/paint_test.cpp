// Every widget painted under Xvfb in both back ends and checked at pixels
// whose colour the layout fixes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/Image.h"
#include "graphics_helpers.h"
#include "gui/GUIButton.h"
#include "gui/GUICheckBox.h"
#include "gui/GUIKonsol.h"
#include "gui/GUIList.h"
#include "gui/GUIMenuItem.h"
#include "gui/GUITextField.h"
#include "gui/GUIYScroll.h"
#include "gui_helpers.h"
#include "support/ScratchDir.h"

using namespace gfxtest;
using namespace guitest;

namespace
{
// Colours of the test strip: each piece and row has its own.
constexpr Uint32 LEFT_UP = 0xFF0000, MIDDLE_UP = 0x00FF00, RIGHT_UP = 0xFFFF00;
// Each pressed colour is its released one at half intensity, so with Near's default tolerance of 3
// a pixel shows both which piece and which row was drawn.
constexpr Uint32 LEFT_DOWN = 0x800000, MIDDLE_DOWN = 0x008000, RIGHT_DOWN = 0x808000;
// The scene's background, dark blue, so that white and translucent fills show.
const float BACKGROUND[4] = {0.0f, 0.0f, 0.5f, 1.0f};

// The strip laid out as buttons expect it: 40 x 40, released row on top.
std::vector<Uint32> Strip()
{
    // Row-major 40 × 40 pixels: pixel (x, y) sits at index y * 40 + x.
    std::vector<Uint32> Px(40 * 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
        {
            // Rows 0 to 19 are the released row and rows 20 to 39 the pressed row.
            const bool Up = y < 20;
            // Columns 0 to 3 are the left cap, 4 to 35 the middle and 36 to 39 the right cap; for
            // example x = 4 is middle and x = 36 is right.
            const Uint32 c = x < 4 ? (Up ? LEFT_UP : LEFT_DOWN) : x < 36 ? (Up ? MIDDLE_UP : MIDDLE_DOWN)
                                                                          : (Up ? RIGHT_UP : RIGHT_DOWN);
            // The 24-bit colour moves to the top three bytes and the low byte becomes 0xFF, so
            // LEFT_UP is stored as 0xFF0000FF.
            Px[static_cast<size_t>(y) * 40 + x] = c << 8 | 0xFF;
        }
    return Px;
}

// Channel-wise closeness: blending and texture sampling round differently.
::testing::AssertionResult Near(const sFrame& f, int x, int y, Uint32 Want, int Tol = 3)
{
    const Uint32 Got = f.At(x, y);
    // Shifts 0, 8 and 16 test the blue, green and red bytes of the 0xRRGGBB value that At returns;
    // anything above bit 23 is ignored.
    for (int Shift = 0; Shift <= 16; Shift += 8)
    {
        const int d = static_cast<int>((Got >> Shift) & 0xFF) - static_cast<int>((Want >> Shift) & 0xFF);
        // Fails on the first channel off by more than Tol: with Want 0x000080, 0x000083 passes at
        // Tol 3 and 0x000084 fails.
        if (d > Tol || d < -Tol)
        {
            char Text[80];
            std::snprintf(Text, sizeof Text, "(%d, %d) is %06X, want %06X", x, y, Got, Want);
            return ::testing::AssertionFailure() << Text;
        }
    }
    return ::testing::AssertionSuccess();
}

// Lines: OpenGL puts them on either side of a pixel edge.
::testing::AssertionResult NearBy(const sFrame& f, int x, int y, Uint32 Want)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (Near(f, x + dx, y + dy, Want))
                return ::testing::AssertionSuccess();
    // Nothing nearby matched, so the centre is checked again only to get a message that names its
    // actual colour.
    return Near(f, x, y, Want) << " nor any pixel beside it";
}

// Pixels in the rectangle that are neither of the two colours: text drawn.
int Others(const sFrame& f, int x1, int y1, int x2, int y2, Uint32 a, Uint32 b)
{
    // Counts pixels in the half-open rectangle [x1, x2) × [y1, y2) that are more than 40 away in
    // some channel from both a and b.
    int n = 0;
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x)
            if (!Near(f, x, y, a, 40) && !Near(f, x, y, b, 40))
                ++n;
    return n;
}

// Both back ends, with the screen's files below a scratch directory that
// holds "graphics/buttons.png", an image cache and the 14-point font.
class GuiPaint : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TV_REQUIRE_DISPLAY();
        Font = OpenFont();
        ASSERT_TRUE(Font) << FONT;
        // Text checks are placed in multiples of the width and height of 'W'.
        cw = Font->GetCharWidth('W');
        ch = Font->GetCharHeight('W');
        // The font is global to all widgets, so it must be set before the tests build any widget,
        // and TearDown resets it.
        cBaseGUIObject::SetGlobalFont(Font.get());
        // The PNG is written through Dir's full path before the chdir below, after which widgets
        // find "graphics/buttons.png" relative to the working directory.
        ASSERT_EQ(0, mkdir((Dir / "graphics").c_str(), 0755));
        ASSERT_TRUE(WritePng(Dir / "graphics/buttons.png", 40, 40, Strip()));
        char Cwd[4096];
        ASSERT_TRUE(getcwd(Cwd, sizeof Cwd));
        // TearDown returns here. If SetUp stopped before this line, m_OldDir stays empty and no
        // chdir is attempted.
        m_OldDir = Cwd;
        ASSERT_EQ(0, chdir(Dir.Path().c_str()));
    }
    void TearDown() override
    {
        cBaseGUIObject::SetGlobalFont(nullptr);
        // Focus is static, so it is cleared here to keep one test's focused widget from leaking
        // into the next test.
        if (cBaseGUIObject::GetFocus())
            cBaseGUIObject::GetFocus()->SetFocus(false);
        if (!m_OldDir.empty())
        {
            EXPECT_EQ(0, chdir(m_OldDir.c_str()));
        }
    }
    // Root painted over the background in one back end, kept as a picture
    // when $TV_GFX_SHOTS is set.
    sFrame Paint(bool UseGL, cBaseGUIObject& Root, const char* Name)
    {
        cImgList Cache; // textures belong to the window of this frame
        sFrame f = Render(UseGL, [&](c2DGraphics& Gfx) {
            // The background goes down first, so every pixel no widget touches reads 0x000080.
            Gfx.DrawFillBox(0, 0, SCREEN_W, SCREEN_H, BACKGROUND);
            Root.Paint();
        });
        f.Save(std::string(Name) + (UseGL ? "_gl" : "_soft"));
        return f;
    }

    cScratchDir Dir;
    std::string m_OldDir;
    std::unique_ptr<cFont> Font;
    int cw = 0, ch = 0;
    cFakeClock Clock;
};

TEST_F(GuiPaint, ButtonsCheckBoxesAndMenuItems)
{
    cBaseGUIObject Root;
    cGUIButton Up, Down, Narrow;
    Up.SetPos(SDL_Rect{50, 50, 100, 99});
    Up.SetText("OK");
    Down.SetPos(SDL_Rect{50, 80, 100, 20});
    Narrow.SetPos(SDL_Rect{200, 50, 8, 20});
    cGUICheckBox Plain, Checked;
    Plain.SetPos(SDL_Rect{50, 120, 0, 0});
    Checked.SetPos(SDL_Rect{50, 150, 0, 0});
    Checked.SetText("Sound");
    Checked.SetValue(true);
    cGUIMenuItem Chosen, Other;
    Chosen.SetText("Play");
    Other.SetText("Quit");
    // The menu items stay out of Root and are painted on their own below.
    for (cBaseGUIObject* p : std::vector<cBaseGUIObject*>{&Up, &Down, &Narrow, &Plain, &Checked})
        Root.AddObject(*p);
    // Menu items apart: the focus is one, and a button held down has it.
    cBaseGUIObject Menu;
    Menu.AddObject(Chosen);
    Menu.AddObject(Other);
    Chosen.SetPos(SDL_Rect{0, 200, SCREEN_W, MENU_ITEM_HEIGHT});
    Other.SetPos(SDL_Rect{0, 240, SCREEN_W, MENU_ITEM_HEIGHT});
    Checked.MouseMove(55, 155, 0, 0, 0); // pointer over it

    for (bool GL : {false, true})
    {
        SCOPED_TRACE(GL ? "OpenGL" : "software");
        // Pressed again in each pass, before that pass's button paint.
        Down.MouseDown(60, 85, 1, true); // held down
        const sFrame f = Paint(GL, Root, "buttons");
        // Focus moves to Chosen only after the button frame is painted, because taking the focus
        // would release Down.
        Chosen.SetFocus(true);
        const sFrame m = Paint(GL, Menu, "menu");
        ASSERT_FALSE(f.Px.empty());
        EXPECT_EQ(20, Up.GetPos().h);

        // Released: caps and middle; 100 wide = 4 + 32 + 32 + 28 + 4.
        for (auto [x, c] : std::vector<std::pair<int, Uint32>>{
                 {50, LEFT_UP}, {53, LEFT_UP}, {54, MIDDLE_UP}, {145, MIDDLE_UP}, {146, RIGHT_UP}, {149, RIGHT_UP}})
            EXPECT_TRUE(Near(f, x, 52, c));
        // x = 150 is the first column past the 100-wide button, so it shows the background.
        EXPECT_TRUE(Near(f, 150, 52, 0x000080));
        EXPECT_TRUE(Near(f, 52, 70, 0x000080)) << "20 high";
        // Both colours are backgrounds of the caption area, so any pixel that is neither one
        // counts as caption text.
        EXPECT_GT(Others(f, 90, 50, 110, 70, MIDDLE_UP, 0x000080), 5) << "caption";
        // Pressed: the lower row of the strip.
        for (auto [x, c] : std::vector<std::pair<int, Uint32>>{{51, LEFT_DOWN}, {100, MIDDLE_DOWN}, {148, RIGHT_DOWN}})
            EXPECT_TRUE(Near(f, x, 82, c));
        // 8 pixels or narrower: caption only.
        EXPECT_EQ(0, Others(f, 200, 50, 208, 70, 0x000080, 0x000080));

        // Check boxes: white at half alpha, or whole under the pointer; black frame and cross.
        EXPECT_TRUE(Near(f, 55, 125, 0x7F7FBF, 4));
        EXPECT_TRUE(NearBy(f, 50, 130, 0x000000));
        EXPECT_TRUE(Near(f, 53, 160, 0xFFFFFF, 4)) << "off the cross";
        EXPECT_TRUE(Near(f, 60, 160, 0x000000, 4)) << "the cross's middle";
        // 20 pixels for the box plus five characters for "Sound".
        EXPECT_EQ(20 + 5 * cw, Checked.GetPos().w);
        EXPECT_GT(Others(f, 70 + cw, 150, 70 + 6 * cw, 170, 0x000080, 0x000080), 5) << "caption";

        // Menu items: the focused one on a translucent black box, the other in red.
        const int Half = static_cast<int>(std::string("|| Play ||").size()) * cw / 2;
        // Black at half alpha over 0x000080 halves the blue to 0x40, just inside the box's left
        // edge.
        EXPECT_TRUE(Near(m, 400 - Half + 1, 200 - ch / 2 + 1, 0x000040, 4));
        EXPECT_TRUE(Near(m, 400 - Half - 2, 200 - ch / 2 + 1, 0x000080));
        int Red = 0;
        // Scans a 40-pixel band around x = 400 for strongly red pixels whose green and blue stay
        // low.
        for (int y = 240 - ch / 2; y < 240 + ch / 2; ++y)
            for (int x = 380; x < 420; ++x)
                Red += (m.At(x, y) >> 16) > 0xC0 && (m.At(x, y) & 0xFFFF) < 0x4040;
        EXPECT_GT(Red, 5);
    }
}

TEST_F(GuiPaint, TextFieldsShowTextSelectionAndABlinkingCaret)
{
    cBaseGUIObject Root;
    cGUITextField Selected, Typing;
    Selected.SetPos(SDL_Rect{300, 100, 200, 0});
    // BorderColour returns a reference that is assigned directly.
    Selected.BorderColour() = GL_Colour(0.0f, 1.0f, 0.0f, 1.0f);
    Selected.SetText("hello");
    Typing.SetPos(SDL_Rect{300, 150, 200, 0});
    Typing.BorderColour() = GL_Colour(1.0f, 1.0f, 1.0f, 1.0f);
    Root.AddObject(Selected);
    Root.AddObject(Typing);
    SDL_keysym End = Key(SDLK_END, 0, KMOD_LSHIFT);
    // Shift+End from caret 0 selects all of "hello": caret 5, anchor 0.
    Selected.ExeKey(End);
    Typing.SetFocus(true);
    for (char c : std::string("abc"))
    {
        Typing.KeyDown(Char(c), true);
        // Each character is pressed and released, which leaves the caret after "abc" with no key
        // held.
        Typing.KeyDown(Char(c), false);
    }
    // Text starts 2 pixels inside the field, and the caret sits after three characters.
    const int cx = 300 + 3 * cw + 2;

    for (bool GL : {false, true})
    {
        SCOPED_TRACE(GL ? "OpenGL" : "software");
        const sFrame Shown = Paint(GL, Root, "textfield");
        ASSERT_FALSE(Shown.Px.empty());
        EXPECT_TRUE(NearBy(Shown, 300, 110, 0x00FF00)) << "border";
        // Green at half alpha over 0x000080 gives 0x00, 0x7F and 0x40.
        EXPECT_TRUE(Near(Shown, 303, 101, 0x008040, 4)) << "selection, half the border's alpha";
        EXPECT_TRUE(Near(Shown, 302 + 5 * cw + 2, 101, 0x000080)) << "past the selection";
        EXPECT_GT(Others(Shown, 302, 100, 302 + 5 * cw, 120, 0x008040, 0x00FF00), 5) << "text";
        EXPECT_TRUE(NearBy(Shown, cx, 160, 0xFFFFFF)) << "caret";
        EXPECT_TRUE(NearBy(Shown, cx - 3, 152, 0xFFFFFF)) << "caret's top bar";

        Clock.Advance(600);
        const sFrame Hidden = Paint(GL, Root, "textfield_blink");
        EXPECT_FALSE(NearBy(Hidden, cx, 160, 0xFFFFFF)) << "caret hidden from 600 ms";
        // The frame painted at 1200 ms is thrown away; only the following paint, with no time
        // added, is checked.
        Clock.Advance(600); // this paint restarts the blink ...
        Paint(GL, Root, "textfield_blink2");
        const sFrame Again = Paint(GL, Root, "textfield_again");
        EXPECT_TRUE(NearBy(Again, cx, 160, 0xFFFFFF)) << "... so the next one shows it";
    }
}

TEST_F(GuiPaint, ScrollBarListAndConsole)
{
    cBaseGUIObject Root;
    cGUIYScroll Bar;
    Bar.SetPos(SDL_Rect{700, 50, 20, 100});
    Bar.SetRange(0, 2);
    // Range 0 to 2 with scroll 1 puts the slider in the middle of the track.
    Bar.SetScroll(1); // slider 20 high at 83
    cGUIList List;
    List.SetPos(SDL_Rect{50, 300, 200, 125});
    List.SetTitle(std::vector<std::string>{"Server", "Ping"});
    for (int i = 0; i < 8; ++i)
        List.AddItem(std::vector<std::string>{"server" + std::to_string(i), std::to_string(i * 10)});
    // Rows are 20 apart, so y = 342 falls in selected row 1 and y = 362 in row 2.
    List.SetSelectIndex(1);
    cGUIKonsol Konsol;
    Konsol.SetFont(Font.get());
    Konsol.SetPos(SDL_Rect{350, 250, 400, 200});
    Konsol.AddString("first line\nsecond line");
    for (cBaseGUIObject* p : std::vector<cBaseGUIObject*>{&Bar, &List, &Konsol})
        Root.AddObject(*p);

    for (bool GL : {false, true})
    {
        SCOPED_TRACE(GL ? "OpenGL" : "software");
        const sFrame f = Paint(GL, Root, "lists");
        ASSERT_FALSE(f.Px.empty());
        EXPECT_TRUE(Near(f, 710, 75, 0x906820)) << "track";
        EXPECT_TRUE(Near(f, 710, 90, 0xC38D2B)) << "slider";
        EXPECT_TRUE(Near(f, 710, 52, MIDDLE_UP)) << "up arrow";
        EXPECT_TRUE(Near(f, 710, 140, MIDDLE_UP)) << "down arrow";

        EXPECT_TRUE(NearBy(f, 50, 380, 0xFFFFFF)) << "item area outline";
        EXPECT_TRUE(NearBy(f, 250, 380, 0xFFFFFF)) << "item area outline";
        EXPECT_TRUE(Near(f, 148, 342, 0x0000AA, 4)) << "selected row, first column";
        EXPECT_TRUE(Near(f, 248, 342, 0x0000AA, 4)) << "selected row, second column";
        EXPECT_TRUE(Near(f, 148, 362, 0x000080)) << "next row";
        // x = 265 is to the right of the list's 250 edge.
        EXPECT_TRUE(Near(f, 265, 380, 0x906820)) << "the list's scroll bar";
        EXPECT_GT(Others(f, 52, 302, 148, 318, 0x000080, 0x000080), 5) << "title";

        // Red at half alpha over 0x000080 gives 0x7F, 0x00 and 0x40; the title strip at
        // three-quarter alpha gives 0xBF, 0x00 and 0x20.
        EXPECT_TRUE(Near(f, 500, 300, 0x7F0040, 4)) << "panel";
        EXPECT_TRUE(Near(f, 500, 252, 0xBF0020, 4)) << "title strip";
        EXPECT_TRUE(NearBy(f, 350, 300, 0xFFFFFF)) << "outline";
        EXPECT_GT(Others(f, 355, 275 - ch / 2, 355 + 10 * cw, 275 + ch / 2, 0x7F0040, 0x7F0040), 10) << "first line";
        EXPECT_GT(Others(f, 355, 275 + ch / 2, 355 + 11 * cw, 275 + 3 * ch / 2, 0x7F0040, 0x7F0040), 10)
            << "second line";
        EXPECT_TRUE(NearBy(f, 360, 435, 0xFFFFFF)) << "input field border";
    }
}
}  // namespace
