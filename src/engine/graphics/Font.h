#ifndef TV_GRAPHICS_FONT_H
#define TV_GRAPHICS_FONT_H

#include <SDL/SDL_ttf.h>

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "framework/Colour.h"
#include "graphics/Image.h"
#include "graphics/TextAtlas.h"

class cImage;

// Text flags of cFont::Draw and DrawString.
enum DRAW_STRING
{
    DS_ALIGN_LEFT = 1,
    DS_ALIGN_CENTER = 2,
    DS_ALIGN_RIGHT = 4,
    DS_BLENDED = 8, // anti-aliased; without it runs are rendered solid
};

// One laid-out run of text: pixels from the top left of the text block.
struct sText
{
    int x = 0;
    int y = 0;
    GL_Colour Colour;
    std::string Str;
};

// One TrueType font. Texts carry inline colour codes and line breaks; the
// layout counts every character as one cell as wide as "W", so it lines
// up only in a fixed-pitch font. SDL_ttf runs while any cFont lives.
// Main thread only.
class cFont
{
public:
    cFont();
    ~cFont();
    cFont(const cFont&) = delete;
    cFont& operator=(const cFont&) = delete;

    bool Create(const char* File, int Size);
    void Free();
    TTF_Font* GetFont() const { return m_pFont; }
    // 0 without an open font; callers dividing by a cell size check it.
    int GetCharWidth(char c) const;
    int GetCharHeight(char c) const;
    // A new image (the caller deletes it) of Str laid out with Flags;
    // null for an empty text, without a font, or when no surface is made.
    cImage* Draw(const std::string& Str, int Flags, const float* pColour);
    // Draws Str at the renderer's current position, rendered afresh only
    // when the same text, flags and colour are not in the text cache.
    bool DrawString(const char* Str, int Flags, const float* pColour);
    // OpenGL back end: the box DrawFillBox(x1, y1, x2, y2, pBox) would draw
    // at the current position and then DrawString(Str, Flags, pColour) over
    // it, as one image: a software rasteriser shades the box's pixels once
    // instead of the box's and then the text's. The same pixels where the
    // text is solid (no DS_BLENDED) and opaque, the box lies inside the
    // text's block and the position is a whole pixel; false, nothing drawn,
    // anywhere else (and in the software back end): the caller draws the
    // two itself.
    bool DrawStringOnBox(const char* Str, int Flags, const float* pColour, Sint16 x1, Sint16 y1, Sint16 x2,
                         Sint16 y2, const float* pBox);
    // Empties the text cache, deleting its textures: called while the
    // OpenGL context that made them is still current (Free does it too).
    // A cache made before the renderer's last Init is dropped by the next
    // DrawString without touching its textures.
    void ClearCache();
    size_t CachedTexts() const { return m_Cache.size(); }

    // Rendered texts kept: a frame draws some two hundred (names, score
    // board, chat board, widgets), nearly all the same as the frame before,
    // and the cache must hold a whole frame's worth or it never hits.
    static constexpr size_t TEXT_CACHE_ENTRIES = 1024;
    // Pixel bytes kept at most, so a flood of long distinct texts (chat)
    // cannot hold much memory or texture space.
    static constexpr size_t TEXT_CACHE_BYTES = 16u << 20;

private:
    struct sCachedText
    {
        std::string Key;
        std::unique_ptr<cImage> pImage; // with its texture in OpenGL
        size_t Bytes = 0;
        // The part of the image that can change a pixel: its pixels with
        // any alpha, and one more around them for a smoothed scaled draw.
        // A text is mostly transparent, and a software rasteriser pays for
        // every pixel of the quad drawn.
        SDL_Rect Ink = {0, 0, 0, 0};
        int Page = -1; // OpenGL: the atlas page holding its pixels, -1 for a texture of its own
    };
    // Most recently drawn first; the index finds an entry by its key.
    using tCache = std::list<sCachedText>;
    // Fills m_Key with what decides the rendered image: the text, the
    // flags and the red, green and blue of pColour (alpha is applied when
    // drawing).
    void MakeKey(const char* Str, int Flags, const float* pColour);
    // The cache's entry for m_Key, made from Str when missing (with the box
    // Box, in the block's pixels, filled with pBox under the text when
    // pBox is set); null when nothing can be drawn.
    const sCachedText* Cached(const char* Str, int Flags, const float* pColour, const float* pBox,
                              const SDL_Rect& Box);
    void Evict();
    // Drops the entries whose pixels lie on atlas page Page.
    void EvictPage(int Page);
    // Draws a text's image at the current position as DrawString places
    // it: only its Ink where that leaves the same pixels.
    static bool DrawImage(const cImage& Image, const SDL_Rect& Ink, int Flags, const float* pColour);

    TTF_Font* m_pFont = nullptr; // owned
    static int ms_NumFonts;      // living cFont objects; main thread only
    tCache m_Cache;
    cTextAtlas m_Atlas; // OpenGL: the cached texts' pixels
    std::unordered_map<std::string, tCache::iterator> m_CacheIndex;
    size_t m_CacheBytes = 0;
    Uint32 m_CacheSerial = 0; // the renderer's Init the entries were made under
    std::string m_Key; // reused, so a cache hit allocates nothing
};

#endif
