#include "Image.h"

#include <GL/gl.h>
#include <SDL/SDL_image.h>
#include <SDL/SDL_rotozoom.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Graphics.h"
#include "Rotozoom.h"
#include "Surface.h"
#include "framework/Logger.h"

namespace
{
const float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr float RADIANS_PER_DEGREE = 3.14159265f / 180.0f;
// Directory of the client's images, relative to the working directory.
const char* const GRAPHICS_DIR = "./graphics/";

// Memory offset of the byte that Mask selects in a pixel of Bpp bytes, or
// -1 when the mask is not one whole byte.
int ByteOffset(Uint32 Mask, int Bpp)
{
    for (int i = 0; i < Bpp; ++i)
    {
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
        int Shift = 8 * (Bpp - 1 - i);
#else
        int Shift = 8 * i;
#endif
        if (Mask == (0xFFu << Shift))
            return i;
    }
    return -1;
}

// The OpenGL pixel format naming the surface's bytes in memory order, or 0
// when it has none (packed or palette pixels, alpha not in the last byte).
GLenum UploadFormat(const SDL_PixelFormat* f)
{
    const int Bpp = f->BytesPerPixel;
    if (Bpp != 3 && Bpp != 4)
        return 0;
    if (Bpp == 4 && f->Amask && ByteOffset(f->Amask, 4) != 3)
        return 0;
    int r = ByteOffset(f->Rmask, Bpp), g = ByteOffset(f->Gmask, Bpp), b = ByteOffset(f->Bmask, Bpp);
    if (g != 1)
        return 0;
    if (r == 0 && b == 2)
        return Bpp == 4 ? GL_RGBA : GL_RGB;
    if (r == 2 && b == 0)
        return Bpp == 4 ? GL_BGRA : GL_BGR;
    return 0;
}

// Rows padded only to SDL's usual four bytes, or to whole pixels, can be
// uploaded as they lie.
bool SetUnpackLayout(const SDL_Surface* s)
{
    const int Bpp = s->format->BytesPerPixel;
    if (s->pitch == ((s->w * Bpp + 3) & ~3))
    {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        return true;
    }
    if (s->pitch % Bpp == 0)
    {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, s->pitch / Bpp);
        return true;
    }
    return false;
}

// The alpha values a surface's pixels take.
enum class eAlpha
{
    OPAQUE,  // every pixel has full alpha (as a surface without alpha)
    CUT_OUT, // full alpha or none, as text rendered without smoothing
    SOFT,    // some pixel lies between
};

eAlpha AlphaKind(SDL_Surface* s)
{
    const SDL_PixelFormat* f = s->format;
    if (!f->Amask)
        return eAlpha::OPAQUE;
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) < 0)
        return eAlpha::SOFT;
    eAlpha Kind = eAlpha::OPAQUE;
    for (int y = 0; y < s->h && Kind != eAlpha::SOFT; ++y)
    {
        const Uint8* pRow = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
        for (int x = 0; x < s->w; ++x)
        {
            Uint32 Pixel = 0;
            std::memcpy(&Pixel, pRow + x * f->BytesPerPixel, f->BytesPerPixel);
            const Uint32 Alpha = Pixel & f->Amask;
            if (Alpha == 0)
                Kind = eAlpha::CUT_OUT;
            else if (Alpha != f->Amask)
            {
                Kind = eAlpha::SOFT;
                break;
            }
        }
    }
    if (SDL_MUSTLOCK(s))
        SDL_UnlockSurface(s);
    return Kind;
}

// The part of r inside a w x h image; false when nothing is left.
bool ClipToImage(const SDL_Rect& r, int w, int h, SDL_Rect& Out)
{
    int x0 = std::max<int>(r.x, 0), y0 = std::max<int>(r.y, 0);
    int x1 = std::min<int>(r.x + r.w, w), y1 = std::min<int>(r.y + r.h, h);
    if (x1 <= x0 || y1 <= y0)
        return false;
    Out = {static_cast<Sint16>(x0), static_cast<Sint16>(y0), static_cast<Uint16>(x1 - x0),
           static_cast<Uint16>(y1 - y0)};
    return true;
}

