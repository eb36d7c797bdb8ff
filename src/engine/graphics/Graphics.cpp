#include "Graphics.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>
#include <SDL/SDL_gfxPrimitives.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/Assert.h"

namespace
{
// Degrees per radian, in the single precision the transforms use.
constexpr float DEGREES_PER_RADIAN = 57.295776f;
// Segments of the OpenGL circle outline.
constexpr int CIRCLE_SEGMENTS = 10;
// Perspective of the 3D set-up that the 2D projection replaces per frame.
constexpr double FIELD_OF_VIEW = 90.0;
constexpr double NEAR_PLANE = 1.0;
constexpr double FAR_PLANE = 1024.0;
// Fragments at or below this alpha are not drawn at all.
constexpr float ALPHA_THRESHOLD = 0.01f;

const float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};
// What the OpenGL screen is cleared to at the start of each frame.
const float CLEAR_COLOUR[4] = {1.0f, 1.0f, 1.0f, 0.0f};

struct sByteColour
{
    Uint8 r, g, b, a;
};

// One channel, limited to 0..1 first: the conversion of anything outside
// a byte's range is undefined.
Uint8 ToByte(float f)
{
    return static_cast<Uint8>((f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f) * 255.0f);
}

sByteColour ToBytes(const float* pColour)
{
    if (!pColour)
        pColour = WHITE;
    return {ToByte(pColour[0]), ToByte(pColour[1]), ToByte(pColour[2]), ToByte(pColour[3])};
}

// SDL_gfx blends a translucent box one pixel at a time through the
// format's masks; the chat board's bars make that a large part of a
// software frame. On the usual 32-bit screen (red, green, blue in the low
// three bytes, no alpha) the same arithmetic runs here row by row, with
// the same result to the bit: each channel d becomes d + ((c - d) * a >> 8)
// and the unused top byte 0. Opaque and invisible colours, lines, points
// and other formats are left to SDL_gfx: false.
bool BlendBox32(SDL_Surface* s, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, sByteColour c)
{
    const SDL_PixelFormat* f = s->format;
    if (f->BytesPerPixel != 4 || f->Rmask != 0xFF0000u || f->Gmask != 0xFF00u || f->Bmask != 0xFFu || f->Amask != 0 ||
        c.a == 0 || c.a == 255 || x1 == x2 || y1 == y2)
        return false;
    int Left = x1 < x2 ? x1 : x2, Right = x1 < x2 ? x2 : x1;
    int Top = y1 < y2 ? y1 : y2, Bottom = y1 < y2 ? y2 : y1;
    const SDL_Rect& Clip = s->clip_rect;
    Left = Left > Clip.x ? Left : Clip.x;
    Top = Top > Clip.y ? Top : Clip.y;
    Right = Right < Clip.x + Clip.w - 1 ? Right : Clip.x + Clip.w - 1;
    Bottom = Bottom < Clip.y + Clip.h - 1 ? Bottom : Clip.y + Clip.h - 1;
    if (Left > Right || Top > Bottom)
        return true;
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) < 0)
        return false;
    const int a = c.a, r = c.r, g = c.g, b = c.b;
    for (int y = Top; y <= Bottom; ++y)
    {
        Uint32* pRow = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
        for (int x = Left; x <= Right; ++x)
        {
            const Uint32 d = pRow[x];
            const int dr = static_cast<int>(d >> 16 & 0xFF), dg = static_cast<int>(d >> 8 & 0xFF),
                      db = static_cast<int>(d & 0xFF);
            const Uint32 nr = static_cast<Uint32>(dr + (((r - dr) * a) >> 8)) & 0xFF;
            const Uint32 ng = static_cast<Uint32>(dg + (((g - dg) * a) >> 8)) & 0xFF;
            const Uint32 nb = static_cast<Uint32>(db + (((b - db) * a) >> 8)) & 0xFF;
            pRow[x] = nr << 16 | ng << 8 | nb;
        }
    }
    if (SDL_MUSTLOCK(s))
        SDL_UnlockSurface(s);
    return true;
}
}

