#ifndef TV_GUI_GUIBASE_H
#define TV_GUI_GUIBASE_H

#include <SDL/SDL.h>

#include <string>
#include <vector>

class c2DGraphics;
class cFont;

// Widget callbacks: plain functions of a value the owner chose (and, for
// the console, the entered line). A null callback is not called.
typedef void (*TRIGGERFUNC)(long CustomData);
typedef void (*COMMANDFUNC)(long CustomData, const std::string& Line);

// SDL key symbols and mouse buttons the widgets react to.
constexpr int GUI_MOUSE_LEFT = 1;
constexpr int GUI_WHEEL_UP = 4;
constexpr int GUI_WHEEL_DOWN = 5;

// The base of every widget. Widgets form a tree whose children are not
// owned; painting and mouse events go down from the root, keyboard events
// straight to the one process-wide focus holder. Main thread only: the
// focus holder, the global font and the clock are unguarded class-wide
// values.
class cBaseGUIObject
{
public:
    using Clock = Uint32 (*)();

    cBaseGUIObject();
    cBaseGUIObject(const cBaseGUIObject&) = delete;
    cBaseGUIObject& operator=(const cBaseGUIObject&) = delete;

    // Called with true when this widget gains the keyboard focus, false when it loses it.
    virtual void Focused(bool /*Flag*/) {}
    // Called with true when the pointer enters the widget, false when it leaves.
    virtual void MouseFocus(bool /*Flag*/) {}
    // Releases the focus when held; the children are not destroyed.
    virtual ~cBaseGUIObject();
    // Removes every child (with All, every subtree first); nobody holds the
    // focus afterwards and the old holder is not told.
    virtual void Clear(bool All);
    virtual void SetPos(const SDL_Rect& Rect);
    virtual void Paint();
    virtual void MouseDown(int X, int Y, int Btn, bool Press);
    // Btn is SDL's button state mask.
    virtual void MouseMove(int X, int Y, int Btn, int Xrel, int Yrel);
    virtual void KeyDown(SDL_keysym /*Keysym*/, bool /*Press*/) {}

    void AddObject(cBaseGUIObject& Obj);
    void RemoveObject(cBaseGUIObject& Obj);
    bool FindObject(cBaseGUIObject& Obj);
    // The root of the tree this widget is in.
    cBaseGUIObject* GetGrandParent();
    const SDL_Rect& GetPos() const { return m_Position; }
    void SetFocus(bool Flag);
    bool GotFocus() const { return ms_pFocus == this; }
    static cBaseGUIObject* GetFocus() { return ms_pFocus; }
    static void SetGlobalFont(cFont* pFont) { ms_pFont = pFont; }
    static cFont* GetGlobalFont() { return ms_pFont; }
    // The renderer, or null (widgets then paint nothing).
    static c2DGraphics* GetGraphics();
    // Move the focus among this widget's children, wrapping at the ends;
    // false when the holder is none of them.
    bool FocusNext();
    bool FocusPrevious();

    // The milliseconds that caret blinks, key repetition and double clicks
    // are timed with: GetTime unless a test sets a clock of its own (null
    // restores GetTime).
    static void SetClock(Clock Now);
    static Uint32 Now() { return ms_Clock(); }

protected:
    // Width and height of the letter W in pFont; 0 without a font.
    static int CharWidth(const cFont* pFont);
    static int CharHeight(const cFont* pFont);
    // Draws Str at (x, y) in screen pixels, untransformed otherwise.
    static void DrawText(cFont* pFont, const std::string& Str, int x, int y, int Flags, const float* pColour);

    SDL_Rect m_Position;
    bool m_Removed = false; // set by Clear: a running mouse dispatch must stop
    cBaseGUIObject* m_Parent = nullptr;
    std::vector<cBaseGUIObject*> m_Children; // insertion order; not owned

    static cBaseGUIObject* ms_pFocus;
    static cFont* ms_pFont;
    static Clock ms_Clock;
};

// Inclusive test of button presses: the left and top edges belong to the rectangle.
bool GUIHit(int X, int Y, const SDL_Rect& r);

#endif
