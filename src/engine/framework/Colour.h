#ifndef TV_FRAMEWORK_COLOUR_H
#define TV_FRAMEWORK_COLOUR_H

#include <string>
#include <vector>

// A colour as four floats, each 0 to 1.
struct GL_Colour
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    GL_Colour() = default;
    GL_Colour(float R, float G, float B, float A) : r(R), g(G), b(B), a(A) {}

    // Eight lowercase hex digits AARRGGBB, ready to follow "|c".
    std::string GetColourString() const;
    const float* GetpFloat() const { return &r; }
    GL_Colour& operator=(const float* p)
    {
        r = p[0];
        g = p[1];
        b = p[2];
        a = p[3];
        return *this;
    }
};

// Inline colour codes of player-visible texts: "|cAARRGGBB", "|r", "||".
namespace TextColour
{
struct sColouredText
{
    GL_Colour Colour;
    std::string Str;
};

// pColour is the default colour (r, g, b, a) or null for opaque white.
std::vector<sColouredText> SplitColouredText(const std::string& Str, const float* pColour);
// The text with every code removed.
std::string ExtractString(const std::string& Str);
}

#endif