bool SDL_BlendBox(SDL_Surface* pSurface, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Uint8 r, Uint8 g, Uint8 b,
                  Uint8 a)
{
    if (!pSurface)
        return false;
    if (!BlendBox32(pSurface, x1, y1, x2, y2, sByteColour{r, g, b, a}))
        boxRGBA(pSurface, x1, y1, x2, y2, r, g, b, a);
    return true;
}

void c2DGraphics::sMatrix::Combine(const sMatrix& Other)
{
    Position += Other.Position;
    Scale *= Other.Scale;
    Rotation += Other.Rotation;
}

c2DGraphics::c2DGraphics() = default;

Uint32 c2DGraphics::ms_InitSerial = 0;

bool c2DGraphics::Init(int w, int h, bool UseGL, SDL_Surface* pScreen)
{
    ++ms_InitSerial;
    m_OGL = UseGL;
    m_pScreen = pScreen;
    m_ResX = static_cast<Uint16>(w);
    m_ResY = static_cast<Uint16>(h);
    m_MatrixStack.clear();
    m_CombinedMatrix = sMatrix();
    m_GLStack.assign(1, sGLMatrix());
    m_GLBatch.Clear(); // drawn for the context before, if any
    m_GLBatch.SetScreen(w, h);
    m_GLCopyFbo = 0;   // belonged to that context too
    m_GLClearOwed = false;
    if (!m_OGL)
        return true;

    glShadeModel(GL_SMOOTH);
    glEnable(GL_DEPTH_TEST);
    glClearColor(CLEAR_COLOUR[0], CLEAR_COLOUR[1], CLEAR_COLOUR[2], CLEAR_COLOUR[3]);
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(FIELD_OF_VIEW, static_cast<float>(w) / static_cast<float>(h), NEAR_PLANE, FAR_PLANE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, ALPHA_THRESHOLD);
    return true;
}

void c2DGraphics::Begin()
{
    if (m_OGL)
    {
        // Cleared with the first thing drawn: a level's background copied
        // first leaves only the rest of the screen to clear, and a clear
        // before that copy would make Mesa rasterise the frame in two passes.
        m_GLClearOwed = true;
        glEnable2D();
        m_GLStack.assign(1, sGLMatrix());
    }
    else if (m_pScreen)
    {
        SDL_FillRect(m_pScreen, nullptr, SDL_MapRGB(m_pScreen->format, 255, 255, 255));
    }
}

void c2DGraphics::End()
{
    if (m_OGL)
    {
        FlushGL();
        // Every frame starts as Init left OpenGL.
        glEnable(GL_BLEND);
        glEnable(GL_ALPHA_TEST);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glDisable2D();
        SDL_GL_SwapBuffers();
    }
    else if (m_pScreen)
    {
        SDL_Flip(m_pScreen);
    }
}

void c2DGraphics::FlushGL()
{
    if (m_GLClearOwed)
    {
        glClear(GL_COLOR_BUFFER_BIT); // nothing is depth tested (see glEnable2D)
        m_GLClearOwed = false;
    }
    m_GLBatch.Flush();
}

void c2DGraphics::PushMatrix()
{
    if (m_OGL)
    {
        m_GLStack.push_back(m_GLStack.back());
        return;
    }
    if (!m_MatrixStack.empty())
        m_CombinedMatrix.Combine(m_MatrixStack.back());
    m_MatrixStack.emplace_back();
}

