/*
 * Implements a vertical scroll bar. cYScrollable holds a min/max range and a position clamped into
 * it, all under its own mutex. cGUIYScroll adds two arrow buttons that step the position by one,
 * and a slider whose height and top come from the range and the bar's height. A left press on the
 * slider starts a drag, MouseMove maps the pointer back into a position through SetSlideY, and any
 * release ends the drag.
 */
#include "GUIYScroll.h"

#include <algorithm>

#include "graphics/Graphics.h"

namespace
{
const float TRACK_COLOUR[4] = {144 / 255.0f, 104 / 255.0f, 32 / 255.0f, 1.0f};
const float SLIDER_COLOUR[4] = {195 / 255.0f, 141 / 255.0f, 43 / 255.0f, 1.0f};
const float SLIDER_LIT_COLOUR[4] = {225 / 255.0f, 166 / 255.0f, 63 / 255.0f, 1.0f};
// Both arrows together take this much of the bar's height.
constexpr int ARROWS_HEIGHT = 2 * SCROLL_WIDTH;
}

void cYScrollable::SetRange(long Min, long Max)
{
    if (Min > Max)
        return;
    std::lock_guard<std::mutex> Hold(m_Lock);
    m_Min = Min;
    m_Max = Max;
    // A narrower range pulls the position back inside it.
    m_Scroll = std::max(m_Min, std::min(m_Scroll, m_Max));
}

void cYScrollable::SetScroll(long Scroll)
{
    std::lock_guard<std::mutex> Hold(m_Lock);
    m_Scroll = std::max(m_Min, std::min(Scroll, m_Max));
}

long cYScrollable::GetMin() const
{
    std::lock_guard<std::mutex> Hold(m_Lock);
    return m_Min;
}

long cYScrollable::GetMax() const
{
    std::lock_guard<std::mutex> Hold(m_Lock);
    return m_Max;
}

long cYScrollable::GetScroll() const
{
    std::lock_guard<std::mutex> Hold(m_Lock);
    return m_Scroll;
}

cGUIYScroll::cGUIYScroll() : cYScrollable(0, 0)
{
    // The bar's address travels as the callback's long value, and the static callbacks cast it
    // back.
    m_ScrollUp.SetCallback(BtnFuncUp, reinterpret_cast<long>(this));
    m_ScrollDown.SetCallback(BtnFuncDown, reinterpret_cast<long>(this));
    AddObject(m_ScrollUp);
    AddObject(m_ScrollDown);
}

void cGUIYScroll::BtnFuncUp(long Bar)
{
    cGUIYScroll* p = reinterpret_cast<cGUIYScroll*>(Bar);
    // SetScroll clamps, so stepping past either end stays at that end.
    p->SetScroll(p->GetScroll() - 1);
}

void cGUIYScroll::BtnFuncDown(long Bar)
{
    cGUIYScroll* p = reinterpret_cast<cGUIYScroll*>(Bar);
    p->SetScroll(p->GetScroll() + 1);
}

void cGUIYScroll::SetPos(const SDL_Rect& Rect)
{
    SDL_Rect r = Rect;
    r.w = SCROLL_WIDTH;
    // The least height fits both 20-pixel arrows and one pixel of track: 20 + 20 + 1 = 41.
    r.h = std::max(r.h, SCROLL_MIN_HEIGHT);
    cBaseGUIObject::SetPos(r);
    m_ScrollUp.SetPos(SDL_Rect{r.x, r.y, SCROLL_WIDTH, SCROLL_WIDTH});
    m_ScrollDown.SetPos(SDL_Rect{r.x, static_cast<Sint16>(r.y + r.h - SCROLL_WIDTH), SCROLL_WIDTH, SCROLL_WIDTH});
}

int cGUIYScroll::GetSlideH() const
{
    const int Track = m_Position.h - ARROWS_HEIGHT;
    const long n = GetMax() - GetMin() + 1;
    const float h = static_cast<float>(Track) / static_cast<float>(n);
    // With a height of 200 the track is 160: range 0..9 gives a 16-pixel slider, while 0..99 gives
    // 1.6, raised to 10.
    const int Slider = static_cast<int>(std::max(h, static_cast<float>(SCROLL_MIN_SLIDER)));
    return std::min(Slider, Track);
}

int cGUIYScroll::GetSlideY() const
{
    const long n = GetMax() - GetMin() + 1;
    const int Free = m_Position.h - ARROWS_HEIGHT - GetSlideH();
    // With a height of 200, range 0..9 and scroll 9: the free space is 144, so the top is y + 20 +
    // 144 × 0.9 = y + 149.
    return m_Position.y + SCROLL_WIDTH +
           static_cast<int>(Free * (static_cast<float>(GetScroll()) / static_cast<float>(n)));
}

void cGUIYScroll::SetSlideY(long Y)
{
    const int Free = m_Position.h - ARROWS_HEIGHT - GetSlideH();
    if (Free <= 0)
        return; // the slider fills the track: there is nowhere to drag it
    const long n = GetMax() - GetMin() + 1;
    // The inverse of GetSlideY: an offset of 72 into 144 free pixels with 10 positions gives 5.
    // Offsets outside the track are clamped by SetScroll.
    SetScroll(static_cast<long>(n * (static_cast<float>(Y - (m_Position.y + SCROLL_WIDTH)) / Free)));
}

bool cGUIYScroll::OnSlider(int Y) const
{
    const int Top = GetSlideY();
    return Top <= Y && Y < Top + GetSlideH();
}

void cGUIYScroll::MouseFocus(bool Flag)
{
    // Leaving the bar turns the slider's highlight off.
    if (!Flag)
        m_OverSlider = false;
}

void cGUIYScroll::Clear(bool All)
{
    cBaseGUIObject::Clear(All);
    // Added again after the base Clear, so a cleared bar keeps its arrows.
    AddObject(m_ScrollUp);
    AddObject(m_ScrollDown);
}

void cGUIYScroll::MouseDown(int X, int Y, int Btn, bool Press)
{
    SetFocus(true);
    if (!Press)
        m_Sliding = false;
    else if (Btn == GUI_MOUSE_LEFT && OnSlider(Y))
        m_Sliding = true;
    cBaseGUIObject::MouseDown(X, Y, Btn, Press);
}

void cGUIYScroll::MouseMove(int X, int Y, int Btn, int Xrel, int Yrel)
{
    m_OverSlider = OnSlider(Y);
    if (m_Sliding)
        SetSlideY(Y);
    cBaseGUIObject::MouseMove(X, Y, Btn, Xrel, Yrel);
}

void cGUIYScroll::Paint()
{
    c2DGraphics* pGfx = GetGraphics();
    if (!pGfx)
        return;
    const SDL_Rect& r = m_Position;
    pGfx->DrawFillBox(r.x, r.y + SCROLL_WIDTH, r.x + SCROLL_WIDTH, r.y + r.h - SCROLL_WIDTH, TRACK_COLOUR);
    const int Top = GetSlideY();
    pGfx->DrawFillBox(r.x, Top, r.x + SCROLL_WIDTH, Top + GetSlideH(),
                      m_OverSlider || m_Sliding ? SLIDER_LIT_COLOUR : SLIDER_COLOUR);
    cBaseGUIObject::Paint();
}
