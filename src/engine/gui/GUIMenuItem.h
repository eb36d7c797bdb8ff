#ifndef TV_GUI_GUIMENUITEM_H
#define TV_GUI_GUIMENUITEM_H

#include <string>

#include "gui/GUIBase.h"

// Height of a menu line.
constexpr Uint16 MENU_ITEM_HEIGHT = 25;

// A full-width menu line: the pointer over it selects it, Return or a
// release of the left button chooses it, Up and Down move among the
// root's children.
class cGUIMenuItem : public cBaseGUIObject
{
public:
    void Paint() override;
    void MouseDown(int X, int Y, int Btn, bool Press) override;
    void MouseMove(int X, int Y, int Btn, int Xrel, int Yrel) override;
    void KeyDown(SDL_keysym Keysym, bool Press) override;

    void SetText(const std::string& Text) { m_Text = Text; }
    // Null: the global font.
    void SetFont(cFont* pFont) { m_pFont = pFont; }
    void SetCallback(TRIGGERFUNC Func, long CustomData);
    // Places the item at (0, y), as wide as the screen.
    void SetLevel(int y);

private:
    cFont* Font() const { return m_pFont ? m_pFont : ms_pFont; }
    void Fire();

    TRIGGERFUNC m_Func = nullptr;
    long m_CustomData = 0;
    std::string m_Text;
    cFont* m_pFont = nullptr; // not owned
};

#endif
