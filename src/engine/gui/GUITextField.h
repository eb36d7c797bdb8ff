#ifndef TV_GUI_GUITEXTFIELD_H
#define TV_GUI_GUITEXTFIELD_H

#include <string>

#include "framework/Colour.h"
#include "gui/GUIBase.h"

// Height of a text field.
constexpr Uint16 TEXTFIELD_HEIGHT = 20;
// Most bytes a field holds: the protocol's texts carry a 16-bit length and
// names and chat lines are short; typing and pasting stop there.
constexpr size_t TEXTFIELD_MAX_BYTES = 255;
// A held key repeats first after this long ...
constexpr Uint32 KEY_REPEAT_DELAY_MS = 600;
// ... then at most once per paint this far apart.
constexpr Uint32 KEY_REPEAT_MS = 50;
// The caret shows for the first half of each blink cycle.
constexpr Uint32 CARET_BLINK_MS = 1200;
constexpr Uint32 CARET_SHOWN_MS = 600;
// Two presses of the left button this close select the whole text.
constexpr Uint32 TEXTFIELD_DOUBLE_CLICK_MS = 250;

// A one-line text input with caret, selection, scrolling, key repetition
// and the clipboard (Ctrl+c, Ctrl+x, Ctrl+v). Indices are byte positions.
class cGUITextField : public cBaseGUIObject
{
public:
    cGUITextField();

    void Focused(bool Flag) override;
    void Clear(bool All) override;
    void SetPos(const SDL_Rect& Rect) override;
    void Paint() override;
    void MouseDown(int X, int Y, int Btn, bool Press) override;
    void MouseMove(int X, int Y, int Btn, int Xrel, int Yrel) override;
    void KeyDown(SDL_keysym Keysym, bool Press) override;

    // Caret to 0, no selection; cut to TEXTFIELD_MAX_BYTES.
    void SetText(const std::string& Text);
    std::string GetText() const { return m_Text; }
    // Null: the global font.
    void SetFont(cFont* pFont) { m_pFont = pFont; }
    void SetCallback(TRIGGERFUNC Func, long CustomData);
    GL_Colour& BorderColour() { return m_BorderColour; }
    GL_Colour& TextColour() { return m_TextColour; }
    void ExeKey(SDL_keysym& Key);
    void RemoveSelection();
    // The first character shown.
    int GetScroll();

    long GetCaret() const { return m_Position; }
    // -1 for none.
    long GetSelection() const { return m_Selection; }

private:
    cFont* Font() const { return m_pFont ? m_pFont : ms_pFont; }
    // Inserts what fits of the bytes that IsValidChar accepts.
    void Insert(const char* p, size_t n);
    // The character under the pointer, not yet limited; false without a font.
    bool CharAt(int X, long& Index);
    void Paste();

    std::string m_Text;
    long m_Position = 0;   // caret, 0..length (the rectangle is GetPos)
    long m_Selection = -1; // anchor; the selection runs to the caret
    TRIGGERFUNC m_Func = nullptr;
    long m_CustomData = 0;
    GL_Colour m_BorderColour{0.0f, 0.0f, 0.0f, 1.0f};
    GL_Colour m_TextColour{1.0f, 1.0f, 1.0f, 1.0f};
    cFont* m_pFont = nullptr; // not owned
    Uint32 m_CaretTimer;      // time base of the caret blink
    // Time of the last press of the left button: double clicks are timed
    // apart from the blink, which would turn single clicks into doubles.
    Uint32 m_ClickTimer;
    SDL_keysym m_LastKey;     // held key; symbol 0 for none
    Uint32 m_KeyTimer = 0;    // time base of key repetition
};

#endif
