/*
 * Tests cGUIButton, cGUICheckBox and cGUIMenuItem by sending presses, releases, motion and keys
 * through a root cBaseGUIObject. Widget callbacks go to Fire, whose argument is added to g_Fired,
 * so a test counts choices by the total. SetUp zeroes the count. TearDown releases the shared
 * focus holder, because the widgets are locals that die with the test.
 */
#include <gtest/gtest.h>

#include "gui/GUIButton.h"
#include "gui/GUICheckBox.h"
#include "gui/GUIMenuItem.h"
#include "gui_helpers.h"

using namespace guitest;

namespace
{
int g_Fired = 0;
// The long argument is the amount added, so callbacks registered with 1 count one each.
void Fire(long Add)
{
    g_Fired += static_cast<int>(Add);
}

class GuiButtons : public ::testing::Test
{
protected:
    void SetUp() override { g_Fired = 0; }
    void TearDown() override
    {
        if (cBaseGUIObject::GetFocus())
            cBaseGUIObject::GetFocus()->SetFocus(false);
    }
    cBaseGUIObject Root;
};

TEST_F(GuiButtons, ButtonFiresOnAReleaseInsideOrOnAKeyPress)
{
    cGUIButton Button;
    Button.SetPos(SDL_Rect{10, 10, 50, 99});
    Button.SetCallback(Fire, 1);
    Root.AddObject(Button);
    // The requested height 99 is replaced by 20.
    EXPECT_EQ(20, Button.GetPos().h);

    // The button spans x 10 to 59. A release at 10 is inside and fires, a release at 60 is outside
    // and does not, and button 3 never presses at all.
    struct sCase
    {
        const char* Name;
        int PressX, ReleaseX, Btn;
        int Fired;
    } Cases[] = {
        {"click", 20, 20, 1, 1},
        {"release on the left edge", 20, 10, 1, 1},
        {"release past the right edge", 20, 60, 1, 0},
        {"right button", 20, 20, 3, 0},
    };
    for (const sCase& c : Cases)
    {
        SCOPED_TRACE(c.Name);
        g_Fired = 0;
        Root.MouseDown(c.PressX, 15, c.Btn, true);
        EXPECT_EQ(c.Btn == 1, Button.IsPressed());
        Root.MouseDown(c.ReleaseX, 15, c.Btn, false); // the focus holder hears it anywhere
        EXPECT_FALSE(Button.IsPressed());
        EXPECT_EQ(c.Fired, g_Fired);
    }

    g_Fired = 0;
    // Each press and release pair of Space, Return and keypad Enter fires once, 3 in all. The 'a'
    // press adds nothing.
    for (SDLKey k : {SDLK_SPACE, SDLK_RETURN, SDLK_KP_ENTER})
    {
        Button.KeyDown(Key(k), true);
        Button.KeyDown(Key(k), false);
    }
    Button.KeyDown(Key(SDLK_a, 'a'), true);
    EXPECT_EQ(3, g_Fired);

    // Losing the focus lets it spring back.
    Root.MouseDown(20, 15, 1, true);
    Button.SetFocus(false);
    EXPECT_FALSE(Button.IsPressed());
}

TEST_F(GuiButtons, CheckBoxTogglesOnReleasesOnly)
{
    cGUICheckBox Box;
    Box.SetPos(SDL_Rect{10, 10, 0, 0});
    Root.AddObject(Box);
    // With no caption and no font, the width becomes 20.
    EXPECT_EQ(20, Box.GetPos().w) << "no caption, no font";
    // The press alone leaves the value unchanged; the release inside toggles it.
    Root.MouseDown(15, 15, 1, true);
    EXPECT_FALSE(Box.GetValue());
    Root.MouseDown(15, 15, 1, false);
    EXPECT_TRUE(Box.GetValue());
    // A release away from it, which it hears as the focus holder, does nothing.
    Root.MouseDown(100, 100, 1, true);
    Root.MouseDown(100, 100, 1, false);
    EXPECT_TRUE(Box.GetValue());
    // Presses never toggle, and each release does. Trace: true, then false after the Space
    // release, true after the Return release, and false after the keypad Enter release.
    for (SDLKey k : {SDLK_SPACE, SDLK_RETURN, SDLK_KP_ENTER})
    {
        Box.KeyDown(Key(k), true);
        EXPECT_EQ(k != SDLK_RETURN, Box.GetValue()) << "not on the press";
        Box.KeyDown(Key(k), false);
    }
    EXPECT_FALSE(Box.GetValue());
}

TEST_F(GuiButtons, MenuItemsChooseOnceAndMoveTheFocus)
{
    cBaseGUIObject Page;
    cGUIMenuItem First, Second;
    Root.AddObject(Page);
    Page.AddObject(First);
    Page.AddObject(Second);
    First.SetCallback(Fire, 1);
    First.SetPos(SDL_Rect{0, 0, 800, MENU_ITEM_HEIGHT});
    Second.SetPos(SDL_Rect{0, 30, 800, MENU_ITEM_HEIGHT});

    // Page was never given a position, so the root's motion does not reach its items. Sending the
    // motion to Page directly reaches First, and hovering gives it the focus.
    Root.MouseMove(10, 10, 0, 0, 5);
    EXPECT_FALSE(First.GotFocus()) << "not over a page, whose rectangle is empty";
    Page.MouseMove(10, 10, 0, 0, 5);
    EXPECT_TRUE(First.GotFocus()) << "hover selects";

    // A Return pair, a keypad Enter press and a click pair choose three times in all, so each
    // gesture fires exactly once.
    First.KeyDown(Key(SDLK_RETURN, 13), true);
    First.KeyDown(Key(SDLK_RETURN, 13), false);
    First.KeyDown(Key(SDLK_KP_ENTER), true);
    Page.MouseDown(10, 10, 1, true);
    Page.MouseDown(10, 10, 1, false);
    EXPECT_EQ(3, g_Fired);

    // Up and Down move among the children of the tree's root, wrapping.
    Page.RemoveObject(First);
    Page.RemoveObject(Second);
    Root.RemoveObject(Page);
    Root.AddObject(First);
    Root.AddObject(Second);
    First.SetFocus(true);
    const struct
    {
        SDLKey Key;
        cGUIMenuItem* Focus;
    } Steps[] = {{SDLK_DOWN, &Second}, {SDLK_DOWN, &First}, {SDLK_UP, &Second}, {SDLK_UP, &First}};
    for (const auto& s : Steps)
    {
        // Each key goes to whichever item holds the focus after the step before.
        cBaseGUIObject::GetFocus()->KeyDown(Key(s.Key), true);
        EXPECT_EQ(s.Focus, cBaseGUIObject::GetFocus()) << SDL_GetKeyName(s.Key);
    }
}
}  // namespace
