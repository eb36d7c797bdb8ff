/*
 * Turns colours into the hex form that follows "|c", and splits player-visible texts at their
 * inline colour codes into runs of text that each have one colour. ExtractString reuses the
 * splitter and joins the runs, so both read every code the same way.
 */
#include "Colour.h"

#include <cstdio>
#include <cstdlib>

// GetpFloat hands out &r and operator= reads p[0] to p[3], which works only when the four channels
// lie side by side.
static_assert(sizeof(GL_Colour) == 4 * sizeof(float), "GL_Colour must be four packed floats");

std::string GL_Colour::GetColourString() const
{
    std::string Out;
    // Alpha goes first, matching the AARRGGBB order that SplitColouredText reads back.
    for (float Channel : {a, r, g, b})
    {
        char Digits[32];
        // Not clamped on purpose: a channel above 1 gives more digits.
        snprintf(Digits, sizeof(Digits), "%02x", static_cast<int>(Channel * 255.0f));
        Out += Digits;
    }
    return Out;
}

namespace TextColour
{
namespace
{
float HexPair(const std::string& Str, size_t At)
{
    char Pair[3] = {Str[At], Str[At + 1], '\0'};
    return static_cast<float>(std::strtol(Pair, nullptr, 16)) / 255.0f;
}
}  // namespace

std::vector<sColouredText> SplitColouredText(const std::string& Str, const float* pColour)
{
    GL_Colour Default(1.0f, 1.0f, 1.0f, 1.0f);
    if (pColour)
        Default = pColour;
    GL_Colour Current = Default;
    std::vector<sColouredText> Out;
    // The first run starts empty in the default colour, so the result always holds at least one
    // run, and any run may be empty.
    Out.push_back({Current, std::string()});

    size_t i = 0;
    while (i < Str.size())
    {
        char c = Str[i];
        if (c != '|')
        {
            Out.back().Str += c;
            ++i;
            continue;
        }
        // A lone '|' at the very end is dropped.
        if (i + 1 >= Str.size())
            break;
        char Code = Str[i + 1];
        if (Code == 'c')
        {
            size_t CodeAt = i + 1;
            // Eight digits must follow 'c' (CodeAt+1 to CodeAt+8); for "|cFF00FF00Hi", a=FF, r=00,
            // g=FF, b=00 and i jumps to 'H'. With fewer digits only "|c" is skipped and the digits
            // stay as text.
            if (CodeAt + 8 < Str.size())
            {
                Current.a = HexPair(Str, CodeAt + 1);
                Current.r = HexPair(Str, CodeAt + 3);
                Current.g = HexPair(Str, CodeAt + 5);
                Current.b = HexPair(Str, CodeAt + 7);
                i = CodeAt + 9;
            }
            else
            {
                i = CodeAt + 1;
            }
            Out.push_back({Current, std::string()});
        }
        else if (Code == 'r')
        {
            Current = Default;
            Out.push_back({Current, std::string()});
            i += 2;
        }
        else if (Code == '|')
        {
            Out.back().Str += '|';
            i += 2;
        }
        else
        {
            // An unknown code drops both of its characters.
            i += 2;
        }
    }
    return Out;
}

std::string ExtractString(const std::string& Str)
{
    std::string Out;
    for (const sColouredText& Part : SplitColouredText(Str, nullptr))
        Out += Part.Str;
    return Out;
}
}  // namespace TextColour
