/*
 * Holds the widget tree's shared machinery: one class-wide focus holder, font and clock, and the
 * walks over m_Children that carry painting and mouse events down the tree. Mouse events reach
 * each child under the pointer and also the focus holder wherever the pointer is, so a widget that
 * took the focus on a press still sees the matching release. Every walk rechecks the child list
 * after each call, because a child's handler may add, remove or clear children while the walk
 * runs; Clear sets m_Removed so that a running MouseDown stops.
 */
#include "GUIBase.h"

#include <algorithm>

#include "framework/Geometry.h"
#include "framework/Util.h"
#include "graphics/Font.h"
#include "graphics/Graphics.h"

cBaseGUIObject* cBaseGUIObject::ms_pFocus = nullptr;
cFont* cBaseGUIObject::ms_pFont = nullptr;
// Timing uses GetTime until SetClock installs another clock.
cBaseGUIObject::Clock cBaseGUIObject::ms_Clock = GetTime;

bool GUIHit(int X, int Y, const SDL_Rect& r)
{
    // Half-open: with r.x 10 and r.w 5, X 10 hits but X 15 misses.
    return r.x <= X && X < r.x + r.w && r.y <= Y && Y < r.y + r.h;
}

cBaseGUIObject::cBaseGUIObject() : m_Position{0, 0, 0, 0} {}

cBaseGUIObject::~cBaseGUIObject()
{
    // Keeps the class-wide holder from pointing at a destroyed widget.
    if (ms_pFocus == this)
        ms_pFocus = nullptr;
}

void cBaseGUIObject::SetClock(Clock Now)
{
    ms_Clock = Now ? Now : GetTime;
}

void cBaseGUIObject::Clear(bool All)
{
    if (All)
    {
        // A copy: a member widget clearing itself re-adds its own children.
        const std::vector<cBaseGUIObject*> Children = m_Children;
        for (cBaseGUIObject* p : Children)
            p->Clear(true);
    }
    m_Children.clear();
    ms_pFocus = nullptr;
    // Tells a MouseDown walk further up this call stack that the list it walks has been emptied.
    m_Removed = true;
}

void cBaseGUIObject::SetPos(const SDL_Rect& Rect)
{
    m_Position = Rect;
}

void cBaseGUIObject::Paint()
{
    for (size_t n = 0; n < m_Children.size(); ++n)
    {
        m_Children[n]->Paint();
        // A child's Paint may have shrunk the list; stop rather than index past its end.
        if (m_Children.size() <= n)
            break;
    }
}

void cBaseGUIObject::MouseDown(int X, int Y, int Btn, bool Press)
{
    // Reset here so that only a Clear during this dispatch ends the loop below.
    m_Removed = false;
    const size_t Count = m_Children.size();
    for (size_t i = 0; i < m_Children.size(); ++i)
    {
        cBaseGUIObject* p = m_Children[i];
        // The focus holder gets presses and releases even outside its rectangle.
        if (!GUIHit(X, Y, p->GetPos()) && p != ms_pFocus)
            continue;
        const size_t Before = m_Children.size();
        p->MouseDown(X, Y, Btn, Press);
        // Stop when a child cleared this widget, moved or removed itself, or the list's length
        // moved from where it began; later indices would no longer name the same children.
        if (m_Removed || i >= m_Children.size() || m_Children[i] != p || Before != Count)
            return;
    }
}

void cBaseGUIObject::MouseMove(int X, int Y, int Btn, int Xrel, int Yrel)
{
    for (size_t n = 0; n < m_Children.size(); ++n)
    {
        cBaseGUIObject* p = m_Children[n];
        const bool Inside = IsInBound(X, Y, p->GetPos());
        // The pointer's previous position; comparing it with the current one tells entry from
        // exit.
        const bool Before = IsInBound(X - Xrel, Y - Yrel, p->GetPos());
        if (!Inside)
        {
            if (Before)
                p->MouseFocus(false);
            // The focus holder keeps receiving moves outside its rectangle, as during a drag.
            if (p == ms_pFocus)
                p->MouseMove(X, Y, Btn, Xrel, Yrel);
        }
        else
        {
            if (!Before)
                p->MouseFocus(true);
            p->MouseMove(X, Y, Btn, Xrel, Yrel);
        }
        if (m_Children.size() <= n)
            break;
    }
}

