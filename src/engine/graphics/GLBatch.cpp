#include "GLBatch.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

namespace
{
// A line's pixels may reach this far past its ends' box.
constexpr float LINE_REACH = 1.0f;
}

bool cGLBatch::Covers(const sRun& Run, const sBox& Box) const
{
    if (!Run.Bounds.Overlaps(Box))
        return false;
    for (const sBox& b : Run.Boxes)
        if (b.Overlaps(Box))
            return true;
    return false;
}

void cGLBatch::Add(const sGLState& State, const sGLVertex* pVertices, int Count)
{
    if (Count <= 0)
        return;
    sBox Box = {pVertices[0].x, pVertices[0].y, pVertices[0].x, pVertices[0].y};
    for (int i = 1; i < Count; ++i)
    {
        Box.x0 = std::min(Box.x0, pVertices[i].x);
        Box.y0 = std::min(Box.y0, pVertices[i].y);
        Box.x1 = std::max(Box.x1, pVertices[i].x);
        Box.y1 = std::max(Box.y1, pVertices[i].y);
    }
    if (State.Mode != GL_QUADS)
    {
        Box.x0 -= LINE_REACH;
        Box.y0 -= LINE_REACH;
        Box.x1 += LINE_REACH;
        Box.y1 += LINE_REACH;
    }
    // Wholly off the screen (pixel centres lie at half pixels): OpenGL
    // would only clip it away, after transforming, setting up and binning it.
    if (m_ScreenW > 0 && (Box.x1 <= 0.0f || Box.y1 <= 0.0f || Box.x0 >= m_ScreenW || Box.y0 >= m_ScreenH))
        return;
    // The latest run of this state, unless a later run has a primitive
    // under this one: that must stay drawn before it.
    sRun* pRun = nullptr;
    for (size_t i = m_Used, Looked = 0; i > 0 && Looked < LOOKBACK_RUNS; --i, ++Looked)
    {
        sRun& Run = m_Runs[i - 1];
        if (Run.State == State)
        {
            pRun = &Run;
            break;
        }
        if (Covers(Run, Box))
            break;
    }
    if (!pRun)
    {
        if (m_Used == m_Runs.size())
            m_Runs.emplace_back();
        pRun = &m_Runs[m_Used++];
        pRun->State = State;
        pRun->Vertices.clear();
        pRun->Boxes.clear();
        pRun->Bounds = Box;
    }
    pRun->Vertices.insert(pRun->Vertices.end(), pVertices, pVertices + Count);
    pRun->Boxes.push_back(Box);
    pRun->Bounds = {std::min(pRun->Bounds.x0, Box.x0), std::min(pRun->Bounds.y0, Box.y0),
                    std::max(pRun->Bounds.x1, Box.x1), std::max(pRun->Bounds.y1, Box.y1)};
}

void cGLBatch::Flush()
{
    if (m_Used == 0)
        return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    for (size_t i = 0; i < m_Used; ++i)
    {
        const sRun& Run = m_Runs[i];
        const sGLState& s = Run.State;
        // OpenGL ignores what does not change, so each run states all of it.
        (s.Blend ? glEnable : glDisable)(GL_BLEND);
        (s.AlphaTest ? glEnable : glDisable)(GL_ALPHA_TEST);
        if (s.Target)
        {
            glEnable(s.Target);
            glDisable(s.Target == GL_TEXTURE_2D ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D);
            glBindTexture(s.Target, s.Texture);
            glTexParameteri(s.Target, GL_TEXTURE_MIN_FILTER, s.Filter);
            glTexParameteri(s.Target, GL_TEXTURE_MAG_FILTER, s.Filter);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, s.Replace ? GL_REPLACE : GL_MODULATE);
        }
        else
        {
            glDisable(GL_TEXTURE_RECTANGLE_ARB);
            glDisable(GL_TEXTURE_2D);
        }
        const sGLVertex* v = Run.Vertices.data();
        glVertexPointer(2, GL_FLOAT, sizeof(sGLVertex), &v->x);
        glTexCoordPointer(2, GL_FLOAT, sizeof(sGLVertex), &v->s);
        glColorPointer(4, GL_FLOAT, sizeof(sGLVertex), &v->r);
        glDrawArrays(s.Mode, 0, static_cast<GLsizei>(Run.Vertices.size()));
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    m_Used = 0;
}
