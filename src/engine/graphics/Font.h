#ifndef TV_GRAPHICS_FONT_H
#define TV_GRAPHICS_FONT_H

#include <SDL/SDL_ttf.h>

#include <string>

#include "framework/Colour.h"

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
    // Renders Str afresh and draws it at the renderer's current position.
    bool DrawString(const char* Str, int Flags, const float* pColour);

private:
    TTF_Font* m_pFont = nullptr; // owned
    static int ms_NumFonts;      // living cFont objects; main thread only
};

#endif