void cBaseGUIObject::AddObject(cBaseGUIObject& Obj)
{
    // No duplicate check: adding a widget twice lists it twice.
    m_Children.push_back(&Obj);
    Obj.m_Parent = this;
}

void cBaseGUIObject::RemoveObject(cBaseGUIObject& Obj)
{
    auto It = std::find(m_Children.begin(), m_Children.end(), &Obj);
    if (It == m_Children.end())
        return;
    Obj.m_Parent = nullptr;
    if (Obj.GotFocus())
        Obj.SetFocus(false);
    // The focus change may have run code that edited the list.
    It = std::find(m_Children.begin(), m_Children.end(), &Obj);
    if (It != m_Children.end())
        m_Children.erase(It);
}

bool cBaseGUIObject::FindObject(cBaseGUIObject& Obj)
{
    return std::find(m_Children.begin(), m_Children.end(), &Obj) != m_Children.end();
}

cBaseGUIObject* cBaseGUIObject::GetGrandParent()
{
    cBaseGUIObject* p = this;
    // Climbs the parents; a widget without a parent is its own root.
    while (p->m_Parent)
        p = p->m_Parent;
    return p;
}

void cBaseGUIObject::SetFocus(bool Flag)
{
    // The old holder hears false before the new one hears true; asking for the state already held
    // does nothing.
    if (!Flag && ms_pFocus == this)
    {
        ms_pFocus = nullptr;
        Focused(false);
    }
    else if (Flag && ms_pFocus != this)
    {
        if (ms_pFocus)
            ms_pFocus->Focused(false);
        ms_pFocus = this;
        Focused(true);
    }
}

c2DGraphics* cBaseGUIObject::GetGraphics()
{
    return c2DGraphics::GetSingletonPointer();
}

bool cBaseGUIObject::FocusNext()
{
    if (m_Children.empty())
        return false;
    if (!ms_pFocus)
    {
        m_Children.front()->SetFocus(true);
        return true;
    }
    for (size_t i = 0; i < m_Children.size(); ++i)
        if (m_Children[i] == ms_pFocus)
        {
            // Wraps: with three children and the holder at index 2, index 0 gets the focus.
            m_Children[(i + 1) % m_Children.size()]->SetFocus(true);
            return true;
        }
    return false;
}

bool cBaseGUIObject::FocusPrevious()
{
    if (m_Children.empty())
        return false;
    if (!ms_pFocus)
    {
        m_Children.back()->SetFocus(true);
        return true;
    }
    for (size_t i = 0; i < m_Children.size(); ++i)
        if (m_Children[i] == ms_pFocus)
        {
            // Adding the size before subtracting keeps the unsigned index from wrapping: at i 0
            // with three children this picks 2.
            m_Children[(i + m_Children.size() - 1) % m_Children.size()]->SetFocus(true);
            return true;
        }
    return false;
}

int cBaseGUIObject::CharWidth(const cFont* pFont)
{
    // Measured on the letter W.
    return pFont ? pFont->GetCharWidth('W') : 0;
}

int cBaseGUIObject::CharHeight(const cFont* pFont)
{
    return pFont ? pFont->GetCharHeight('W') : 0;
}

void cBaseGUIObject::DrawText(cFont* pFont, const std::string& Str, int x, int y, int Flags, const float* pColour)
{
    c2DGraphics* pGfx = GetGraphics();
    if (!pGfx || !pFont || Str.empty())
        return;
    // The push and pop keep this SetPos from moving whatever is drawn afterwards.
    pGfx->PushMatrix();
    pGfx->SetPos(static_cast<float>(x), static_cast<float>(y));
    pFont->DrawString(Str.c_str(), Flags, pColour);
    pGfx->PopMatrix();
}