// Whichever of two rectangles' areas is drawn more cheaply: a quad of its
// own for each, or one quad around both (a software rasteriser pays some
// pixels' worth of work for each quad it sets up).
constexpr int QUAD_COST_PIXELS = 256;
bool MergeCheaper(const SDL_Rect& a, const SDL_Rect& b, SDL_Rect& Both)
{
    const int x0 = std::min<int>(a.x, b.x), y0 = std::min<int>(a.y, b.y);
    const int x1 = std::max<int>(a.x + a.w, b.x + b.w), y1 = std::max<int>(a.y + a.h, b.y + b.h);
    if ((x1 - x0) * (y1 - y0) > a.w * a.h + b.w * b.h + QUAD_COST_PIXELS)
        return false;
    Both = {static_cast<Sint16>(x0), static_cast<Sint16>(y0), static_cast<Uint16>(x1 - x0),
            static_cast<Uint16>(y1 - y0)};
    return true;
}

// Whether the rotation and zoom of Src would pass MAX_ZOOMED_SIDE: a bound
// on the rotated box first, so that SDL_gfx's own size arithmetic cannot
// overflow, then its exact size.
bool ZoomTooLarge(const SDL_Rect& Src, const Point2D& Scale, float Rotation)
{
    const double a = Rotation * RADIANS_PER_DEGREE;
    const double zw = std::fabs(Scale.x) * Src.w, zh = std::fabs(Scale.y) * Src.h;
    const double c = std::fabs(std::cos(a)), s = std::fabs(std::sin(a));
    if (c * zw + s * zh > 2.0 * MAX_ZOOMED_SIDE || s * zw + c * zh > 2.0 * MAX_ZOOMED_SIDE)
        return true;
    int OutW = 0, OutH = 0;
    rotozoomSurfaceSizeXY(Src.w, Src.h, Rotation, Scale.x, Scale.y, &OutW, &OutH);
    return OutW > MAX_ZOOMED_SIDE || OutH > MAX_ZOOMED_SIDE;
}

// A new surface of the same depth and masks holding Rect of pSurf.
SDL_Surface* CopyRect(SDL_Surface* pSurf, const SDL_Rect& Rect)
{
    const SDL_PixelFormat* f = pSurf->format;
    SDL_Surface* pCopy = SDL_CreateRGBSurface(SDL_SWSURFACE, Rect.w, Rect.h, f->BitsPerPixel, f->Rmask,
                                              f->Gmask, f->Bmask, f->Amask);
    if (!pCopy)
        return nullptr;
    if (f->palette && pCopy->format->palette)
        SDL_SetColors(pCopy, f->palette->colors, 0, f->palette->ncolors);
    if (SDL_LockSurface(pSurf) < 0)
    {
        SDL_FreeSurface(pCopy);
        return nullptr;
    }
    const int RowBytes = Rect.w * f->BytesPerPixel;
    for (int y = 0; y < Rect.h; ++y)
    {
        const Uint8* pFrom = static_cast<const Uint8*>(pSurf->pixels) + (Rect.y + y) * pSurf->pitch +
                             Rect.x * f->BytesPerPixel;
        std::memcpy(static_cast<Uint8*>(pCopy->pixels) + y * pCopy->pitch, pFrom, RowBytes);
    }
    SDL_UnlockSurface(pSurf);
    return pCopy;
}
}

cImage::~cImage()
{
    Free();
}

bool cImage::LoadImg(const char* File)
{
    Free();
    SDL_Surface* pSurf = File ? IMG_Load(File) : nullptr;
    if (!pSurf)
    {
        g_Logger << "IMG_LoadPNG_RW: " << IMG_GetError() << ", File: " << (File ? File : "") << "\n";
        return false;
    }
    m_pSurf = pSurf;
    m_Filename = File;
    if (!OptimizeSurface())
        g_Logger << "Failed to convert format of image " << File << "\n";
    return true;
}

