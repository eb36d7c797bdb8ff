/*
 * Splits output into lines no longer than a row and keeps at most MAX_LINES of them; the console
 * panel derives that row length and its visible row count from the font's W and its own rectangle.
 * The panel has a scroll bar and an input line as children: SetPos lays them out, Clear re-adds
 * them, and the input's Return goes through the static Command, which hands the line to the
 * owner's callback and empties the field. Giving the panel the focus passes it on to the input
 * line.
 */
#include "GUIKonsol.h"

#include <algorithm>

#include "graphics/Font.h"
#include "graphics/Graphics.h"

namespace
{
const float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float PANEL_COLOUR[4] = {1.0f, 0.0f, 0.0f, 0.5f};
// The panel is never narrower: the input line is 30 pixels narrower still.
constexpr Uint16 MIN_WIDTH = 61;
// Pixels of a row that are not for text (margins and the scroll bar) ...
constexpr int ROW_MARGIN = 35;
// ... and of the height (title strip, input line).
constexpr int COLUMN_MARGIN = 70;
constexpr int TITLE_HEIGHT = 15;
// The first line's middle lies this far below the panel's top.
constexpr int FIRST_LINE_Y = 25;
constexpr int TEXT_INDENT = 5;
// Rows a wheel step scrolls.
constexpr long WHEEL_ROWS = 2;
}

void cWallOfText::AddString(const std::string& Text)
{
    if (Text.find('\n') != std::string::npos)
    {
        size_t Start = 0;
        // Using <= lets the piece after the last break be read; a trailing break leaves an empty
        // piece, which adds nothing. "ab\n\ncd" adds "ab" and "cd".
        while (Start <= Text.size())
        {
            size_t End = Text.find('\n', Start);
            if (End == std::string::npos)
                End = Text.size();
            if (End > Start)
                AddString(Text.substr(Start, End - Start));
            Start = End + 1;
        }
        return;
    }
    const int Row = RowLength();
    if (Row <= 0)
        return;
    // With Row 10, a 25-character piece adds lines of 10, 10 and 5 characters.
    for (size_t i = 0; i < Text.size(); i += static_cast<size_t>(Row))
        m_Text.push_back(Text.substr(i, static_cast<size_t>(Row)));
    while (m_Text.size() > MAX_LINES)
        m_Text.pop_front();
}

cGUIKonsol::cGUIKonsol()
{
    m_Input.BorderColour() = GL_Colour(1.0f, 1.0f, 1.0f, 1.0f);
    m_Input.TextColour() = GL_Colour(1.0f, 1.0f, 1.0f, 1.0f);
    // The console's address travels as the callback's long value; Command casts it back.
    m_Input.SetCallback(Command, reinterpret_cast<long>(this));
    AddObject(m_Slider);
    AddObject(m_Input);
}

void cGUIKonsol::SetCallback(COMMANDFUNC Func, long CustomData)
{
    m_CommandFunc = Func;
    m_CustomData = CustomData;
}

void cGUIKonsol::SetFont(cFont* pFont)
{
    m_pFont = pFont;
    m_CharWidth = CharWidth(pFont);
    m_CharHeight = CharHeight(pFont);
    m_Input.SetFont(pFont);
}

int cGUIKonsol::RowLength()
{
    // With w 355 and a W 8 pixels wide: (355 - 35) / 8 = 40 characters.
    return m_CharWidth > 0 ? (m_Position.w - ROW_MARGIN) / m_CharWidth : 0;
}

int cGUIKonsol::NumRows()
{
    // With h 230 and 16-pixel characters: (230 - 70) / 16 = 10.
    return m_CharHeight > 0 ? (m_Position.h - COLUMN_MARGIN) / m_CharHeight : 0;
}

void cGUIKonsol::AddString(const std::string& Text)
{
    // Read before the range changes, so a console at its end stays at its end.
    const bool AtEnd = m_Slider.GetScroll() == m_Slider.GetMax();
    cWallOfText::AddString(Text);
    // The top line can go as far as the line count less NumRows less one, since Paint shows
    // NumRows + 1 lines.
    m_Slider.SetRange(0, static_cast<long>(m_Text.size()) - NumRows() - 1);
    if (AtEnd)
        m_Slider.SetScroll(m_Slider.GetMax());
}

