#ifndef TV_GRAPHICS_SURFACE_H
#define TV_GRAPHICS_SURFACE_H

#include <SDL/SDL.h>

// Raw pixel value at (x, y) in the surface's own layout (1 to 4 bytes per
// pixel; 0 for any other depth). The caller locks the surface when needed
// and keeps (x, y) inside it.
Uint32 getpixel(SDL_Surface* surface, int x, int y);
void putpixel(SDL_Surface* surface, int x, int y, Uint32 pixel);

// A transparent 32-bit software surface with bytes R, G, B, A in memory.
SDL_Surface* SDL_Create32Surface(int w, int h);

// Copies srcrect of pSource (null: all of it) to dstrect's place in pDest
// (null: the top left), each source colour multiplied by pColour (RGBA
// floats, null: opaque white) and alpha-blended into the destination,
// whose alpha stays. Rectangles are clipped to both surfaces. -1 without
// a surface or for a destination of other than 3 or 4 bytes per pixel.
int SDL_BlitBlended(SDL_Surface* pSource, const SDL_Rect* srcrect, SDL_Surface* pDest,
                    const SDL_Rect* dstrect, const float* pColour);

#endif