bool cImage::OptimizeSurface()
{
    // SDL 1.2 reads the display's format without checking that it has one.
    if (!m_pSurf || !SDL_GetVideoSurface())
        return false;
    SDL_Surface* pConverted = SDL_DisplayFormatAlpha(m_pSurf);
    if (!pConverted)
        return false;
    SDL_FreeSurface(m_pSurf);
    m_pSurf = pConverted;
    m_Ink.clear();
    return true;
}

void cImage::Free()
{
    if (m_pSurf)
        SDL_FreeSurface(m_pSurf);
    m_pSurf = nullptr;
    RemoveTexture();
    m_Filename.clear();
}

void cImage::RemoveTexture()
{
    if (m_Handle && !m_Shared)
    {
        // Queued draws of this texture are drawn first: a new texture may
        // take its name.
        if (c2DGraphics* pGfx = c2DGraphics::GetSingletonPointer())
            pGfx->FlushGL();
        GLuint Handle = m_Handle;
        glDeleteTextures(1, &Handle);
    }
    m_Handle = 0;
    m_Target = 0;
    m_Shared = false;
    m_TexX = m_TexY = 0;
    m_Opaque = false;
    m_CutOut = false;
    m_Ink.clear();
}

bool cImage::CreateTexture(bool Rect)
{
    c2DGraphics* pGfx = c2DGraphics::GetSingletonPointer();
    if (!m_pSurf || !m_pSurf->format || !pGfx || !pGfx->UsingOGL())
        return false;
    RemoveTexture();
    const int Bpp = m_pSurf->format->BytesPerPixel;
    if (Bpp < 1 || Bpp > 4)
    {
        g_Logger << "Invalid/unsupported image\n";
        return false;
    }

    // Uploaded in the surface's own byte order, so that both back ends show
    // the same colours; other layouts go through a 32-bit RGBA copy.
    SDL_Surface* pUpload = m_pSurf;
    GLenum Format = UploadFormat(m_pSurf->format);
    if (!Format || !SetUnpackLayout(m_pSurf))
    {
        SDL_Surface* pTemplate = SDL_Create32Surface(1, 1);
        pUpload = pTemplate ? SDL_ConvertSurface(m_pSurf, pTemplate->format, SDL_SWSURFACE) : nullptr;
        if (pTemplate)
            SDL_FreeSurface(pTemplate);
        if (!pUpload)
            return false;
        Format = GL_RGBA;
        SetUnpackLayout(pUpload);
    }
    const GLint Internal = (pUpload->format->BytesPerPixel == 4 && pUpload->format->Amask) ? GL_RGBA : GL_RGB;

    // A picture large enough to be copied to the screen (see DrawGL) is
    // handed over in the blue, green, red, alpha byte order of the window,
    // so that OpenGL keeps it so and the copy is one of plain rows.
    std::vector<Uint8> Reordered;
    const void* pPixels = pUpload->pixels;
    if (SDL_MUSTLOCK(pUpload))
        SDL_LockSurface(pUpload);
    if (Rect && Format == GL_RGBA && pUpload->w * pUpload->h >= COPY_MIN_PIXELS)
    {
        const size_t RowBytes = static_cast<size_t>(pUpload->w) * 4;
        Reordered.resize(RowBytes * static_cast<size_t>(pUpload->h));
        for (int y = 0; y < pUpload->h; ++y)
        {
            const Uint8* pFrom = static_cast<const Uint8*>(pUpload->pixels) + y * pUpload->pitch;
            Uint8* pTo = &Reordered[RowBytes * static_cast<size_t>(y)];
            for (size_t i = 0; i < RowBytes; i += 4)
            {
                pTo[i] = pFrom[i + 2];
                pTo[i + 1] = pFrom[i + 1];
                pTo[i + 2] = pFrom[i];
                pTo[i + 3] = pFrom[i + 3];
            }
        }
        pPixels = Reordered.data();
        Format = GL_BGRA;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }

    const GLenum Target = Rect ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D;
    GLuint Handle = 0;
    glEnable(Target);
    glGenTextures(1, &Handle);
    glBindTexture(Target, Handle);
    glTexImage2D(Target, 0, Internal, pUpload->w, pUpload->h, 0, Format, GL_UNSIGNED_BYTE, pPixels);
    if (SDL_MUSTLOCK(pUpload))
        SDL_UnlockSurface(pUpload);
    glTexParameteri(Target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(Target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    const eAlpha Kind = Internal == GL_RGB ? eAlpha::OPAQUE : AlphaKind(pUpload);
    m_Opaque = Kind == eAlpha::OPAQUE;
    m_CutOut = Kind == eAlpha::CUT_OUT;
    if (pUpload != m_pSurf)
        SDL_FreeSurface(pUpload);
    m_Handle = Handle;
    m_Target = Target;
    return true;
}

bool cImage::ShareTexture(Uint32 Handle, int x, int y)
{
    c2DGraphics* pGfx = c2DGraphics::GetSingletonPointer();
    if (!m_pSurf || !m_pSurf->format || !pGfx || !pGfx->UsingOGL() || !Handle)
        return false;
    const SDL_PixelFormat* f = m_pSurf->format;
    const GLenum Format = f->BytesPerPixel == 4 && f->Amask ? UploadFormat(f) : 0;
    if (!Format)
        return false;
    const int w = m_pSurf->w, h = m_pSurf->h;
    if (w <= 0 || h <= 0)
        return false; // no edge pixels to copy into the border
    RemoveTexture();
    std::vector<Uint32> Block(static_cast<size_t>(w + 2) * static_cast<size_t>(h + 2));
    if (SDL_MUSTLOCK(m_pSurf) && SDL_LockSurface(m_pSurf) < 0)
        return false;
    for (int j = 0; j < h + 2; ++j)
    {
        const int Row = std::min(std::max(j - 1, 0), h - 1);
        const Uint32* pRow =
            reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(m_pSurf->pixels) + Row * m_pSurf->pitch);
        Uint32* pOut = &Block[static_cast<size_t>(j) * static_cast<size_t>(w + 2)];
        pOut[0] = pRow[0];
        std::memcpy(pOut + 1, pRow, static_cast<size_t>(w) * sizeof(Uint32));
        pOut[w + 1] = pRow[w - 1];
    }
    if (SDL_MUSTLOCK(m_pSurf))
        SDL_UnlockSurface(m_pSurf);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, Handle);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, x - 1, y - 1, w + 2, h + 2, Format, GL_UNSIGNED_BYTE, Block.data());
    const eAlpha Kind = AlphaKind(m_pSurf);
    m_Opaque = Kind == eAlpha::OPAQUE;
    m_CutOut = Kind == eAlpha::CUT_OUT;
    m_Handle = Handle;
    m_Target = GL_TEXTURE_RECTANGLE_ARB;
    m_Shared = true;
    m_TexX = x;
    m_TexY = y;
    return true;
}