void c2DGraphics::PopMatrix()
{
    if (m_OGL)
    {
        if (m_GLStack.size() > 1) // as OpenGL refuses to pop its last matrix
            m_GLStack.pop_back();
        return;
    }
    TV_ASSERT(!m_MatrixStack.empty());
    m_MatrixStack.pop_back();
    if (m_MatrixStack.empty())
    {
        m_CombinedMatrix = sMatrix();
        return;
    }
    const sMatrix& Top = m_MatrixStack.back();
    m_CombinedMatrix.Position -= Top.Position;
    m_CombinedMatrix.Rotation -= Top.Rotation;
    // Recomputed rather than divided out, so a zero scale cannot poison it.
    m_CombinedMatrix.Scale = Point2D(1.0f, 1.0f);
    for (size_t i = 0; i + 1 < m_MatrixStack.size(); ++i)
        m_CombinedMatrix.Scale *= m_MatrixStack[i].Scale;
}

void c2DGraphics::SetPos(float x, float y)
{
    if (m_OGL)
    {
        sGLMatrix& m = m_GLStack.back();
        m.tx = m.a * x + m.c * y + m.tx;
        m.ty = m.b * x + m.d * y + m.ty;
        return;
    }
    TV_ASSERT(!m_MatrixStack.empty());
    m_MatrixStack.back().Position += Point2D(x, y);
}

void c2DGraphics::SetScale(float x, float y)
{
    if (m_OGL)
    {
        sGLMatrix& m = m_GLStack.back();
        m.a *= x;
        m.b *= x;
        m.c *= y;
        m.d *= y;
        return;
    }
    TV_ASSERT(!m_MatrixStack.empty());
    m_MatrixStack.back().Scale *= Point2D(x, y);
}

void c2DGraphics::SetRotation(float Rotation, bool ConvertFromRadians)
{
    if (ConvertFromRadians)
        Rotation *= DEGREES_PER_RADIAN;
    if (m_OGL)
    {
        // The sine and cosine as OpenGL's glRotatef takes them, except that
        // a whole number of quarter turns is exact: the sine of pi in
        // double is 1.2e-16, not 0, and a weapon mirrored and turned by
        // 180 degrees would then count as turned (smoothed, over a margin)
        // though it lands pixel for pixel.
        float s = 0.0f, c = 1.0f;
        const float Turn = std::fmod(Rotation, 360.0f);
        if (std::fmod(Turn, 90.0f) == 0.0f)
        {
            static const float QUARTER_SIN[4] = {0.0f, 1.0f, 0.0f, -1.0f};
            const int Quarter = (static_cast<int>(Turn / 90.0f) + 4) % 4;
            s = QUARTER_SIN[Quarter];
            c = QUARTER_SIN[(Quarter + 1) % 4];
        }
        else
        {
            s = static_cast<float>(std::sin(Rotation * M_PI / 180.0));
            c = static_cast<float>(std::cos(Rotation * M_PI / 180.0));
        }
        sGLMatrix& m = m_GLStack.back();
        const sGLMatrix Was = m;
        m.a = Was.a * c + Was.c * s;
        m.b = Was.b * c + Was.d * s;
        m.c = Was.a * -s + Was.c * c;
        m.d = Was.b * -s + Was.d * c;
        return;
    }
    TV_ASSERT(!m_MatrixStack.empty());
    m_MatrixStack.back().Rotation += Rotation;
}

Point2D c2DGraphics::GetPos() const
{
    if (m_OGL)
        return Point2D(m_GLStack.back().tx, m_GLStack.back().ty);
    if (m_MatrixStack.empty())
        return Point2D(0.0f, 0.0f);
    return m_CombinedMatrix.Position + m_MatrixStack.back().Position;
}

Point2D c2DGraphics::GetScale() const
{
    if (m_OGL)
        return Point2D(m_GLStack.back().a, m_GLStack.back().d);
    if (m_MatrixStack.empty())
        return Point2D(1.0f, 1.0f);
    return m_CombinedMatrix.Scale * m_MatrixStack.back().Scale;
}

