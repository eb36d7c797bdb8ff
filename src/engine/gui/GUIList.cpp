/*
 * A multi-column list with a title row, a scroll bar and one selected row. Items may be added from
 * another thread, so rows, title, selection and rectangle are guarded by m_Lock, and methods
 * ending in Locked expect it held. Callbacks are picked under the lock and called after releasing
 * it, so they may call back into the list. A single click selects and fires the select callback; a
 * second click within LIST_DOUBLE_CLICK_MS fires the other one. Every row is kept as wide as the
 * title.
 */
#include "GUIList.h"

#include <algorithm>

#include "graphics/Font.h"
#include "graphics/Graphics.h"

namespace
{
const float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float SELECTED_COLOUR[4] = {0.0f, 0.0f, 1.0f, 0.33f};
// The scroll bar stands this far right of the item area ...
constexpr int SLIDER_GAP = 5;
// ... and the list's height less this, below the title row, is for rows.
constexpr int SHOWN_MARGIN = 25;
// Rows a wheel step scrolls.
constexpr long WHEEL_ROWS = 2;
}

// Shared by every list: a click in one list quickly followed by one in another also counts as a
// double click.
Uint32 cGUIList::ms_LastClick = 0;

cGUIList::cGUIList() : m_Title{"No title"}
{
    // The scroll bar is a child so that painting and mouse events reach it.
    AddObject(m_Slider);
}

void cGUIList::SetCallback(TRIGGERFUNC Func, long CustomData)
{
    m_Func = Func;
    m_CustomData = CustomData;
}

void cGUIList::SetSelectCallback(TRIGGERFUNC Func, long CustomData)
{
    m_SelectFunc = Func;
    m_SelectCustomData = CustomData;
}

void cGUIList::Clear(bool All)
{
    cBaseGUIObject::Clear(All);
    AddObject(m_Slider);
}

void cGUIList::SetPos(const SDL_Rect& Rect)
{
    // The slider sits right of the requested width; the stored rectangle is then widened by
    // m_SliderMargin, which Paint and MouseDown take off again for the item area.
    m_Slider.SetPos(SDL_Rect{static_cast<Sint16>(Rect.x + Rect.w + SLIDER_GAP), static_cast<Sint16>(Rect.y + LIST_ROW_HEIGHT),
                             SCROLL_WIDTH, static_cast<Uint16>(std::max(0, Rect.h - LIST_ROW_HEIGHT))});
    SDL_Rect r = Rect;
    r.w = static_cast<Uint16>(r.w + m_SliderMargin);
    std::lock_guard<std::mutex> Hold(m_Lock);
    m_Position = r; // read by AddItem on the browser thread
}

int cGUIList::ShownLocked() const
{
    // Whole rows that fit in the height less SHOWN_MARGIN.
    return (m_Position.h - SHOWN_MARGIN) / LIST_ROW_HEIGHT;
}

int cGUIList::ShownItems() const
{
    std::lock_guard<std::mutex> Hold(m_Lock);
    return ShownLocked();
}

size_t cGUIList::NumItems() const
{
    std::lock_guard<std::mutex> Hold(m_Lock);
    return m_List.size();
}

void cGUIList::SetRangeLocked()
{
    // The top row can scroll as far as the count less the rows shown: 12 items with 8 shown give 0
    // to 4.
    m_Slider.SetRange(0, static_cast<long>(m_List.size()) - ShownLocked());
}

void cGUIList::FitRowsLocked()
{
    // Longer rows lose the cells past the title's count, shorter ones gain empty cells.
    for (Row& r : m_List)
        r.resize(m_Title.size());
}

void cGUIList::AddItem(const Row& Item)
{
    std::lock_guard<std::mutex> Hold(m_Lock);
    m_List.push_back(Item);
    // With a three-column title, a one-cell item gains two empty cells.
    m_List.back().resize(m_Title.size());
    SetRangeLocked();
}

void cGUIList::AddItem(const std::string& Item)
{
    AddItem(Row{Item});
}

void cGUIList::SetTitle(const Row& Title)
{
    std::lock_guard<std::mutex> Hold(m_Lock);
    m_Title = Title;
    FitRowsLocked();
}

void cGUIList::SetTitle(const std::string& Title)
{
    SetTitle(Row{Title});
}

void cGUIList::ClearItems()
{
    std::lock_guard<std::mutex> Hold(m_Lock);
    m_List.clear();
    // Old indices mean nothing once the rows are gone.
    m_Selected = -1;
}

cGUIList::Row cGUIList::GetSelected() const
{
    std::lock_guard<std::mutex> Hold(m_Lock);
    // A copy taken under the lock; an empty row when nothing is selected.
    return m_Selected >= 0 ? m_List[static_cast<size_t>(m_Selected)] : Row();
}

void cGUIList::SetSelectIndex(long Index)
{
    std::lock_guard<std::mutex> Hold(m_Lock);
    // Anything out of range unselects.
    m_Selected = Index >= 0 && Index < static_cast<long>(m_List.size()) ? Index : -1;
}

long cGUIList::GetSelectIndex() const
{
    std::lock_guard<std::mutex> Hold(m_Lock);
    return m_Selected;
}