bool cImage::Rescale(int Width, int Height, int Smooth)
{
    if (!m_pSurf)
        return false;
    Point2D Zoom(static_cast<float>(Width) / m_pSurf->w, static_cast<float>(Height) / m_pSurf->h);
    SDL_Rect All = {0, 0, static_cast<Uint16>(m_pSurf->w), static_cast<Uint16>(m_pSurf->h)};
    SDL_Surface* pNew = Rotozoom(All, Zoom, 0.0f, Smooth);
    if (!pNew)
        return false;
    const bool HadTexture = m_Handle != 0;
    SDL_FreeSurface(m_pSurf);
    RemoveTexture();
    m_pSurf = pNew;
    OptimizeSurface();
    if (HadTexture)
        CreateTexture(true);
    return true;
}

SDL_Surface* cImage::Rotozoom(const SDL_Rect& Source, const Point2D& Scale, float Rotation, int Smooth) const
{
    if (!m_pSurf || !std::isfinite(Scale.x) || !std::isfinite(Scale.y) || !std::isfinite(Rotation))
        return nullptr;
    SDL_Rect Src;
    if (!ClipToImage(Source, m_pSurf->w, m_pSurf->h, Src) || ZoomTooLarge(Src, Scale, Rotation))
        return nullptr;

    if (Scale.x < 0.0f || Scale.y < 0.0f)
        Smooth = 0; // SDL_gfx smooths mirrored images wrongly
    if (Src.x == 0 && Src.y == 0 && Src.w == m_pSurf->w && Src.h == m_pSurf->h)
        return rotozoomSurfaceXY(m_pSurf, Rotation, Scale.x, Scale.y, Smooth);
    SDL_Surface* pPart = CopyRect(m_pSurf, Src);
    if (!pPart)
        return nullptr;
    SDL_Surface* pOut = rotozoomSurfaceXY(pPart, Rotation, Scale.x, Scale.y, Smooth);
    SDL_FreeSurface(pPart);
    return pOut;
}

