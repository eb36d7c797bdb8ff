// A window of a rotated and zoomed picture, pixel for pixel what SDL_gfx's
// rotozoomSurfaceXY makes of the whole, without making the whole: a zoomed
// sprite may be many times the screen, and only the screen's part of it is
// ever shown. Main thread only (as every drawing).
#ifndef TV_GRAPHICS_ROTOZOOM_H
#define TV_GRAPHICS_ROTOZOOM_H

#include <SDL/SDL.h>

// Longest side made here: the 16.16 fixed-point steps of longer ones would
// overflow their 32 bits.
constexpr int ROTOZOOM_MAX_SIDE = 16384;

// The size of what rotozoomSurfaceXY makes of a w x h picture turned by
// Angle degrees (counter-clockwise) and zoomed by ZoomX, ZoomY; false when
// a side would pass ROTOZOOM_MAX_SIDE or a number is not finite.
bool RotozoomSize(int w, int h, double Angle, double ZoomX, double ZoomY, int& OutW, int& OutH);

// A new surface (the caller frees it) of Window's size holding that window
// of the rotozoomed Src rectangle of pSurf: its pixel (i, j) is pixel
// (Window.x + i, Window.y + j) of rotozoomSurfaceXY's result for a picture
// made of Src alone. Window lies inside the size RotozoomSize gives. Null
// when the surface is not of 32 bits a pixel without colour key (SDL_gfx
// converts those first), or memory runs out.
SDL_Surface* RotozoomWindow(SDL_Surface* pSurf, const SDL_Rect& Src, double Angle, double ZoomX, double ZoomY,
                            int Smooth, const SDL_Rect& Window);

#endif
