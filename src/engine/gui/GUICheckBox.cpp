/*
 * Toggles a boolean on a left-button release over the box or on the release of Return, keypad
 * Enter or space, and paints the box, a cross when set, and the caption. The rectangle's width is
 * derived from the caption and the global font, so SetText re-runs SetPos to keep it in step.
 */
#include "GUICheckBox.h"

#include "graphics/Font.h"
#include "graphics/Graphics.h"

void cGUICheckBox::SetText(const std::string& Text)
{
    m_Text = Text;
    SetPos(m_Position);
}

void cGUICheckBox::SetPos(const SDL_Rect& Rect)
{
    SDL_Rect r = Rect;
    r.h = CHECKBOX_SIZE;
    // Covers box and caption: "Sound" with an 8-pixel W gives 5 * 8 + 20 = 60.
    r.w = static_cast<Uint16>(m_Text.size() * CharWidth(ms_pFont) + CHECKBOX_SIZE);
    cBaseGUIObject::SetPos(r);
}

void cGUICheckBox::MouseFocus(bool Flag)
{
    // Cleared only on leaving; MouseMove sets it again on every move inside.
    if (!Flag)
        m_MouseOver = false;
}

void cGUICheckBox::MouseMove(int X, int Y, int Btn, int Xrel, int Yrel)
{
    m_MouseOver = true;
    cBaseGUIObject::MouseMove(X, Y, Btn, Xrel, Yrel);
}

void cGUICheckBox::MouseDown(int X, int Y, int Btn, bool Press)
{
    SetFocus(true);
    // Only a release over the box: as the focus holder it also sees
    // releases anywhere on the screen.
    if (Btn == GUI_MOUSE_LEFT && !Press && GUIHit(X, Y, m_Position))
        m_Checked = !m_Checked;
    cBaseGUIObject::MouseDown(X, Y, Btn, Press);
}

void cGUICheckBox::KeyDown(SDL_keysym Keysym, bool Press)
{
    // Toggles on the key's release, not its press.
    if (!Press && (Keysym.sym == SDLK_RETURN || Keysym.sym == SDLK_KP_ENTER || Keysym.sym == SDLK_SPACE))
        m_Checked = !m_Checked;
}

void cGUICheckBox::Paint()
{
    static const float BLACK[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    static const float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    c2DGraphics* pGfx = GetGraphics();
    if (!pGfx)
        return;
    const Sint16 x = m_Position.x, y = m_Position.y;
    // The box is opaque under the pointer and half transparent otherwise.
    const float Fill[4] = {1.0f, 1.0f, 1.0f, m_MouseOver ? 1.0f : 0.5f};
    pGfx->DrawFillBox(x, y, x + CHECKBOX_SIZE, y + CHECKBOX_SIZE, Fill);
    pGfx->DrawBox(x, y, x + CHECKBOX_SIZE, y + CHECKBOX_SIZE, BLACK);
    if (m_Checked)
    {
        // The cross runs one pixel past each corner of the box.
        pGfx->DrawLine(x - 1, y - 1, x + CHECKBOX_SIZE + 1, y + CHECKBOX_SIZE + 1, BLACK);
        pGfx->DrawLine(x + CHECKBOX_SIZE + 1, y - 1, x - 1, y + CHECKBOX_SIZE + 1, BLACK);
    }
    DrawText(ms_pFont, m_Text, x + CHECKBOX_SIZE + CharWidth(ms_pFont), y + CHECKBOX_SIZE / 2, DS_ALIGN_LEFT, WHITE);
    cBaseGUIObject::Paint();
}