bool cImage::Draw(const SDL_Rect* pSrc, const float* pColour) const
{
    if (!m_pSurf)
        return false;
    if (pSrc)
        return Draw(pSrc, pColour, pSrc->w / 2, pSrc->h / 2);
    return Draw(pSrc, pColour, m_pSurf->w / 2, m_pSurf->h / 2);
}

bool cImage::Draw(const SDL_Rect* pSrc, const float* pColour, int CenterX, int CenterY) const
{
    if (!m_pSurf)
        return false;
    SDL_Rect Whole = {0, 0, static_cast<Uint16>(m_pSurf->w), static_cast<Uint16>(m_pSurf->h)};
    const SDL_Rect& Asked = pSrc ? *pSrc : Whole;
    SDL_Rect Src;
    if (!ClipToImage(Asked, m_pSurf->w, m_pSurf->h, Src))
        return true; // nothing of the image lies in the rectangle
    // The hot spot stays on the same image pixel when the rectangle shrinks.
    CenterX -= Src.x - Asked.x;
    CenterY -= Src.y - Asked.y;
    if (pColour && pColour[3] <= 0.0f)
        return true;
    c2DGraphics* pGfx = c2DGraphics::GetSingletonPointer();
    if (!pGfx)
        return false;
    if (pGfx->UsingOGL())
        return DrawGL(Src, pColour, CenterX, CenterY);
    return DrawSoftware(Src, pColour, CenterX, CenterY);
}

const std::vector<SDL_Rect>* cImage::InkPieces(const SDL_Rect& Src, int Margin) const
{
    for (const sInk& Ink : m_Ink)
        if (Ink.Src.x == Src.x && Ink.Src.y == Src.y && Ink.Src.w == Src.w && Ink.Src.h == Src.h &&
            Ink.Margin == Margin)
            return &Ink.Pieces;
    const SDL_PixelFormat* f = m_pSurf->format;
    if (f->BytesPerPixel != 4 || !f->Amask || (SDL_MUSTLOCK(m_pSurf) && SDL_LockSurface(m_pSurf) < 0))
        return nullptr;
    if (m_Ink.size() >= MAX_INK_RECTS)
        m_Ink.clear();
    m_Ink.push_back({Src, Margin, {}});
    std::vector<SDL_Rect>& Pieces = m_Ink.back().Pieces;
    // Each band of rows shrinks to the box of the inked pixels in it or
    // within the margin of it (those may lie just outside Src: a smoothed
    // sample near its edge reads them too); a band joins the piece above it
    // when one quad around both is cheaper.
    const int Left = std::max(Src.x - Margin, 0), Right = std::min(Src.x + Src.w + Margin, m_pSurf->w);
    for (int Top = Src.y; Top < Src.y + Src.h; Top += INK_BAND_ROWS)
    {
        const int Bottom = std::min(Top + INK_BAND_ROWS, Src.y + Src.h);
        int x0 = Right, x1 = -1, y0 = m_pSurf->h, y1 = -1;
        for (int y = std::max(Top - Margin, 0); y < std::min(Bottom + Margin, m_pSurf->h); ++y)
        {
            const Uint32* pRow =
                reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(m_pSurf->pixels) + y * m_pSurf->pitch);
            for (int x = Left; x < Right; ++x)
                if (pRow[x] & f->Amask)
                {
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                    y1 = y;
                }
        }
        if (x1 < 0)
            continue;
        x0 = std::max<int>(x0 - Margin, Src.x);
        x1 = std::min<int>(x1 + Margin, Src.x + Src.w - 1);
        y0 = std::max(y0 - Margin, Top);
        y1 = std::min(y1 + Margin, Bottom - 1);
        if (x0 > x1 || y0 > y1)
            continue;
        const SDL_Rect Band = {static_cast<Sint16>(x0), static_cast<Sint16>(y0), static_cast<Uint16>(x1 - x0 + 1),
                               static_cast<Uint16>(y1 - y0 + 1)};
        SDL_Rect Both;
        if (!Pieces.empty() && MergeCheaper(Pieces.back(), Band, Both))
            Pieces.back() = Both;
        else
            Pieces.push_back(Band);
    }
    if (SDL_MUSTLOCK(m_pSurf))
        SDL_UnlockSurface(m_pSurf);
    return &Pieces;
}

