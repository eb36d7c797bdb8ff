#ifndef TV_GENASSETS_PALETTE_H
#define TV_GENASSETS_PALETTE_H

// The one palette of the generated pictures: night blues for backgrounds
// and panels, the amber of the widgets' scroll bars for accents, team red
// and blue, and plain white for what the client tints.

#include "Raster.h"

namespace gen
{
namespace pal
{
inline const Colour SkyTop = Rgb(8, 10, 28);
inline const Colour SkyMid = Rgb(26, 30, 70);
inline const Colour SkyLow = Rgb(70, 48, 92);
inline const Colour Night = Rgb(14, 18, 36);
inline const Colour Slate = Rgb(38, 46, 72);
inline const Colour SlateLight = Rgb(86, 98, 132);
inline const Colour Amber = Rgb(225, 166, 63);
inline const Colour AmberMid = Rgb(195, 141, 43);
inline const Colour AmberDark = Rgb(144, 104, 32);
inline const Colour Bronze = Rgb(92, 62, 22);
inline const Colour Ink = Rgb(6, 6, 12);
inline const Colour White = Rgb(255, 255, 255);
inline const Colour Paper = Rgb(236, 232, 220);
inline const Colour TeamRed = Rgb(214, 52, 48);
inline const Colour TeamBlue = Rgb(52, 104, 220);
inline const Colour Green = Rgb(90, 190, 80);
inline const Colour Rock = Rgb(104, 92, 84);
inline const Colour Grass = Rgb(84, 150, 60);
inline const Colour Metal = Rgb(120, 130, 142);
}  // namespace pal
}  // namespace gen

#endif