float c2DGraphics::GetRotation() const
{
    if (m_OGL)
        return std::atan2(m_GLStack.back().b, m_GLStack.back().a) * DEGREES_PER_RADIAN;
    if (m_MatrixStack.empty())
        return 0.0f;
    return m_CombinedMatrix.Rotation + m_MatrixStack.back().Rotation;
}

bool c2DGraphics::PixelExact() const
{
    const sGLMatrix& m = m_GLStack.back();
    return m.b == 0.0f && m.c == 0.0f && (m.a == 1.0f || m.a == -1.0f) && (m.d == 1.0f || m.d == -1.0f) &&
           m.tx == std::floor(m.tx) && m.ty == std::floor(m.ty);
}

void c2DGraphics::GLDraw(const sGLState& State, const float* pColour, const float (*pVertices)[4], int Count)
{
    constexpr int MAX_VERTICES = 4;
    if (Count <= 0 || Count > MAX_VERTICES)
        return;
    if (!pColour)
        pColour = WHITE;
    const sGLMatrix& m = m_GLStack.back();
    sGLVertex v[MAX_VERTICES];
    for (int i = 0; i < Count; ++i)
    {
        const float x = pVertices[i][0], y = pVertices[i][1];
        v[i] = {m.a * x + m.c * y + m.tx, m.b * x + m.d * y + m.ty, pVertices[i][2], pVertices[i][3],
                pColour[0],           pColour[1],           pColour[2],     pColour[3]};
    }
    m_GLBatch.Add(State, v, Count);
}

namespace
{
// Framebuffer objects and their copy, from OpenGL 3.0 or
// ARB_framebuffer_object, looked up for each new context.
struct sFboCalls
{
    PFNGLGENFRAMEBUFFERSPROC Gen = nullptr;
    PFNGLBINDFRAMEBUFFERPROC Bind = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC Attach = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC Status = nullptr;
    PFNGLBLITFRAMEBUFFERPROC Blit = nullptr;
};
sFboCalls g_Fbo; // main thread only

bool LoadFboCalls()
{
    const char* pExt = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    const char* pVersion = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const bool Have = (pVersion && pVersion[0] >= '3' && pVersion[0] <= '9' && pVersion[1] == '.') ||
                      (pExt && std::strstr(pExt, "GL_ARB_framebuffer_object"));
    if (!Have)
        return false;
    g_Fbo.Gen = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(SDL_GL_GetProcAddress("glGenFramebuffers"));
    g_Fbo.Bind = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(SDL_GL_GetProcAddress("glBindFramebuffer"));
    g_Fbo.Attach = reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DPROC>(SDL_GL_GetProcAddress("glFramebufferTexture2D"));
    g_Fbo.Status =
        reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(SDL_GL_GetProcAddress("glCheckFramebufferStatus"));
    g_Fbo.Blit = reinterpret_cast<PFNGLBLITFRAMEBUFFERPROC>(SDL_GL_GetProcAddress("glBlitFramebuffer"));
    return g_Fbo.Gen && g_Fbo.Bind && g_Fbo.Attach && g_Fbo.Status && g_Fbo.Blit;
}
} // namespace

bool c2DGraphics::BlitGL(Uint32 Texture, const SDL_Rect& Src, int x, int y)
{
    if (!m_OGL || !Texture || m_GLCopyFbo < 0)
        return false;
    if (m_GLCopyFbo == 0)
    {
        GLuint Fbo = 0;
        if (LoadFboCalls())
            g_Fbo.Gen(1, &Fbo);
        m_GLCopyFbo = Fbo ? static_cast<int>(Fbo) : -1;
        if (m_GLCopyFbo < 0)
            return false;
    }
    // The copy may come before the clear where it is the frame's first
    // drawing: the rest of the screen is then cleared after it.
    const bool ClearAfter = m_GLClearOwed && m_GLBatch.Empty();
    if (!ClearAfter)
        FlushGL();
    g_Fbo.Bind(GL_READ_FRAMEBUFFER, static_cast<GLuint>(m_GLCopyFbo));
    g_Fbo.Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE_ARB, Texture, 0);
    const bool Complete = g_Fbo.Status(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (Complete)
    {
        // Window rows count upward from the bottom and the texture's rows
        // down the picture, so the copy turns rows over; Mesa keeps the
        // window upside down and makes this a plain copy of rows.
        const int Top = m_ResY - y;
        g_Fbo.Blit(Src.x, Src.y, Src.x + Src.w, Src.y + Src.h, x, Top, x + Src.w, Top - Src.h, GL_COLOR_BUFFER_BIT,
                   GL_NEAREST);
    }
    // Not left attached: the texture may be deleted later.
    g_Fbo.Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE_ARB, 0, 0);
    g_Fbo.Bind(GL_READ_FRAMEBUFFER, 0);
    if (ClearAfter && Complete)
        ClearAround(x, y, x + Src.w, y + Src.h);
    return Complete;
}

