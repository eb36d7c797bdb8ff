/*
 * Handles one menu line's input and drawing. Moving the pointer over it takes focus, and a
 * left-button release or Return/keypad Enter calls the stored callback with its stored value. Up
 * and Down ask the object two levels up to move focus. Paint draws the text centred: red without
 * focus, and white between bars over a half-transparent dark box with focus. The mouse handlers
 * and Paint pass on to the base class after their own work.
 */
#include "GUIMenuItem.h"

#include "graphics/Font.h"
#include "graphics/Graphics.h"

void cGUIMenuItem::SetCallback(TRIGGERFUNC Func, long CustomData)
{
    m_Func = Func;
    m_CustomData = CustomData;
}

void cGUIMenuItem::Fire()
{
    if (m_Func)
        m_Func(m_CustomData);
}

void cGUIMenuItem::SetLevel(int y)
{
    c2DGraphics* pGfx = GetGraphics();
    // Without a graphics object the item gets width 0.
    const Uint16 Width = pGfx ? pGfx->GetResX() : 0;
    SetPos(SDL_Rect{0, static_cast<Sint16>(y), Width, MENU_ITEM_HEIGHT});
}

void cGUIMenuItem::MouseMove(int X, int Y, int Btn, int Xrel, int Yrel)
{
    SetFocus(true);
    cBaseGUIObject::MouseMove(X, Y, Btn, Xrel, Yrel);
}

void cGUIMenuItem::MouseDown(int X, int Y, int Btn, bool Press)
{
    // Acts on the release only, so a press and drag off the item chooses nothing; the base class
    // still sees both.
    if (Btn == GUI_MOUSE_LEFT && !Press)
        Fire();
    cBaseGUIObject::MouseDown(X, Y, Btn, Press);
}

void cGUIMenuItem::KeyDown(SDL_keysym Keysym, bool Press)
{
    // A release does nothing here and is not passed to the base class.
    if (!Press)
        return;
    if (Keysym.sym == SDLK_RETURN || Keysym.sym == SDLK_KP_ENTER)
        Fire();
    else if (Keysym.sym == SDLK_UP)
        GetGrandParent()->FocusPrevious();
    else if (Keysym.sym == SDLK_DOWN)
        GetGrandParent()->FocusNext();
}

void cGUIMenuItem::Paint()
{
    static const float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    static const float RED[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    static const float SHADE[4] = {0.0f, 0.0f, 0.0f, 0.5f};
    c2DGraphics* pGfx = GetGraphics();
    cFont* pFont = Font();
    if (!pGfx || !pFont)
        return;
    const SDL_Rect& r = m_Position;
    const bool Focus = GotFocus();
    // "||" is the colour-code escape for one bar.
    const std::string Shown = Focus ? "|| " + m_Text + " ||" : m_Text;
    pGfx->PushMatrix();
    // Half of (w - x): with x = 0, as SetLevel places it, this is the middle of the line, e.g. 320
    // for a width of 640.
    pGfx->SetPos(static_cast<float>((r.w - r.x) / 2), r.y);
    if (Focus)
    {
        const int n = static_cast<int>(Shown.size());
        // Sized from every byte of Shown, the bar escapes included. For "Play" the shown text has
        // 10 bytes, and with 8-pixel characters HalfW is 40.
        const int HalfW = n * CharWidth(pFont) / 2, HalfH = CharHeight(pFont) / 2;
        pGfx->DrawFillBox(-HalfW, -HalfH, HalfW, HalfH, SHADE);
    }
    pFont->DrawString(Shown.c_str(), DS_ALIGN_CENTER, Focus ? WHITE : RED);
    pGfx->PopMatrix();
    cBaseGUIObject::Paint();
}
