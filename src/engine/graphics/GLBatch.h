#ifndef TV_GRAPHICS_GLBATCH_H
#define TV_GRAPHICS_GLBATCH_H

#include <SDL/SDL.h>

#include <cstddef>
#include <vector>

// How one OpenGL primitive is drawn. Primitives that share it can reach
// OpenGL in one draw call.
struct sGLState
{
    unsigned Mode = 0;    // GLenum: GL_QUADS or GL_LINES
    unsigned Target = 0;  // GLenum of the texture, 0 untextured
    Uint32 Texture = 0;   // texture name, 0 untextured
    int Filter = 0;       // the texture's filter (GLenum), 0 untextured
    bool Blend = true;    // GL_BLEND
    bool AlphaTest = true; // GL_ALPHA_TEST
    bool Replace = false; // texture colours as they are (GL_REPLACE), else multiplied (GL_MODULATE)

    bool operator==(const sGLState& o) const
    {
        return Mode == o.Mode && Target == o.Target && Texture == o.Texture && Filter == o.Filter &&
               Blend == o.Blend && AlphaTest == o.AlphaTest && Replace == o.Replace;
    }
};

// One vertex as OpenGL gets it: screen position, texture coordinates and colour.
struct sGLVertex
{
    float x, y, s, t;
    float r, g, b, a;
};

// The OpenGL back end's draws of one frame, held until Flush. Each state
// change ends a draw call, and Mesa's software renderer pays several
// microseconds for each; a frame of sprites, names, bars and texts
// switches state on nearly every draw. A primitive joins the latest queued
// run of its own state when nothing queued after that run covers any of
// its pixels, so each pixel still receives its primitives in the order
// they were drawn and the picture stays the same. Main thread only.
class cGLBatch
{
public:
    // The screen's size in pixels: a primitive wholly outside it is not
    // queued. 0 (the default) queues everything.
    void SetScreen(int w, int h)
    {
        m_ScreenW = static_cast<float>(w);
        m_ScreenH = static_cast<float>(h);
    }
    // Queues one primitive: 4 corners of a quad or 2 ends of a line, in
    // screen coordinates.
    void Add(const sGLState& State, const sGLVertex* pVertices, int Count);
    // Draws everything queued, then forgets it. Leaves OpenGL with the
    // client vertex arrays off and the state of the last run.
    void Flush();
    // Forgets what is queued without drawing (its context is gone).
    void Clear() { m_Used = 0; }
    bool Empty() const { return m_Used == 0; }

    // Queued runs a new primitive looks back over for one of its state:
    // a bound on the work per primitive; past it a new run starts.
    static constexpr size_t LOOKBACK_RUNS = 48;

private:
    // Screen area a primitive may touch.
    struct sBox
    {
        float x0, y0, x1, y1;
        bool Overlaps(const sBox& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    };
    struct sRun
    {
        sGLState State;
        std::vector<sGLVertex> Vertices;
        std::vector<sBox> Boxes; // one per primitive
        sBox Bounds;             // around every box
    };
    bool Covers(const sRun& Run, const sBox& Box) const;

    std::vector<sRun> m_Runs; // the first m_Used are queued; the rest keep their memory
    size_t m_Used = 0;
    float m_ScreenW = 0.0f, m_ScreenH = 0.0f; // see SetScreen
};

#endif