void cGUIKonsol::ClearText()
{
    m_Text.clear();
    m_Slider.SetRange(0, 0);
}

void cGUIKonsol::Command(long Konsol)
{
    cGUIKonsol* p = reinterpret_cast<cGUIKonsol*>(Konsol);
    // Copied before the callback runs, and the field is emptied only after it.
    const std::string Line = p->m_Input.GetText();
    if (p->m_CommandFunc)
        p->m_CommandFunc(p->m_CustomData, Line);
    p->m_Input.SetText("");
}

void cGUIKonsol::SetPos(const SDL_Rect& Rect)
{
    SDL_Rect r = Rect;
    // Keeps r.w - 30, the input line's width, positive.
    r.w = std::max(r.w, MIN_WIDTH);
    cBaseGUIObject::SetPos(r);
    m_Slider.SetPos(SDL_Rect{static_cast<Sint16>(r.x + r.w - 30), static_cast<Sint16>(r.y + 20), SCROLL_WIDTH,
                             static_cast<Uint16>(std::max(0, r.h - 60))});
    m_Input.SetPos(SDL_Rect{static_cast<Sint16>(r.x + 10), static_cast<Sint16>(r.y + r.h - 25),
                            static_cast<Uint16>(r.w - 30), TEXTFIELD_HEIGHT});
}

void cGUIKonsol::Focused(bool Flag)
{
    // The focus goes on to the input line, so typing reaches it.
    if (Flag)
        m_Input.SetFocus(true);
}

void cGUIKonsol::Unfocus()
{
    m_Input.SetFocus(false);
    SetFocus(false);
}

void cGUIKonsol::Clear(bool All)
{
    cBaseGUIObject::Clear(All);
    // The base Clear empties the child list; the scroll bar and input line must stay in it.
    AddObject(m_Slider);
    AddObject(m_Input);
}

void cGUIKonsol::MouseDown(int X, int Y, int Btn, bool Press)
{
    // Through Focused, this puts the keyboard focus on the input line.
    SetFocus(true);
    if (Press && Btn == GUI_WHEEL_UP)
        m_Slider.SetScroll(m_Slider.GetScroll() - WHEEL_ROWS);
    else if (Press && Btn == GUI_WHEEL_DOWN)
        m_Slider.SetScroll(m_Slider.GetScroll() + WHEEL_ROWS);
    cBaseGUIObject::MouseDown(X, Y, Btn, Press);
}

void cGUIKonsol::MouseMove(int X, int Y, int Btn, int Xrel, int Yrel)
{
    cBaseGUIObject::MouseMove(X, Y, Btn, Xrel, Yrel);
}

void cGUIKonsol::Paint()
{
    c2DGraphics* pGfx = GetGraphics();
    if (!pGfx)
        return;
    const SDL_Rect& r = m_Position;
    pGfx->DrawFillBox(r.x, r.y, r.x + r.w, r.y + r.h, PANEL_COLOUR);
    // The title strip is painted over the panel fill a second time.
    pGfx->DrawFillBox(r.x, r.y, r.x + r.w, r.y + TITLE_HEIGHT, PANEL_COLOUR);
    cFont* pFont = m_pFont ? m_pFont : ms_pFont;
    DrawText(pFont, "Konsol", r.x + TEXT_INDENT, r.y + 7, DS_ALIGN_LEFT, WHITE);
    pGfx->DrawBox(r.x, r.y, r.x + r.w, r.y + r.h, WHITE);
    if (m_pFont && m_CharHeight > 0)
    {
        const long First = m_Slider.GetScroll(), Last = First + NumRows();
        long i = 0;
        for (const std::string& Line : m_Text)
        {
            if (i >= First && i <= Last)
                DrawText(m_pFont, Line, r.x + TEXT_INDENT,
                         r.y + FIRST_LINE_Y + static_cast<int>(i - First) * m_CharHeight, DS_ALIGN_LEFT, WHITE);
            // Lines after Last need no walk.
            if (++i > Last)
                break;
        }
    }
    cBaseGUIObject::Paint();
}