bool cImage::DrawGL(const SDL_Rect& Src, const float* pColour, int CenterX, int CenterY) const
{
    if (!m_Handle)
    {
        g_Logger << "No handle ZOMG!\n";
        return false;
    }
    // A rectangle texture is addressed in pixels, a 2D texture in fractions.
    float sx = 1.0f, sy = 1.0f;
    if (m_Target == GL_TEXTURE_2D)
    {
        sx = 1.0f / m_pSurf->w;
        sy = 1.0f / m_pSurf->h;
    }
    c2DGraphics& Gfx = c2DGraphics::GetSingleton();
    const bool Exact = Gfx.PixelExact();
    // What cannot show through needs no blending: the same pixels, and
    // much less work for a software rasteriser (the level's background).
    // Nor does an image of opaque and fully transparent pixels where each
    // screen pixel takes exactly one of them (text): the alpha test drops
    // the transparent ones, and the others replace what is there.
    sGLState State;
    State.Mode = GL_QUADS;
    State.Blend = (pColour && pColour[3] < 1.0f) || (!m_Opaque && !(m_CutOut && Exact));
    State.AlphaTest = State.Blend || !m_Opaque;
    State.Target = m_Target;
    State.Texture = m_Handle;
    // Pixels that land one to one on screen pixels are sampled at their
    // centres, where bilinear filtering gives back the pixel itself; nearest
    // filtering gives the same pixels far more cheaply. Scaled and turned
    // draws keep the smooth filter.
    State.Filter = Exact ? GL_NEAREST : GL_LINEAR;
    // A white tint multiplies by one: the texture's own colours, which a
    // software rasteriser copies far faster than it multiplies them.
    State.Replace =
        !pColour || (pColour[0] == 1.0f && pColour[1] == 1.0f && pColour[2] == 1.0f && pColour[3] == 1.0f);
    if (m_Opaque && Exact && State.Replace && !m_Shared && m_Target == GL_TEXTURE_RECTANGLE_ARB &&
        Src.w * Src.h >= COPY_MIN_PIXELS && Gfx.GetScale().x == 1.0f && Gfx.GetScale().y == 1.0f)
    {
        const Point2D Pos = Gfx.GetPos();
        if (Gfx.BlitGL(m_Handle, Src, static_cast<int>(Pos.x) - CenterX, static_cast<int>(Pos.y) - CenterY))
            return true;
    }
    // A screen pixel whose sample has no alpha at all is dropped by the
    // alpha test and leaves the screen as it was: only the inked pieces of
    // a picture with transparent areas need drawing. A sprite's frame or a
    // panel is mostly such area, and a software rasteriser shades every
    // pixel of a quad. Where each screen pixel takes exactly one image
    // pixel, those are the inked pixels; a turned or scaled draw samples
    // smoothly from the pixels around, so the pieces take in a margin (a
    // 2D texture's samples may wrap round to the far edge: drawn whole).
    const bool Margined = !Exact && m_Target == GL_TEXTURE_RECTANGLE_ARB;
    const std::vector<SDL_Rect>* pPieces = !m_Opaque && (Exact || Margined) ? InkPieces(Src, Exact ? 0 : 1) : nullptr;
    auto Quad = [&](const SDL_Rect& Piece) {
        const float tx1 = (Piece.x + m_TexX) * sx, ty1 = (Piece.y + m_TexY) * sy;
        const float tx2 = (Piece.x + m_TexX + Piece.w) * sx, ty2 = (Piece.y + m_TexY + Piece.h) * sy;
        const float x1 = static_cast<float>(Piece.x - Src.x - CenterX), x2 = x1 + static_cast<float>(Piece.w);
        const float y1 = static_cast<float>(Piece.y - Src.y - CenterY), y2 = y1 + static_cast<float>(Piece.h);
        const float v[4][4] = {{x1, y2, tx1, ty2}, {x2, y2, tx2, ty2}, {x2, y1, tx2, ty1}, {x1, y1, tx1, ty1}};
        Gfx.GLDraw(State, pColour, v, 4);
    };
    if (pPieces)
        for (const SDL_Rect& Piece : *pPieces)
            Quad(Piece);
    else
        Quad(Src);
    return true;
}

