#include "TextAtlas.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "Graphics.h"
#include "Image.h"

bool cTextAtlas::Room(sPage& p, int w, int h, int& x, int& y)
{
    // A shelf of exactly this height: texts of one font share few heights.
    for (sShelf& s : p.Shelves)
        if (s.h == h && s.x + w <= PAGE_SIDE)
        {
            x = s.x;
            y = s.y;
            s.x += w;
            return true;
        }
    if (p.Top + h > PAGE_SIDE)
        return false;
    p.Shelves.push_back({p.Top, h, w});
    x = 0;
    y = p.Top;
    p.Top += h;
    return true;
}

bool cTextAtlas::AddPage()
{
    GLuint Handle = 0;
    glGenTextures(1, &Handle);
    if (!Handle)
        return false;
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, Handle);
    glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, PAGE_SIDE, PAGE_SIDE, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    m_Pages.emplace_back();
    m_Pages.back().Handle = Handle;
    return true;
}

int cTextAtlas::FindRoom(int w, int h, int& x, int& y)
{
    if (w > PAGE_SIDE || h > PAGE_SIDE || w <= 0 || h <= 0)
        return -1;
    for (size_t i = 0; i < m_Pages.size(); ++i)
        if (Room(m_Pages[i], w, h, x, y))
            return static_cast<int>(i);
    if (static_cast<int>(m_Pages.size()) < MAX_PAGES && AddPage() && Room(m_Pages.back(), w, h, x, y))
        return static_cast<int>(m_Pages.size()) - 1;
    return m_Pages.empty() ? -1 : -2;
}

int cTextAtlas::Place(cImage& Image, const std::function<void(int)>& Evicted)
{
    // Each text keeps a border of its own edge pixels, so that a smoothed
    // draw near its edge reads what its own texture would have given.
    const int w = Image.GetWidth() + 2, h = Image.GetHeight() + 2;
    int x = 0, y = 0;
    int Page = FindRoom(w, h, x, y);
    if (Page == -2)
    {
        // Every page is full: the oldest is emptied and filled again. Queued
        // draws may still read what lies there; a text placed on a page's
        // unused room needs no flush, so a new text does not make Mesa wait
        // for the frame drawn so far.
        if (c2DGraphics* pGfx = c2DGraphics::GetSingletonPointer())
            pGfx->FlushGL();
        Page = m_Oldest;
        m_Oldest = (m_Oldest + 1) % static_cast<int>(m_Pages.size());
        Evicted(Page);
        m_Pages[static_cast<size_t>(Page)].Shelves.clear();
        m_Pages[static_cast<size_t>(Page)].Top = 0;
        if (!Room(m_Pages[static_cast<size_t>(Page)], w, h, x, y))
            return -1;
    }
    if (Page < 0 || !Image.ShareTexture(m_Pages[static_cast<size_t>(Page)].Handle, x + 1, y + 1))
        return -1;
    return Page;
}

void cTextAtlas::Free()
{
    for (sPage& p : m_Pages)
    {
        // Queued draws may still read the page.
        if (c2DGraphics* pGfx = c2DGraphics::GetSingletonPointer())
            pGfx->FlushGL();
        GLuint Handle = p.Handle;
        glDeleteTextures(1, &Handle);
    }
    Forget();
}