void c2DGraphics::ClearAround(int x1, int y1, int x2, int y2)
{
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min<int>(x2, m_ResX);
    y2 = std::min<int>(y2, m_ResY);
    if (x1 >= x2 || y1 >= y2)
        return; // nothing copied: the clear stays owed
    m_GLClearOwed = false;
    // Quads that write the clear colour as it is: what glClear would
    // leave there, without a second pass over the whole screen.
    sGLState State;
    State.Mode = GL_QUADS;
    State.Blend = false;
    State.AlphaTest = false;
    const int W = m_ResX, H = m_ResY;
    const int Bands[4][4] = {{0, 0, W, y1}, {0, y2, W, H}, {0, y1, x1, y2}, {x2, y1, W, y2}};
    for (const int* b : Bands)
    {
        if (b[0] >= b[2] || b[1] >= b[3])
            continue;
        const float l = static_cast<float>(b[0]), t = static_cast<float>(b[1]);
        const float r = static_cast<float>(b[2]), u = static_cast<float>(b[3]);
        const float* c = CLEAR_COLOUR;
        const sGLVertex v[4] = {{l, u, 0, 0, c[0], c[1], c[2], c[3]},
                                {r, u, 0, 0, c[0], c[1], c[2], c[3]},
                                {r, t, 0, 0, c[0], c[1], c[2], c[3]},
                                {l, t, 0, 0, c[0], c[1], c[2], c[3]}};
        m_GLBatch.Add(State, v, 4);
    }
}

namespace
{
// Untextured primitives, in one colour: the alpha test would pass every
// pixel or none, and an opaque colour blends to itself, so neither is
// asked of OpenGL where it changes nothing.
sGLState Untextured(unsigned Mode, const float* pColour)
{
    sGLState s;
    s.Mode = Mode;
    s.AlphaTest = false;
    s.Blend = pColour && pColour[3] < 1.0f;
    return s;
}

// Whether the alpha test drops every pixel of a primitive in this colour.
bool Invisible(const float* pColour)
{
    return pColour && !(pColour[3] > ALPHA_THRESHOLD);
}
}

void c2DGraphics::GLLine(float x1, float y1, float x2, float y2, const float* pColour)
{
    const float v[2][4] = {{x1, y1, 0.0f, 0.0f}, {x2, y2, 0.0f, 0.0f}};
    if (!Invisible(pColour))
        GLDraw(Untextured(GL_LINES, pColour), pColour, v, 2);
}

void c2DGraphics::GLRectangle(bool Loop, int x1, int y1, int x2, int y2, const float* pColour)
{
    const float v[4][4] = {{static_cast<float>(x1), static_cast<float>(y2), 0.0f, 0.0f},
                           {static_cast<float>(x2), static_cast<float>(y2), 0.0f, 0.0f},
                           {static_cast<float>(x2), static_cast<float>(y1), 0.0f, 0.0f},
                           {static_cast<float>(x1), static_cast<float>(y1), 0.0f, 0.0f}};
    if (!Loop)
    {
        if (!Invisible(pColour))
            GLDraw(Untextured(GL_QUADS, pColour), pColour, v, 4);
        return;
    }
    // A loop is its sides as separate lines: the same pixels.
    for (int i = 0; i < 4; ++i)
        GLLine(v[i][0], v[i][1], v[(i + 1) % 4][0], v[(i + 1) % 4][1], pColour);
}