bool cImage::DrawSoftware(const SDL_Rect& Src, const float* pColour, int CenterX, int CenterY) const
{
    c2DGraphics& Gfx = c2DGraphics::GetSingleton();
    SDL_Surface* pScreen = Gfx.GetScreen();
    if (!pScreen)
        return false;
    const Point2D Pos = Gfx.GetPos();
    const Point2D Scale = Gfx.GetScale();
    const float Rotation = Gfx.GetRotation();
    const bool Tinted =
        pColour && (pColour[0] != 1.0f || pColour[1] != 1.0f || pColour[2] != 1.0f || pColour[3] != 1.0f);
    auto Blit = [&](SDL_Surface* pFrom, const SDL_Rect* pFromRect, int x, int y) {
        SDL_Rect From = pFromRect ? *pFromRect : SDL_Rect{0, 0, 0, 0};
        SDL_Rect To = {static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
        if (Tinted)
            SDL_BlitBlended(pFrom, pFromRect ? &From : nullptr, pScreen, &To, pColour);
        else
            SDL_UpperBlit(pFrom, pFromRect ? &From : nullptr, pScreen, &To);
    };

    if (Scale.x == 1.0f && Scale.y == 1.0f && Rotation == 0.0f)
    {
        Blit(m_pSurf, &Src, static_cast<int>(Pos.x - CenterX), static_cast<int>(Pos.y - CenterY));
        return true;
    }

    // SDL_gfx turns counter-clockwise; the transform turns clockwise on screen.
    const float Turn = Rotation != 0.0f ? 360.0f - Rotation : 0.0f;
    if (!std::isfinite(Scale.x) || !std::isfinite(Scale.y) || !std::isfinite(Turn) || ZoomTooLarge(Src, Scale, Turn))
        return false;
    int ZoomedW = 0, ZoomedH = 0;
    if (!RotozoomSize(Src.w, Src.h, Turn, Scale.x, Scale.y, ZoomedW, ZoomedH))
        return false;
    const int cx = Src.w / 2, cy = Src.h / 2;
    int x = static_cast<int>(Pos.x - cx), y = static_cast<int>(Pos.y - cy);
    // The hot spot's offset from the centre, zoomed and turned with the image.
    float ox = Scale.x * (CenterX - cx), oy = Scale.y * (CenterY - cy);
    if (Rotation != 0.0f)
    {
        const float a = Rotation * RADIANS_PER_DEGREE;
        const float c = std::cos(a), s = std::sin(a);
        const float rx = ox * c - oy * s, ry = ox * s + oy * c;
        ox = rx;
        oy = ry;
    }
    x -= static_cast<int>(cx * (static_cast<float>(ZoomedW) / Src.w - 1.0f) + ox);
    y -= static_cast<int>(cy * (static_cast<float>(ZoomedH) / Src.h - 1.0f) + oy);

    // Only the part of the rotozoomed picture that lands inside the
    // screen's clipping rectangle is made: a sprite zoomed many times over
    // costs the screen area it covers, not its own.
    const SDL_Rect& Clip = pScreen->clip_rect;
    const int x0 = std::max(x, static_cast<int>(Clip.x)), y0 = std::max(y, static_cast<int>(Clip.y));
    const int x1 = std::min(x + ZoomedW, Clip.x + Clip.w), y1 = std::min(y + ZoomedH, Clip.y + Clip.h);
    if (x1 <= x0 || y1 <= y0)
        return true;
    const SDL_Rect Window = {static_cast<Sint16>(x0 - x), static_cast<Sint16>(y0 - y), static_cast<Uint16>(x1 - x0),
                             static_cast<Uint16>(y1 - y0)};
    // Smoothing as Rotozoom chooses it.
    const int Smooth = Scale.x < 0.0f || Scale.y < 0.0f ? 0 : Gfx.GetSmooth();
    SDL_Surface* pPart = RotozoomWindow(m_pSurf, Src, Turn, Scale.x, Scale.y, Smooth, Window);
    if (pPart)
    {
        Blit(pPart, nullptr, x0, y0);
        SDL_FreeSurface(pPart);
        return true;
    }
    // Pixels that SDL_gfx converts first (not 32 bits, or a colour key):
    // the whole picture, as it makes it.
    SDL_Surface* pZoomed = Rotozoom(Src, Scale, Turn, Gfx.GetSmooth());
    if (!pZoomed)
        return false;
    Blit(pZoomed, nullptr, x, y);
    SDL_FreeSurface(pZoomed);
    return true;
}

cImgList::~cImgList()
{
    Free();
}

cImage* cImgList::AddSurf(const char* Filename)
{
    const std::string Path = std::string(GRAPHICS_DIR) + (Filename ? Filename : "");
    iterator It = GetItFromName(Path.c_str());
    if (It != m_List.end())
        return &*It;
    m_List.emplace_back();
    if (!m_List.back().LoadImg(Path.c_str()))
    {
        m_List.pop_back(); // a later call tries the file again
        return nullptr;
    }
    return &m_List.back();
}

cImgList::iterator cImgList::GetItFromName(const char* Name)
{
    return std::find_if(m_List.begin(), m_List.end(),
                        [Name](const cImage& Img) { return Name && Img.GetFile() == Name; });
}

void cImgList::RemoveSurf(const char* Filename)
{
    const std::string Path = std::string(GRAPHICS_DIR) + (Filename ? Filename : "");
    iterator It = GetItFromName(Path.c_str());
    if (It != m_List.end())
        m_List.erase(It);
}

void cImgList::RemoveSurf(cImage* Image)
{
    for (iterator It = m_List.begin(); It != m_List.end(); ++It)
    {
        if (&*It == Image)
        {
            m_List.erase(It);
            return;
        }
    }
}

void cImgList::Free()
{
    m_List.clear();
}

int cImgList::GetMemUsage() const
{
    int Bytes = 12;
    for (const cImage& Img : m_List)
    {
        Bytes += 16 + static_cast<int>(Img.GetFile().size()) + 1;
        const SDL_Surface* s = Img.GetSurf();
        if (!s)
            continue;
        Bytes += 60;
        if (s->format)
        {
            Bytes += 40;
            if (s->format->palette)
                Bytes += 8 + 4 * s->format->palette->ncolors;
            Bytes += s->format->BytesPerPixel * s->w * s->h;
        }
    }
    return Bytes;
}
