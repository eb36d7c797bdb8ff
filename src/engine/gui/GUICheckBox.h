#ifndef TV_GUI_GUICHECKBOX_H
#define TV_GUI_GUICHECKBOX_H

#include <string>

#include "gui/GUIBase.h"

// Side of the box; the caption starts one character further right.
constexpr Uint16 CHECKBOX_SIZE = 20;

// A box with a caption that toggles on a release of the left button over
// it, or of Return, keypad Enter or space.
class cGUICheckBox : public cBaseGUIObject
{
public:
    void MouseFocus(bool Flag) override;
    void SetPos(const SDL_Rect& Rect) override;
    void Paint() override;
    void MouseDown(int X, int Y, int Btn, bool Press) override;
    void MouseMove(int X, int Y, int Btn, int Xrel, int Yrel) override;
    void KeyDown(SDL_keysym Keysym, bool Press) override;

    // The box's width follows the caption.
    void SetText(const std::string& Text);
    bool GetValue() const { return m_Checked; }
    void SetValue(bool Value) { m_Checked = Value; }

private:
    bool m_Checked = false;
    bool m_MouseOver = false; // the pointer is over it
    std::string m_Text;
};

#endif
