#ifndef TV_GUI_GUIBUTTON_H
#define TV_GUI_GUIBUTTON_H

#include <string>

#include "framework/Colour.h"
#include "gui/GUIBase.h"

// The button picture strip below the images directory: a released row at
// y 0 and a pressed row at y 20, each holding a 4-pixel left cap at x 0, a
// 32-pixel middle from x 4 and a 4-pixel right cap at x 36.
constexpr const char* BUTTON_STRIP = "buttons.png";
// Every button is this high: the strip's rows are.
constexpr Uint16 BUTTON_HEIGHT = 20;

// A push button drawn from the picture strip; fires on a release of the
// left button inside it, or on Return, keypad Enter or space.
class cGUIButton : public cBaseGUIObject
{
public:
    cGUIButton();

    void Focused(bool Flag) override;
    void SetPos(const SDL_Rect& Rect) override;
    void Paint() override;
    void MouseDown(int X, int Y, int Btn, bool Press) override;
    void KeyDown(SDL_keysym Keysym, bool Press) override;

    void SetText(const std::string& Text) { m_Text = Text; }
    // Null: the global font.
    void SetFont(cFont* pFont) { m_pFont = pFont; }
    void SetCallback(TRIGGERFUNC Func, long CustomData);
    bool IsPressed() const { return m_Pressed; }

private:
    cFont* Font() const { return m_pFont ? m_pFont : ms_pFont; }
    void Fire();

    std::string m_Text;
    bool m_Pressed = false;
    TRIGGERFUNC m_Func = nullptr;
    long m_CustomData = 0;
    GL_Colour m_ButtonColour{1.0f, 1.0f, 1.0f, 1.0f};
    GL_Colour m_TextColour{1.0f, 1.0f, 1.0f, 1.0f};
    cFont* m_pFont = nullptr; // not owned
};

#endif
