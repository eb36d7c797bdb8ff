#ifndef TV_GRAPHICS_GRAPHICS_H
#define TV_GRAPHICS_GRAPHICS_H

#include <SDL/SDL.h>

#include <vector>

#include "framework/Geometry.h"
#include "framework/Singleton.h"

class cFont;

// The client's 2D renderer: OpenGL immediate mode, or SDL_gfx drawing into
// the screen surface when OpenGL is off. Coordinates are pixels, origin top
// left, y downward, in both back ends. Main thread only.
//
// In OpenGL the transform stack is kept here and applied to each vertex
// before it is handed over, while OpenGL's modelview stays the identity
// for the whole frame: a matrix change makes the driver end its batch,
// so every small image became a draw of its own; this way quads of the
// same texture and state that follow each other are drawn together.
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
    // OpenGL back end: blending and the alpha test, both on unless a draw
    // turned them off (an opaque image needs neither; one whose pixels are
    // each opaque or fully transparent, drawn pixel for pixel, needs only
    // the test). OpenGL is told only of a change.
    void SetGLBlending(bool Blend, bool AlphaTest);
    // OpenGL back end: whether textures are drawn in their own colours
    // (GL_REPLACE) or multiplied by the current colour (GL_MODULATE, as
    // Init leaves it); OpenGL is told only of a change.
    void SetGLReplace(bool On);
    // OpenGL back end: one vertex, (x, y) taken through the current
    // transform. Between glBegin and glEnd.
    void GLVertex(float x, float y) const;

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

    void PrepareGLPrimitive(const float* pColour);
    // The four corners in the order both box primitives use.
    void GLRectangle(unsigned Mode, int x1, int y1, int x2, int y2) const;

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
    bool m_GLBlending = true;           // OpenGL: blending as last set
    bool m_GLAlphaTest = true;          // OpenGL: the alpha test as last set
    bool m_GLReplace = false;           // OpenGL: texture environment as last set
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
