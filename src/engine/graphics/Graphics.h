#ifndef TV_GRAPHICS_GRAPHICS_H
#define TV_GRAPHICS_GRAPHICS_H

#include <SDL/SDL.h>

#include <vector>

#include "GLBatch.h"
#include "framework/Geometry.h"
#include "framework/Singleton.h"

class cFont;

// The client's 2D renderer: OpenGL immediate mode, or SDL_gfx drawing into
// the screen surface when OpenGL is off. Coordinates are pixels, origin top
// left, y downward, in both back ends. Main thread only.
//
// In OpenGL the transform stack is kept here and applied to each vertex
// before it is handed over, while OpenGL's modelview stays the identity
// for the whole frame, and the frame's primitives are queued and handed
// over in as few draw calls as keep the picture (cGLBatch).
class c2DGraphics : public cSingleton<c2DGraphics>
{
public:
    // One software transform entry. Entries combine by adding positions and
    // rotations and multiplying scales: not a matrix product, so an outer
    // scale or rotation does not move an inner translation.
    struct sMatrix
    {
        Point2D Position{0.0f, 0.0f};
        Point2D Scale{1.0f, 1.0f};
        float Rotation = 0.0f; // degrees, clockwise on screen

        void Combine(const sMatrix& Other);
    };

    c2DGraphics();
    ~c2DGraphics() override = default;

    // Always true. In OpenGL mode sets up the current context for 2D drawing.
    bool Init(int w, int h, bool UseGL, SDL_Surface* pScreen);
    // Counts the calls of Init in this process: each starts a new screen,
    // and in OpenGL a new context that knows none of the textures made
    // before. Main thread only.
    static Uint32 GetInitSerial() { return ms_InitSerial; }
    void Begin();
    void End();

    bool UsingOGL() const { return m_OGL; }
    Uint16 GetResX() const { return m_ResX; }
    Uint16 GetResY() const { return m_ResY; }
    void SetSmooth(int Flag) { m_Smooth = Flag; }
    int GetSmooth() const { return m_Smooth; }
    void SetDefaultFont(cFont* pFont) { m_pDefaultFont = pFont; }
    cFont* GetDefaultFont() const { return m_pDefaultFont; }
    SDL_Surface* GetScreen() const { return m_pScreen; }

    // Every Set* stands between a PushMatrix and its PopMatrix.
    void PushMatrix();
    void PopMatrix();
    void SetPos(float x, float y);
    void SetPos(const Point2D& Pos) { SetPos(Pos.x, Pos.y); }
    void SetScale(float x, float y);
    void SetScale(const Point2D& Scale) { SetScale(Scale.x, Scale.y); }
    void SetRotation(float Rotation, bool ConvertFromRadians);
    Point2D GetPos() const;
    Point2D GetScale() const;
    float GetRotation() const;
    // OpenGL back end: whether the current transform puts each image pixel
    // on one screen pixel (a whole-pixel translation, scale 1 or a mirror,
    // no turn), so that an image drawn there needs no filtering.
    bool PixelExact() const;
    // OpenGL back end: queues one primitive drawn with State in pColour
    // (null: opaque white): Count vertices of (x, y, s, t), each (x, y)
    // taken through the current transform; 4 corners of a quad or 2 ends
    // of a line.
    void GLDraw(const sGLState& State, const float* pColour, const float (*pVertices)[4], int Count);
    // OpenGL back end: hands the frame's clear, when still owed, and the
    // queued primitives to OpenGL. End does it; so must anything that
    // reads the back buffer before End, or deletes a texture that may be
    // queued.
    void FlushGL();
    // OpenGL back end: copies the Src rectangle of the rectangle texture
    // Texture unchanged to the screen with its top left at (x, y), after
    // what is queued. A software rasteriser copies such pixels far faster
    // than it draws them. False, nothing done, where OpenGL cannot copy
    // from that texture.
    bool BlitGL(Uint32 Texture, const SDL_Rect& Src, int x, int y);

    // A null colour is opaque white. DrawLine follows the transform in
    // OpenGL and not in software; the system draws lines untransformed.
    void DrawLine(Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, const float* pColour);
    // Screen coordinates whatever the transform.
    void DrawBox(Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, const float* pColour);
    // Relative to the current translation.
    void DrawFillBox(Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, const float* pColour);
    // Centre in screen coordinates whatever the transform.
    void DrawCircle(Sint16 a_x, Sint16 a_y, Sint16 radius, const float* pColour);

private:
    // One OpenGL transform, as glTranslatef, glScalef and glRotatef would
    // build the modelview: x' = a x + c y + tx, y' = b x + d y + ty.
    struct sGLMatrix
    {
        float a = 1.0f, b = 0.0f, c = 0.0f, d = 1.0f, tx = 0.0f, ty = 0.0f;
    };

    // Untextured quads (Loop false) or the outline through the four
    // corners, in the order both box primitives use.
    void GLRectangle(bool Loop, int x1, int y1, int x2, int y2, const float* pColour);
    // OpenGL: after a copy into the screen rectangle (x1, y1) - (x2, y2)
    // as the frame's first drawing, queues the owed clear of the rest.
    void ClearAround(int x1, int y1, int x2, int y2);
    // An untextured line from (x1, y1) to (x2, y2) under the transform.
    void GLLine(float x1, float y1, float x2, float y2, const float* pColour);

    bool m_OGL = true;
    // Smoothing of the software rotation and zoom of images; off until set.
    int m_Smooth = 0;
    SDL_Surface* m_pScreen = nullptr; // not owned
    Uint16 m_ResX = 0;
    Uint16 m_ResY = 0;
    cFont* m_pDefaultFont = nullptr; // not owned
    std::vector<sMatrix> m_MatrixStack; // software transforms, top last
    sMatrix m_CombinedMatrix;           // every entry below the top one
    static Uint32 ms_InitSerial;        // see GetInitSerial
    std::vector<sGLMatrix> m_GLStack;   // OpenGL: the modelview stack, top last, never empty
    cGLBatch m_GLBatch;                 // OpenGL: the frame's primitives not yet handed over
    // OpenGL: Begin's clear of the screen, not yet handed over. A picture
    // copied over most of the screen first (BlitGL) takes its place there.
    bool m_GLClearOwed = false;
    // OpenGL: the framebuffer object BlitGL reads through, made on first
    // use; -1 where the context cannot copy so.
    int m_GLCopyFbo = 0;
};

// Enter and leave the one-unit-per-pixel projection of the OpenGL back end.
void glEnable2D();
void glDisable2D();

// SDL_gfx's boxRGBA (corners inclusive, clipped to the surface's clip
// rectangle), faster for translucent boxes on a 32-bit surface without
// alpha; the same pixels in every case. False without a surface.
bool SDL_BlendBox(SDL_Surface* pSurface, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Uint8 r, Uint8 g, Uint8 b,
                  Uint8 a);

#endif
