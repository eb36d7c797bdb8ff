#ifndef TV_GUI_GUIYSCROLL_H
#define TV_GUI_GUIYSCROLL_H

#include <mutex>

#include "gui/GUIBase.h"
#include "gui/GUIButton.h"

// A vertical range with a position that always lies in it. Its own lock
// lets a list fill itself from another thread while the main thread
// scrolls; it is taken last (after a list's lock) and held only here.
class cYScrollable
{
public:
    cYScrollable(long Min, long Max) : m_Min(Min), m_Max(Max) {}

    // Ignored when Min > Max; otherwise the position is clamped again.
    void SetRange(long Min, long Max);
    void SetScroll(long Scroll);
    long GetMin() const;
    long GetMax() const;
    long GetScroll() const;

private:
    mutable std::mutex m_Lock;
    long m_Min;        // guarded by m_Lock
    long m_Max;        // guarded by m_Lock
    long m_Scroll = 0; // guarded by m_Lock; in [m_Min, m_Max]
};

// The bar's width, the height of each arrow and the least bar height.
constexpr Uint16 SCROLL_WIDTH = 20;
constexpr Uint16 SCROLL_MIN_HEIGHT = 41;
// The slider never gets shorter than this.
constexpr int SCROLL_MIN_SLIDER = 10;

// A vertical scroll bar: an arrow button at each end and a slider that can
// be dragged over the track between them.
class cGUIYScroll : public cBaseGUIObject, public cYScrollable
{
public:
    cGUIYScroll();

    void MouseFocus(bool Flag) override;
    void Clear(bool All) override;
    void SetPos(const SDL_Rect& Rect) override;
    void Paint() override;
    void MouseDown(int X, int Y, int Btn, bool Press) override;
    void MouseMove(int X, int Y, int Btn, int Xrel, int Yrel) override;

    int GetSlideH() const;
    int GetSlideY() const;
    // Scrolls so that the slider's top follows Y; nothing when the slider
    // fills the whole track.
    void SetSlideY(long Y);
    // The arrows' callbacks; the value is the scroll bar.
    static void BtnFuncUp(long Bar);
    static void BtnFuncDown(long Bar);

    bool IsSliding() const { return m_Sliding; }

private:
    bool OnSlider(int Y) const;

    cGUIButton m_ScrollUp;
    cGUIButton m_ScrollDown;
    bool m_OverSlider = false;
    bool m_Sliding = false;
};

#endif