void c2DGraphics::DrawLine(Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, const float* pColour)
{
    if (m_OGL)
    {
        GLLine(x1, y1, x2, y2, pColour);
        return;
    }
    sByteColour c = ToBytes(pColour);
    lineRGBA(m_pScreen, x1, y1, x2, y2, c.r, c.g, c.b, c.a);
}

void c2DGraphics::DrawBox(Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, const float* pColour)
{
    if (m_OGL)
    {
        Point2D Pos = GetPos();
        int dx = static_cast<int>(Pos.x), dy = static_cast<int>(Pos.y);
        GLRectangle(true, x1 - dx, y1 - dy, x2 - dx, y2 - dy, pColour);
        return;
    }
    sByteColour c = ToBytes(pColour);
    rectangleRGBA(m_pScreen, x1, y1, x2, y2, c.r, c.g, c.b, c.a);
}

void c2DGraphics::DrawFillBox(Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, const float* pColour)
{
    if (m_OGL)
    {
        GLRectangle(false, x1, y1, x2, y2, pColour);
        return;
    }
    Point2D Pos = GetPos();
    Sint16 dx = static_cast<Sint16>(static_cast<int>(Pos.x));
    Sint16 dy = static_cast<Sint16>(static_cast<int>(Pos.y));
    sByteColour c = ToBytes(pColour);
    SDL_BlendBox(m_pScreen, static_cast<Sint16>(x1 + dx), static_cast<Sint16>(y1 + dy), static_cast<Sint16>(x2 + dx),
                 static_cast<Sint16>(y2 + dy), c.r, c.g, c.b, c.a);
}

void c2DGraphics::DrawCircle(Sint16 a_x, Sint16 a_y, Sint16 radius, const float* pColour)
{
    if (!m_OGL)
    {
        sByteColour c = ToBytes(pColour);
        circleRGBA(m_pScreen, a_x, a_y, radius, c.r, c.g, c.b, c.a);
        return;
    }
    Point2D Pos = GetPos();
    float cx = a_x - Pos.x, cy = a_y - Pos.y;
    // Each step turns the radius vector by one segment: a tangential push,
    // then a pull back onto the circle, without a sine per vertex.
    const float Theta = 0.62831855f; // 2 pi / CIRCLE_SEGMENTS
    const float Tangential = std::tan(Theta);
    const float Radial = std::cos(Theta);
    float x = radius, y = 0.0f;
    float Points[CIRCLE_SEGMENTS][2];
    for (int i = 0; i < CIRCLE_SEGMENTS; ++i)
    {
        Points[i][0] = cx + x;
        Points[i][1] = cy + y;
        float tx = -y, ty = x;
        x += tx * Tangential;
        y += ty * Tangential;
        x *= Radial;
        y *= Radial;
    }
    // The closed outline as separate lines: the same pixels.
    for (int i = 0; i < CIRCLE_SEGMENTS; ++i)
    {
        const float* a = Points[i];
        const float* b = Points[(i + 1) % CIRCLE_SEGMENTS];
        GLLine(a[0], a[1], b[0], b[1], pColour);
    }
}

void glEnable2D()
{
    GLint Viewport[4];
    glGetIntegerv(GL_VIEWPORT, Viewport);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(Viewport[0], Viewport[0] + Viewport[2], Viewport[1] + Viewport[3], Viewport[1], -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glPushAttrib(GL_DEPTH_BUFFER_BIT | GL_LIGHTING_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
}

void glDisable2D()
{
    glPopAttrib();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}
