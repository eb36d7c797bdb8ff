/*
 * Drives cGUITextField through its key, mouse, paint and clipboard entry points, then checks text,
 * caret, anchor and scroll. Table-driven cases build a fresh field for each row. Key repeat and
 * double-click timing run on a cFakeClock that tests advance by hand, and Paint is where held keys
 * repeat. The counter g_Fired and the root pointer g_pRoot are file-wide state that tests reset
 * before use, and the static focus is cleared in TearDown. Clipboard tests need a private X server
 * and xclip and skip themselves without them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clipboard/Clipboard.h"
#include "gui/GUITextField.h"
#include "gui_helpers.h"
#include "support/RunProgram.h"
#include "support/Xvfb.h"

using namespace guitest;

namespace
{
const SDL_keysym SHIFT_RIGHT = Key(SDLK_RIGHT, 0, KMOD_LSHIFT);
// Uses the right shift where SHIFT_RIGHT uses the left, so either shift key is exercised.
const SDL_keysym SHIFT_LEFT = Key(SDLK_LEFT, 0, KMOD_RSHIFT);
const SDL_keysym SHIFT_END = Key(SDLK_END, 0, KMOD_LSHIFT);

int g_Fired = 0;
void CountFire(long Add)
{
    // Adds the callback's argument, so each call with argument 1 counts one.
    g_Fired += static_cast<int>(Add);
}

// Editing without a clipboard: no X display, so Ctrl+v finds nothing and
// Ctrl+c / Ctrl+x only change the field.
TEST(GuiTextField, EditingKeys)
{
    struct sCase
    {
        const char* Name;
        std::string Text;
        std::vector<SDL_keysym> Keys;
        std::string Result;
        // Anchor is GetSelection and is -1 without a selection. For example, "shift+left from the
        // end" leaves caret 3 and anchor 5, and "typing inserts" gives a, b, left, c → "acb" with
        // caret 2.
        long Caret, Anchor;
    } Cases[] = {
        {"backspace at the end", "hello", {Key(SDLK_END), Key(SDLK_BACKSPACE)}, "hell", 4, -1},
        {"backspace at 0", "hello", {Key(SDLK_BACKSPACE)}, "hello", 0, -1},
        {"delete at the end", "hello", {Key(SDLK_END), Key(SDLK_DELETE)}, "hello", 5, -1},
        {"delete inside", "hello", {Key(SDLK_RIGHT), Key(SDLK_DELETE)}, "hllo", 1, -1},
        {"home, shift+end", "hello", {Key(SDLK_END), Key(SDLK_HOME), SHIFT_END}, "hello", 5, 0},
        {"shift+left from the end", "hello", {Key(SDLK_END), SHIFT_LEFT, SHIFT_LEFT}, "hello", 3, 5},
        {"plain move drops it", "hello", {SHIFT_RIGHT, Key(SDLK_RIGHT)}, "hello", 2, -1},
        {"left at 0, right at end", "ab", {Key(SDLK_LEFT), Key(SDLK_END), Key(SDLK_RIGHT)}, "ab", 2, -1},
        {"typing inserts", "", {Char('a'), Char('b'), Key(SDLK_LEFT), Char('c')}, "acb", 2, -1},
        {"typing replaces", "hello", {Key(SDLK_RIGHT), SHIFT_RIGHT, SHIFT_RIGHT, Char('X')}, "hXlo", 2, -1},
        {"backspace removes only the selection", "hello", {Key(SDLK_RIGHT), SHIFT_RIGHT, SHIFT_RIGHT, Key(SDLK_BACKSPACE)}, "hlo", 1, -1},
        {"backwards selection deleted", "hello", {Key(SDLK_END), SHIFT_LEFT, SHIFT_LEFT, Key(SDLK_DELETE)}, "hel", 3, -1},
        {"ctrl+x removes the selection", "abcde", {Key(SDLK_RIGHT), SHIFT_RIGHT, SHIFT_RIGHT, SHIFT_RIGHT, Key(SDLK_x, 24, KMOD_LCTRL)}, "ae", 1, -1},
        {"ctrl+c keeps it", "abcde", {Key(SDLK_RIGHT), SHIFT_RIGHT, Key(SDLK_c, 3, KMOD_RCTRL)}, "abcde", 2, 1},
        {"ctrl+x without selection", "abcde", {Key(SDLK_x, 'x', KMOD_LCTRL)}, "abcde", 0, -1},
        {"ctrl+v, empty clipboard", "abc", {Key(SDLK_END), Key(SDLK_v, 22, KMOD_LCTRL)}, "abc", 3, -1},
        {"control characters refused", "ab", {Key(SDLK_a, 1), Key(SDLK_TAB, 9)}, "ab", 0, -1},
        {"code-page letter accepted", "", {Key(SDLK_WORLD_68, 0xE4)}, "\xE4", 1, -1},
        {"full field takes no more", std::string(255, 'a'), {Key(SDLK_END), Char('b')}, std::string(255, 'a'), 255, -1},
        {"return changes nothing", "ab", {Key(SDLK_RETURN, 13)}, "ab", 0, -1},
    };
    // SetText leaves the caret at 0, as the "backspace at 0" and "return changes nothing" rows
    // show.
    for (const sCase& c : Cases)
    {
        SCOPED_TRACE(c.Name);
        cGUITextField Field;
        Field.SetText(c.Text);
        for (SDL_keysym k : c.Keys)
            Field.ExeKey(k);
        EXPECT_EQ(c.Result, Field.GetText());
        EXPECT_EQ(c.Caret, Field.GetCaret());
        EXPECT_EQ(c.Anchor, Field.GetSelection());
    }
}

TEST(GuiTextField, SetTextCutsAndReturnCalls)
{
    cGUITextField Field;
    Field.SetText(std::string(300, 'z'));
    // 300 characters are cut to 255.
    EXPECT_EQ(std::string(255, 'z'), Field.GetText());

    g_Fired = 0;
    Field.SetCallback(CountFire, 1);
    Field.KeyDown(Key(SDLK_RETURN, 13), true);
    Field.KeyDown(Key(SDLK_KP_ENTER), true);
    Field.KeyDown(Key(SDLK_RETURN, 13), false);
    // Return and keypad Enter presses fire once each; a release fires nothing, so the count is 2.
    EXPECT_EQ(2, g_Fired);
}

TEST(GuiTextField, HeldKeyRepeatsFromPaint)
{
    cFakeClock Clock;
    cGUITextField Field;
    // A held key types one character at once, and later characters come only from Paint.
    Field.KeyDown(Char('a'), true);
    const struct
    {
        Uint32 After; // since the previous paint
        size_t Length;
    } Paints[] = {{649, 1}, {1, 2}, {10, 2}, {39, 2}, {1, 3}, {500, 4}, {50, 5}};
    for (const auto& p : Paints)
    {
        Clock.Advance(p.After);
        Field.Paint();
        EXPECT_EQ(p.Length, Field.GetText().size()) << "at " << Clock.Now();
    }
    // Releasing another key keeps it going; releasing it ends it.
    Field.KeyDown(Char('b'), false);
    Clock.Advance(50);
    Field.Paint();
    // 'b' was never held, so releasing it does not stop 'a', and 50 ms more adds a sixth 'a'.
    EXPECT_EQ(6u, Field.GetText().size());
    Field.KeyDown(Char('a'), false);
    Clock.Advance(1000);
    Field.Paint();
    EXPECT_EQ(6u, Field.GetText().size());

    // Losing the focus forgets the held key.
    Field.SetFocus(true);
    Field.KeyDown(Char('c'), true);
    // Losing focus drops the held 'c', so only its first character from the press remains.
    Field.SetFocus(false);
    Clock.Advance(1000);
    Field.Paint();
    EXPECT_EQ("aaaaaac", Field.GetText());
}

// A Return whose callback leaves the screen (the root is cleared, as
// Connect does) is not held: when the field is shown again no repetition
// fires the callback a second time.
cBaseGUIObject* g_pRoot = nullptr;
void ClearRoot(long Add)
{
    g_Fired += static_cast<int>(Add);
    // Clears the root from inside the callback, while the field is still handling the Return.
    g_pRoot->Clear(true);
}

TEST(GuiTextField, ACallbackThatLeavesTheScreenForgetsTheHeldKey)
{
    cFakeClock Clock;
    cBaseGUIObject Root;
    cGUITextField Field;
    g_pRoot = &Root;
    Root.AddObject(Field);
    Field.SetFocus(true);
    Field.SetCallback(ClearRoot, 1);
    g_Fired = 0;
    Field.KeyDown(Key(SDLK_RETURN, 13), true);
    EXPECT_EQ(1, g_Fired);
    // The release went to nobody; the screen comes back later.
    Root.AddObject(Field);
    Clock.Advance(5000);
    Field.Paint();
    Clock.Advance(100);
    Field.Paint();
    // 5000 ms and then 100 ms more are long past the repeat delay, yet the callback count stays 1.
    EXPECT_EQ(1, g_Fired);
}

class GuiTextFieldFont : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Font = OpenFont();
        if (!Font)
            GTEST_SKIP() << "no font at " << FONT;
        cw = Font->GetCharWidth('W');
        Field.SetFont(Font.get());
        // 20 characters fit.
        Field.SetPos(SDL_Rect{100, 50, static_cast<Uint16>(20 * cw + 4), 99});
    }
    void TearDown() override
    {
        if (cBaseGUIObject::GetFocus())
            cBaseGUIObject::GetFocus()->SetFocus(false);
    }
    // The press of the left button over character i.
    void ClickAt(long i)
    {
        // Targets the middle of character i, e.g. i = 4 → x = 100 + 4 * cw + cw / 2, and sends a
        // press then a release.
        Field.MouseDown(100 + static_cast<int>(i) * cw + cw / 2, 55, 1, true);
        Field.MouseDown(100 + static_cast<int>(i) * cw + cw / 2, 55, 1, false);
    }
    cFakeClock Clock;
    std::unique_ptr<cFont> Font;
    int cw = 0;
    cGUITextField Field;
};

TEST_F(GuiTextFieldFont, ViewKeepsTheCaretInTheMiddle)
{
    EXPECT_EQ(20, Field.GetPos().h); // forced
    const struct
    {
        size_t Length;
        int Caret, Scroll;
    } Cases[] = {{30, 0, 0}, {30, 5, 0}, {30, 15, 5}, {30, 25, 10}, {30, 30, 10}, {19, 19, 0}, {21, 21, 1}};
    for (const auto& c : Cases)
    {
        Field.SetText(std::string(c.Length, 'x'));
        SDL_keysym Right = Key(SDLK_RIGHT);
        for (int i = 0; i < c.Caret; ++i)
            Field.ExeKey(Right);
        EXPECT_EQ(c.Scroll, Field.GetScroll()) << c.Length << " characters, caret " << c.Caret;
    }
}

TEST_F(GuiTextFieldFont, ClicksPlaceTheCaretAndDoubleClicksSelectAll)
{
    Field.SetText("0123456789");
    ClickAt(4);
    EXPECT_EQ(4, Field.GetCaret());
    EXPECT_EQ(-1, Field.GetSelection()) << "the first click after construction is single";

    Clock.Advance(100);
    // A second press 100 ms after the first is a double click: it selects all, leaving caret 10
    // and anchor 0.
    ClickAt(7);
    EXPECT_EQ(10, Field.GetCaret());
    EXPECT_EQ(0, Field.GetSelection());

    // A third click soon after, with the selection there, places the caret.
    Clock.Advance(100);
    ClickAt(2);
    EXPECT_EQ(2, Field.GetCaret());
    EXPECT_EQ(-1, Field.GetSelection());

    // A key restarts the caret's blink, not the double-click timer.
    Clock.Advance(1000);
    SDL_keysym End = Key(SDLK_END);
    // The last click was 1000 ms earlier, and this key does not restart that timer, so the next
    // click is single.
    Field.ExeKey(End);
    Clock.Advance(100);
    ClickAt(3);
    EXPECT_EQ(3, Field.GetCaret());
    EXPECT_EQ(-1, Field.GetSelection());

    // Clicks past the end land on the end; presses 250 ms apart are single.
    Clock.Advance(250);
    // Character 15 lies past the 10-character text, so the caret lands on the end.
    ClickAt(15);
    EXPECT_EQ(10, Field.GetCaret());
    EXPECT_EQ(-1, Field.GetSelection());
}

TEST_F(GuiTextFieldFont, DraggingMovesTheAnchor)
{
    Field.SetText("0123456789");
    ClickAt(2);
    const int y = 55;
    // Dragging with button 1 only moves the anchor to the character under the pointer while the
    // caret stays at 2.
    Field.MouseMove(100 + 6 * cw + 1, y, SDL_BUTTON(1), 10, 0);
    EXPECT_EQ(6, Field.GetSelection());
    EXPECT_EQ(2, Field.GetCaret());
    Field.MouseMove(100 + 12 * cw + 1, y, SDL_BUTTON(1), 10, 0); // past the text
    EXPECT_EQ(6, Field.GetSelection());
    // A button mask that is not exactly button 1 leaves the anchor where it was.
    Field.MouseMove(100 + 1 * cw + 1, y, SDL_BUTTON(1) | SDL_BUTTON(3), 10, 0); // not exactly button 1
    EXPECT_EQ(6, Field.GetSelection());
}

TEST(GuiTextField, WithoutAFontMouseWorkDoesNothing)
{
    cFakeClock Clock;
    cBaseGUIObject::SetGlobalFont(nullptr);
    cGUITextField Field;
    Field.SetPos(SDL_Rect{0, 0, 100, 20});
    Field.SetText("abc");
    SDL_keysym End = Key(SDLK_END);
    Field.ExeKey(End);
    Clock.Advance(1000);
    Field.MouseDown(50, 10, 1, true);
    Field.MouseMove(60, 10, SDL_BUTTON(1), 10, 0);
    // With no font anywhere, mouse input leaves the caret where End put it.
    EXPECT_EQ(3, Field.GetCaret());
    EXPECT_EQ(-1, Field.GetSelection());
    EXPECT_EQ(0, Field.GetScroll());
    Field.SetFocus(false);
}

// Copy, cut and paste through the X clipboard of a private server.
class GuiTextFieldClipboard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!cXvfb::Ensure())
            GTEST_SKIP() << "Xvfb is not available";
        ASSERT_TRUE(OpenWindow(160, 120, false)) << SDL_GetError();
        // init_scrap returns 0 on success and follows the window opened above.
        ASSERT_EQ(0, init_scrap());
    }
    // What another program pastes.
    static std::string Pasted() { return RunProgram({"xclip", "-o", "-selection", "primary", "-t", "STRING"}, ""); }
    static void Press(cGUITextField& Field, SDL_keysym k) { Field.ExeKey(k); }
};

TEST_F(GuiTextFieldClipboard, OtherProgramsGetExactlyTheSelectedBytes)
{
    if (!cXvfb::OnPath("xclip"))
        GTEST_SKIP() << "xclip is not installed";
    cGUITextField Field;
    Field.SetText("abcde");
    // Right then three Shift+Right select "bcd" (characters 1 to 3) before Ctrl+C.
    for (SDL_keysym k : {Key(SDLK_RIGHT), SHIFT_RIGHT, SHIFT_RIGHT, SHIFT_RIGHT, Key(SDLK_c, 3, KMOD_LCTRL)})
        Press(Field, k);
    EXPECT_EQ("bcd", Pasted());
    // From the end, two Shift+Left select "de", and Ctrl+X removes it, leaving "abc".
    for (SDL_keysym k : {Key(SDLK_END), SHIFT_LEFT, SHIFT_LEFT, Key(SDLK_x, 24, KMOD_RCTRL)})
        Press(Field, k);
    EXPECT_EQ("abc", Field.GetText());
    EXPECT_EQ("de", Pasted());

    // And our own paste gets them back.
    Press(Field, Key(SDLK_HOME));
    Press(Field, Key(SDLK_v, 22, KMOD_LCTRL));
    EXPECT_EQ("deabc", Field.GetText());
    // Home and paste insert "de" at 0, which leaves the caret after it at 2.
    EXPECT_EQ(2, Field.GetCaret());
}

TEST_F(GuiTextFieldClipboard, PastedTextIsFilteredAndFitsTheField)
{
    // The explicit length of 8 keeps all bytes, including the tab, the CR, the LF and 0x01, which
    // filtering reduces to "xyz!".
    const std::string Dirty("x\ty\r\nz\x01!", 8);
    struct sCase
    {
        const char* Name;
        std::string Before;
        std::vector<SDL_keysym> Keys; // before the paste
        std::string After;
        long Caret;
    } Cases[] = {
        {"control characters dropped", "[]", {Key(SDLK_RIGHT)}, "[xyz!]", 5},
        {"replaces the selection", "[sel]", {Key(SDLK_RIGHT), SHIFT_RIGHT, SHIFT_RIGHT, SHIFT_RIGHT}, "[xyz!]", 5},
        {"cut at the field's size", std::string(253, '.'), {Key(SDLK_END)}, std::string(253, '.') + "xy", 255},
    };
    // The clipboard is filled once and shared by every case.
    put_scrap(SCRAP_TEXT, static_cast<int>(Dirty.size()), Dirty.data());
    for (const sCase& c : Cases)
    {
        SCOPED_TRACE(c.Name);
        cGUITextField Field;
        Field.SetText(c.Before);
        for (SDL_keysym k : c.Keys)
            Press(Field, k);
        Press(Field, Key(SDLK_v, 22, KMOD_LCTRL));
        EXPECT_EQ(c.After, Field.GetText());
        EXPECT_EQ(c.Caret, Field.GetCaret());
        // Every paste ends with no selection, including the one that replaced "sel".
        EXPECT_EQ(-1, Field.GetSelection());
    }
}
}  // namespace
