#ifndef TV_GUI_GUIKONSOL_H
#define TV_GUI_GUIKONSOL_H

#include <list>
#include <string>

#include "gui/GUIBase.h"
#include "gui/GUITextField.h"
#include "gui/GUIYScroll.h"

// Output lines wrapped to a row length that the holder decides.
class cWallOfText
{
public:
    // Characters per line.
    virtual int RowLength() = 0;
    virtual ~cWallOfText() = default;
    // Splits at line breaks, each piece through this virtual; a piece is
    // cut into lines of RowLength characters. Empty pieces add nothing, and
    // nothing is added while a row holds no character.
    virtual void AddString(const std::string& Text);

    // Lines kept at most; the oldest go first, so that output without end
    // cannot exhaust memory.
    static constexpr size_t MAX_LINES = 4096;

protected:
    std::list<std::string> m_Text;
};

// The console panel: wrapped output lines with a scroll bar, and an input
// line whose Return hands the text to the command callback.
class cGUIKonsol : public cBaseGUIObject, public cWallOfText
{
public:
    cGUIKonsol();

    void Focused(bool Flag) override;
    void Clear(bool All) override;
    void SetPos(const SDL_Rect& Rect) override;
    void Paint() override;
    void MouseDown(int X, int Y, int Btn, bool Press) override;
    void MouseMove(int X, int Y, int Btn, int Xrel, int Yrel) override;
    // 0 without a font.
    int RowLength() override;
    // A console scrolled to its end follows the new lines.
    void AddString(const std::string& Text) override;

    void SetFont(cFont* pFont);
    void SetCallback(COMMANDFUNC Func, long CustomData);
    void ClearText();
    // Takes the focus from the input line and from the panel.
    void Unfocus();
    // Lines shown at once, less one; 0 without a font.
    int NumRows();
    // The input line's Return; the value is the console.
    static void Command(long Konsol);

    const std::list<std::string>& Lines() const { return m_Text; }
    cGUIYScroll& Slider() { return m_Slider; }
    cGUITextField& Input() { return m_Input; }

private:
    cGUIYScroll m_Slider;
    cGUITextField m_Input;
    COMMANDFUNC m_CommandFunc = nullptr;
    long m_CustomData = 0;
    cFont* m_pFont = nullptr; // not owned
    int m_CharWidth = 0;      // the letter W in m_pFont
    int m_CharHeight = 0;
};

#endif