void cGUIList::MouseDown(int X, int Y, int Btn, bool Press)
{
    SetFocus(true);
    if (Press)
    {
        const SDL_Rect& r = m_Position;
        if (Btn == GUI_WHEEL_UP)
            m_Slider.SetScroll(m_Slider.GetScroll() - WHEEL_ROWS);
        else if (Btn == GUI_WHEEL_DOWN)
            m_Slider.SetScroll(m_Slider.GetScroll() + WHEEL_ROWS);
        else if (Btn == GUI_MOUSE_LEFT && r.x < X && X < r.x + r.w - m_SliderMargin && r.y + LIST_ROW_HEIGHT < Y &&
                 Y < r.y + r.h)
        {
            TRIGGERFUNC Func = nullptr;
            long Data = 0;
            {
                std::lock_guard<std::mutex> Hold(m_Lock);
                // The row under the pointer, counted from the first item row, plus the scroll
                // offset.
                const long Index = (Y - (r.y + LIST_ROW_HEIGHT)) / LIST_ROW_HEIGHT + m_Slider.GetScroll();
                if (Index < static_cast<long>(m_List.size()))
                {
                    m_Selected = Index;
                    const Uint32 Time = Now();
                    // Unsigned subtraction keeps the gap right across a wrap of the clock.
                    if (Time - ms_LastClick > LIST_DOUBLE_CLICK_MS)
                    {
                        ms_LastClick = Time;
                        Func = m_SelectFunc;
                        Data = m_SelectCustomData;
                    }
                    else
                    {
                        // Zero, so that a third quick click counts as a first click again.
                        ms_LastClick = 0;
                        Func = m_Func;
                        Data = m_CustomData;
                    }
                }
            }
            // Called outside the lock: m_Lock is a plain mutex and the callback may call back into
            // the list.
            if (Func)
                Func(Data);
        }
    }
    cBaseGUIObject::MouseDown(X, Y, Btn, Press);
}

void cGUIList::KeyDown(SDL_keysym Keysym, bool Press)
{
    if (!Press)
        return;
    bool Changed = false;
    {
        std::lock_guard<std::mutex> Hold(m_Lock);
        const long Last = static_cast<long>(m_List.size()) - 1;
        const long Old = m_Selected;
        // With nothing selected (-1), Down selects the first item; Up at 0 and Down at the last
        // item change nothing.
        if (Keysym.sym == SDLK_UP && m_Selected > 0)
            --m_Selected;
        else if (Keysym.sym == SDLK_DOWN && m_Selected < Last)
            ++m_Selected;
        else if (Keysym.sym == SDLK_HOME && Last >= 0)
            m_Selected = 0;
        else if (Keysym.sym == SDLK_END && Last >= 0)
            m_Selected = Last;
        Changed = m_Selected != Old;
        if (m_Selected >= 0)
        {
            const long Shown = ShownLocked();
            // Scrolls the selection into view: 8 rows shown, top at 0, selection 9 moves the top
            // to 9 - 8 + 1 = 2.
            if (m_Selected < m_Slider.GetScroll())
                m_Slider.SetScroll(m_Selected);
            else if (m_Selected > m_Slider.GetScroll() + Shown - 1)
                m_Slider.SetScroll(m_Selected - Shown + 1);
        }
    }
    // Only a real move fires, after the lock is released.
    if (Changed && m_SelectFunc)
        m_SelectFunc(m_SelectCustomData);
}

void cGUIList::Paint()
{
    c2DGraphics* pGfx = GetGraphics();
    if (!pGfx)
        return;
    const SDL_Rect r = m_Position;
    Row Title;
    std::vector<Row> Shown;
    long SelectedShown = -1;
    {
        std::lock_guard<std::mutex> Hold(m_Lock);
        const long Count = static_cast<long>(m_List.size());
        const long ShownRows = ShownLocked();
        // A scroll at or past the item count, as after ClearItems, is pulled back.
        if (m_Slider.GetScroll() >= Count)
            m_Slider.SetScroll(std::max(0L, Count - ShownRows - 1));
        const long Scroll = m_Slider.GetScroll();
        for (long i = Scroll; i < Count && i < Scroll + ShownRows; ++i)
            Shown.push_back(m_List[static_cast<size_t>(i)]);
        if (m_Selected >= Scroll && m_Selected < Scroll + static_cast<long>(Shown.size()))
            SelectedShown = m_Selected - Scroll;
        Title = m_Title;
    }
    const int AreaW = r.w - m_SliderMargin;
    pGfx->DrawBox(r.x, r.y, r.x + AreaW, r.y + r.h, WHITE);
    cFont* pFont = ms_pFont;
    const int cw = CharWidth(pFont), ch = CharHeight(pFont);
    if (!Title.empty())
    {
        const int ColumnW = AreaW / static_cast<int>(Title.size());
        // Characters per cell, one left as a gap: 150-pixel columns and an 8-pixel W give 18 - 1 =
        // 17.
        const size_t Fits = cw > 0 ? static_cast<size_t>(std::max(0, ColumnW / cw - 1)) : 0;
        for (size_t c = 0; c < Title.size(); ++c)
        {
            const int x = r.x + static_cast<int>(c) * ColumnW;
            DrawText(pFont, Title[c], x, r.y + ch / 2, DS_ALIGN_LEFT, WHITE);
            for (size_t i = 0; i < Shown.size(); ++i)
            {
                const int Top = r.y + LIST_ROW_HEIGHT * static_cast<int>(i + 1);
                if (static_cast<long>(i) == SelectedShown)
                {
                    // The highlight is painted per column, under each cell of the selected row.
                    pGfx->PushMatrix();
                    pGfx->SetPos(x, Top);
                    pGfx->DrawFillBox(0, 0, ColumnW, LIST_ROW_HEIGHT, SELECTED_COLOUR);
                    pGfx->PopMatrix();
                }
                DrawText(pFont, Shown[i][c].substr(0, Fits), x, Top + ch / 2, DS_ALIGN_LEFT, WHITE);
            }
        }
    }
    cBaseGUIObject::Paint();
}
