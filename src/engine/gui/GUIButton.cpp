/*
 * Draws a push button from a three-piece picture strip, stretching the middle piece to the
 * button's width, and fires its callback on a left-button release inside it or on a press of
 * Return, keypad Enter or space. The pressed state follows the left button and drops when the
 * focus goes; it picks the strip's pressed row and nudges the caption.
 */
#include "GUIButton.h"

#include <algorithm>

#include "graphics/Font.h"
#include "graphics/Graphics.h"
#include "graphics/Image.h"

namespace
{
// The strip's pieces (see BUTTON_STRIP).
constexpr int CAP_WIDTH = 4;
constexpr int MIDDLE_X = 4;
constexpr int MIDDLE_WIDTH = 32;
constexpr int RIGHT_CAP_X = 36;
constexpr int PRESSED_ROW_Y = 20;
// Narrower buttons show only their caption: two caps would overlap.
constexpr int MIN_PICTURE_WIDTH = 8;
}

cGUIButton::cGUIButton() = default;

void cGUIButton::SetCallback(TRIGGERFUNC Func, long CustomData)
{
    m_Func = Func;
    m_CustomData = CustomData;
}

void cGUIButton::Fire()
{
    if (m_Func)
        m_Func(m_CustomData);
}

void cGUIButton::Focused(bool Flag)
{
    if (!Flag)
        m_Pressed = false;
}

void cGUIButton::SetPos(const SDL_Rect& Rect)
{
    SDL_Rect r = Rect;
    // The height is fixed by the strip's rows, whatever the caller asks.
    r.h = BUTTON_HEIGHT;
    cBaseGUIObject::SetPos(r);
}

void cGUIButton::MouseDown(int X, int Y, int Btn, bool Press)
{
    // Taking the focus routes the matching release here even when it lands outside.
    SetFocus(true);
    if (Btn == GUI_MOUSE_LEFT)
    {
        m_Pressed = Press;
        // A release outside the button only un-presses it.
        if (!Press && GUIHit(X, Y, m_Position))
            Fire();
    }
    cBaseGUIObject::MouseDown(X, Y, Btn, Press);
}

void cGUIButton::KeyDown(SDL_keysym Keysym, bool Press)
{
    if (Press && (Keysym.sym == SDLK_RETURN || Keysym.sym == SDLK_KP_ENTER || Keysym.sym == SDLK_SPACE))
        Fire();
}

void cGUIButton::Paint()
{
    c2DGraphics* pGfx = GetGraphics();
    if (!pGfx)
        return;
    const SDL_Rect& r = m_Position;
    cImgList* pImages = cImgList::GetSingletonPointer();
    cImage* pStrip = pImages ? pImages->AddSurf(BUTTON_STRIP) : nullptr;
    // Under OpenGL the strip needs a texture before it can be drawn; it is made once, on the first
    // paint that finds none.
    if (pStrip && pGfx->UsingOGL() && !pStrip->GetHandle())
        pStrip->CreateTexture(true);
    if (pStrip && r.w > MIN_PICTURE_WIDTH)
    {
        const Sint16 Row = m_Pressed ? PRESSED_ROW_Y : 0;
        const float* pTint = m_ButtonColour.GetpFloat();
        pGfx->PushMatrix();
        pGfx->SetPos(r.x, r.y);
        SDL_Rect Piece = {0, Row, CAP_WIDTH, BUTTON_HEIGHT};
        pStrip->Draw(&Piece, pTint, 0, 0);
        pGfx->SetPos(CAP_WIDTH, 0);
        // Middle pieces fill the width between the caps, each at most 32 pixels. For r.w 100: Left
        // starts at 96, pieces of 32, 32 and 28 follow, Left ends at 4, and the right cap lands at
        // x 96.
        for (int Left = r.w - CAP_WIDTH; Left > CAP_WIDTH;)
        {
            const int w = std::min(MIDDLE_WIDTH, Left - CAP_WIDTH);
            Piece = {MIDDLE_X, Row, static_cast<Uint16>(w), BUTTON_HEIGHT};
            pStrip->Draw(&Piece, pTint, 0, 0);
            pGfx->SetPos(static_cast<float>(w), 0);
            Left -= w;
        }
        Piece = {RIGHT_CAP_X, Row, CAP_WIDTH, BUTTON_HEIGHT};
        pStrip->Draw(&Piece, pTint, 0, 0);
        pGfx->PopMatrix();
    }
    // A pressed caption moves one pixel right and down.
    const int Shift = m_Pressed ? 1 : 0;
    DrawText(Font(), m_Text, r.x + r.w / 2 + Shift, r.y + r.h / 2 + Shift, DS_ALIGN_CENTER, m_TextColour.GetpFloat());
    cBaseGUIObject::Paint();
}
