#ifndef TV_GRAPHICS_IMAGE_H
#define TV_GRAPHICS_IMAGE_H

#include <SDL/SDL.h>

#include <list>
#include <string>
#include <vector>

#include "framework/Geometry.h"
#include "framework/Singleton.h"

// Largest width or height a rotation or zoom may produce: a stray scale
// must not allocate gigabytes (8192 x 8192 x 4 bytes is 256 MiB already).
// A software draw makes only its on-screen part, but still shows nothing
// past this size, as it always has.
constexpr int MAX_ZOOMED_SIDE = 8192;

// One picture: an owned SDL surface and, in the OpenGL back end, a texture
// made from it. Drawn at the renderer's current transform. Main thread only.
class cImage
{
public:
    cImage() = default;
    ~cImage();
    // An image owns its surface and texture; the cache builds its entries
    // in place, so nothing needs to copy one.
    cImage(const cImage&) = delete;
    cImage& operator=(const cImage&) = delete;

    bool LoadImg(const char* File);
    // Converts to the display format with alpha; false, unchanged, on failure.
    bool OptimizeSurface();
    void Free();
    void RemoveTexture();
    // Drops the texture name without deleting it: for a texture of a
    // context that is gone, whose name may now stand for another texture.
    void ForgetTexture()
    {
        m_Handle = 0;
        m_Target = 0;
        m_Shared = false;
    }
    // A texture of the surface's size; Rect picks GL_TEXTURE_RECTANGLE_ARB.
    // False without a surface or outside the OpenGL back end.
    bool CreateTexture(bool Rect);
    // Instead of a texture of its own, copies the surface (4 bytes a pixel,
    // with alpha) into the rectangle texture Handle, which it does not own,
    // at (x, y), with a border of its edge pixels one pixel wide around
    // it; draws then read it there. False, with no texture, when the
    // surface cannot be copied or outside the OpenGL back end. Queued
    // draws are not flushed first: the caller flushes them when they may
    // still read that rectangle.
    bool ShareTexture(Uint32 Handle, int x, int y);
    // Replaces the surface by a copy of the given size, remaking a texture
    // when there was one. False, image unchanged, when the zoom is refused.
    bool Rescale(int Width, int Height, int Smooth);
    // A new surface (the caller frees it) of Source rotated counter-clockwise
    // by Rotation degrees and zoomed by Scale. Source is clipped to the image;
    // null when nothing is left, or the zoom is not finite or too large.
    SDL_Surface* Rotozoom(const SDL_Rect& Source, const Point2D& Scale, float Rotation, int Smooth) const;
    // Draws pSrc (null: the whole image) tinted by pColour (null: opaque
    // white) so that its point (CenterX, CenterY) lands on the renderer's
    // current position.
    bool Draw(const SDL_Rect* pSrc, const float* pColour, int CenterX, int CenterY) const;
    // The same with the hot spot at the rectangle's centre.
    bool Draw(const SDL_Rect* pSrc, const float* pColour) const;

    SDL_Surface* GetSurf() const { return m_pSurf; }
    // Takes ownership; does not free a previous surface (callers Free first).
    void SetSurf(SDL_Surface* pSurf)
    {
        m_pSurf = pSurf;
        m_Ink.clear();
    }
    int GetWidth() const { return m_pSurf ? m_pSurf->w : -1; }
    int GetHeight() const { return m_pSurf ? m_pSurf->h : -1; }
    std::string GetFile() const { return m_Filename; }
    Uint32 GetHandle() const { return m_Handle; }

    // Source rectangles whose inked pieces an image keeps: a sprite strip's
    // frames, or a picture drawn whole, are far fewer. Past it the list
    // starts again.
    static constexpr size_t MAX_INK_RECTS = 32;
    // Rows of the source rectangle taken together when finding its inked
    // pieces: thin enough to follow a shape, few enough quads to draw.
    static constexpr int INK_BAND_ROWS = 8;
    // OpenGL: pixels from which an opaque picture landing pixel for pixel,
    // unscaled, is copied to the screen rather than drawn. A copy first
    // waits for what is drawn before it, which only a large picture (a
    // level's background) repays.
    static constexpr int COPY_MIN_PIXELS = 256 * 256;

private:
    // The pieces of one source rectangle that hold pixels with any alpha,
    // or lie within Margin pixels of one, as few rectangles inside it.
    struct sInk
    {
        SDL_Rect Src;
        int Margin;
        std::vector<SDL_Rect> Pieces;
    };
    // The inked pieces of Src, found on its first draw; null when the
    // surface's pixels cannot be read for it. A margin of 1 takes in every
    // pixel whose smoothed sample reaches an inked one (a turned or scaled
    // draw); 0 only the inked pixels (a draw pixel for pixel).
    const std::vector<SDL_Rect>* InkPieces(const SDL_Rect& Src, int Margin) const;
    bool DrawGL(const SDL_Rect& Src, const float* pColour, int CenterX, int CenterY) const;
    bool DrawSoftware(const SDL_Rect& Src, const float* pColour, int CenterX, int CenterY) const;

    SDL_Surface* m_pSurf = nullptr; // owned
    std::string m_Filename;         // empty for an image made in memory
    Uint32 m_Handle = 0;            // OpenGL texture name, 0 without
    unsigned m_Target = 0;          // GLenum of the texture, 0 without
    bool m_Shared = false;          // m_Handle belongs to another (see ShareTexture)
    int m_TexX = 0, m_TexY = 0;     // where the surface lies in the texture
    bool m_Opaque = false;          // every pixel of the texture has full alpha
    bool m_CutOut = false;          // every pixel of the texture has full alpha or none, some none
    mutable std::vector<sInk> m_Ink; // OpenGL: inked pieces per source rectangle drawn
};

// The image cache: each file below "./graphics/" is loaded once, and a
// pointer to a cached image stays valid until that image is removed.
// Main thread only.
class cImgList : public cSingleton<cImgList>
{
public:
    using iterator = std::list<cImage>::iterator;

    cImgList() = default;
    ~cImgList() override;

    // The cached image of "./graphics/" + Filename, loading it on a miss;
    // null when it cannot be loaded (and then nothing is cached).
    cImage* AddSurf(const char* Filename);
    // The first image whose file name is exactly Name, or End().
    iterator GetItFromName(const char* Name);
    iterator End() { return m_List.end(); }
    void RemoveSurf(const char* Filename);
    void RemoveSurf(cImage* Image);
    void Free();
    size_t Size() const { return m_List.size(); }
    // Estimated bytes held by the cache and its surfaces (not textures).
    int GetMemUsage() const;

private:
    std::list<cImage> m_List;
};

#endif
