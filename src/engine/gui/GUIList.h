#ifndef TV_GUI_GUILIST_H
#define TV_GUI_GUILIST_H

#include <mutex>
#include <string>
#include <vector>

#include "gui/GUIBase.h"
#include "gui/GUIYScroll.h"

// Height of the title row and of every list row.
constexpr int LIST_ROW_HEIGHT = 20;
// Two selecting clicks at most this far apart are a double click.
constexpr Uint32 LIST_DOUBLE_CLICK_MS = 499;

// A multi-column list box with titles, one selected row and a scroll bar
// at its right. The server browser's thread empties and fills it while the
// main thread paints it and handles its events: every access to the rows
// and the selection holds m_Lock (taken before the scroll bar's own lock);
// callbacks run with it released.
class cGUIList : public cBaseGUIObject
{
public:
    using Row = std::vector<std::string>;

    cGUIList();

    void Clear(bool All) override;
    void SetPos(const SDL_Rect& Rect) override;
    void Paint() override;
    void MouseDown(int X, int Y, int Btn, bool Press) override;
    void KeyDown(SDL_keysym Keysym, bool Press) override;

    // Rows are padded with empty cells or cut to the number of titles.
    void AddItem(const Row& Item);
    void AddItem(const std::string& Item);
    void SetTitle(const Row& Title);
    void SetTitle(const std::string& Title);
    void ClearItems();
    // A copy of the selected row (empty when none): the rows may change
    // on another thread as soon as the lock is released.
    Row GetSelected() const;
    // A negative index or one past the last row selects nothing.
    void SetSelectIndex(long Index);
    long GetSelectIndex() const;
    int ShownItems() const;
    size_t NumItems() const;
    void SetCallback(TRIGGERFUNC Func, long CustomData);
    void SetSelectCallback(TRIGGERFUNC Func, long CustomData);
    cGUIYScroll& Slider() { return m_Slider; }

private:
    int ShownLocked() const;
    void FitRowsLocked();
    void SetRangeLocked();

    mutable std::mutex m_Lock;
    std::vector<Row> m_List;   // guarded by m_Lock
    Row m_Title;               // guarded by m_Lock
    long m_Selected = -1;      // guarded by m_Lock; index into m_List, -1 for none
    cGUIYScroll m_Slider;
    // Width added to the list's rectangle for its scroll bar.
    static constexpr Sint16 m_SliderMargin = 26;
    TRIGGERFUNC m_Func = nullptr;       // a double click on a row
    TRIGGERFUNC m_SelectFunc = nullptr; // a change of selection
    long m_CustomData = 0;
    long m_SelectCustomData = 0;
    // Time of the last selecting click of any list; main thread only.
    static Uint32 ms_LastClick;
};

#endif
