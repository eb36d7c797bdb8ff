/*
 * Reads and writes raw pixels of any depth, and blits one surface onto another with a colour tint
 * and alpha blending. SDL_BlitBlended clips both rectangles and locks both surfaces. When both
 * formats have 8-bit channels in four bytes it takes BlendRows32; otherwise it runs a per-pixel
 * loop through getpixel, SDL_GetRGBA, SDL_MapRGBA and putpixel. Both paths tint the source by the
 * colour over 256 and move each destination channel toward it with FloorDiv.
 */
#include "Surface.h"

#include "framework/Logger.h"

namespace
{
// Division rounding toward minus infinity, so a blend that darkens moves
// the channel by at least as much as one that brightens.
int FloorDiv(int Num, int Den)
{
    // C++ division truncates toward zero, so one is taken off when a remainder is left and the
    // signs differ: -5 / 256 gives -1, where 5 / 256 gives 0.
    int q = Num / Den;
    return (Num % Den != 0 && ((Num < 0) != (Den < 0))) ? q - 1 : q;
}

// Moves a negative Start to 0, shortening Length by as much and moving the
// matching start on the other surface on by as much.
void ClipStart(int& Start, int& Length, int& Partner)
{
    // Start -3, Length 10 and Partner 20 become 0, 7 and 23.
    if (Start < 0)
    {
        Length += Start;
        Partner -= Start;
        Start = 0;
    }
}

// Red, green and blue of eight bits each, and alpha of eight bits or none:
// the pixels can be split with masks alone.
bool EightBitChannels(const SDL_PixelFormat* f)
{
    return f->BytesPerPixel == 4 && f->Rloss == 0 && f->Gloss == 0 && f->Bloss == 0 && (!f->Amask || f->Aloss == 0);
}

// The blend of the four-byte case on two 32-bit surfaces, without SDL's
// per-pixel format calls. Same arithmetic as the general loop.
void BlendRows32(SDL_Surface* pSource, int sx, int sy, SDL_Surface* pDest, int dx, int dy, int w, int h,
                 const int Tint[4])
{
    const SDL_PixelFormat* sf = pSource->format;
    const SDL_PixelFormat* df = pDest->format;
    const Uint32 SrcMask[3] = {sf->Rmask, sf->Gmask, sf->Bmask};
    const Uint8 SrcShift[3] = {sf->Rshift, sf->Gshift, sf->Bshift};
    const Uint32 DstMask[3] = {df->Rmask, df->Gmask, df->Bmask};
    const Uint8 DstShift[3] = {df->Rshift, df->Gshift, df->Bshift};
    const Uint32 Keep = ~(df->Rmask | df->Gmask | df->Bmask); // the destination's alpha stays
    for (int y = 0; y < h; ++y)
    {
        const Uint32* pFrom =
            reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(pSource->pixels) + (sy + y) * pSource->pitch) + sx;
        Uint32* pTo = reinterpret_cast<Uint32*>(static_cast<Uint8*>(pDest->pixels) + (dy + y) * pDest->pitch) + dx;
        for (int x = 0; x < w; ++x)
        {
            const Uint32 sp = pFrom[x];
            const int a = sf->Amask ? static_cast<int>((sp & sf->Amask) >> sf->Ashift) : 255;
            // Alpha 255 under a tint alpha of 255 gives a weight of 254. Any product below 256
            // gives 0, and that pixel is left untouched.
            const int Weight = a * Tint[3] / 256;
            if (Weight == 0)
                continue;
            const Uint32 dp = pTo[x];
            Uint32 Out = dp & Keep;
            for (int c = 0; c < 3; ++c)
            {
                const int Src = static_cast<int>((sp & SrcMask[c]) >> SrcShift[c]) * Tint[c] / 256;
                int Dst = static_cast<int>((dp & DstMask[c]) >> DstShift[c]);
                // Dst moves toward Src by Weight / 256, floored, so it stays between the two and
                // fits its 8 bits. From 0 toward 254 at weight 254 it reaches 252.
                Dst += FloorDiv((Src - Dst) * Weight, 256);
                Out |= static_cast<Uint32>(Dst) << DstShift[c];
            }
            pTo[x] = Out;
        }
    }
}

// NaN fails f > 0 and gives 0; 1.0 gives 255 and 0.5 gives 127.
Uint8 ToByte(float f)
{
    // Limited first: the conversion of anything outside a byte's range is
    // undefined.
    return static_cast<Uint8>((f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f) * 255.0f);
}
}

// Three-byte pixels are assembled with the first byte lowest, whatever the byte order; putpixel
// writes them back the same way.
Uint32 getpixel(SDL_Surface* surface, int x, int y)
{
    int bpp = surface->format->BytesPerPixel;
    Uint8* p = static_cast<Uint8*>(surface->pixels) + y * surface->pitch + x * bpp;
    switch (bpp)
    {
    case 1:
        return *p;
    case 2:
        return *reinterpret_cast<Uint16*>(p);
    case 3:
        return p[0] | p[1] << 8 | p[2] << 16;
    case 4:
        return *reinterpret_cast<Uint32*>(p);
    default:
        return 0;
    }
}

void putpixel(SDL_Surface* surface, int x, int y, Uint32 pixel)
{
    int bpp = surface->format->BytesPerPixel;
    Uint8* p = static_cast<Uint8*>(surface->pixels) + y * surface->pitch + x * bpp;
    switch (bpp)
    {
    case 1:
        *p = static_cast<Uint8>(pixel);
        break;
    case 2:
        *reinterpret_cast<Uint16*>(p) = static_cast<Uint16>(pixel);
        break;
    case 3:
        p[0] = pixel & 0xFF;
        p[1] = (pixel >> 8) & 0xFF;
        p[2] = (pixel >> 16) & 0xFF;
        break;
    case 4:
        *reinterpret_cast<Uint32*>(p) = pixel;
        break;
    default:
        break;
    }
}

SDL_Surface* SDL_Create32Surface(int w, int h)
{
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
    return SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF);
#else
    return SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
#endif
}

int SDL_BlitBlended(SDL_Surface* pSource, const SDL_Rect* srcrect, SDL_Surface* pDest,
                    const SDL_Rect* dstrect, const float* pColour)
{
    if (!pSource || !pDest)
        return -1;
    const int Bpp = pDest->format->BytesPerPixel;
    if (Bpp != 3 && Bpp != 4)
    {
        g_Logger << "Inbalid BPP: " << static_cast<Uint8>(Bpp) << "\n";
        return -1;
    }
    // Without a colour, every tint channel and the tint alpha are 255.
    int tr = 255, tg = 255, tb = 255, ta = 255;
    if (pColour)
    {
        tr = ToByte(pColour[0]);
        tg = ToByte(pColour[1]);
        tb = ToByte(pColour[2]);
        ta = ToByte(pColour[3]);
    }

    int sx = srcrect ? srcrect->x : 0, sy = srcrect ? srcrect->y : 0;
    int w = srcrect ? srcrect->w : pSource->w, h = srcrect ? srcrect->h : pSource->h;
    int dx = dstrect ? dstrect->x : 0, dy = dstrect ? dstrect->y : 0;
    int dw = dstrect ? dstrect->w : pDest->w, dh = dstrect ? dstrect->h : pDest->h;
    // A zero width takes the destination rectangle's width, or the source's when that is zero too.
    // A source width of 0 with a destination width of 50 copies up to 50 columns.
    if (w == 0)
        w = dw ? dw : pSource->w;
    if (h == 0)
        h = dh ? dh : pSource->h;

    // A rectangle reaching outside the source would read past its pixels.
    ClipStart(sx, w, dx);
    ClipStart(sy, h, dy);
    if (sx + w > pSource->w)
        w = pSource->w - sx;
    if (sy + h > pSource->h)
        h = pSource->h - sy;

    ClipStart(dx, w, sx);
    ClipStart(dy, h, sy);
    // When nothing is left to draw, the call returns success before either surface is locked.
    if (dx >= pDest->w || dy >= pDest->h || w <= 0 || h <= 0)
        return 0;
    if (dx + w > pDest->w)
        w = pDest->w - dx;
    if (dy + h > pDest->h)
        h = pDest->h - dy;

    // Both surfaces are locked whether or not SDL requires it, and each later path unlocks the
    // destination first.
    if (SDL_LockSurface(pSource) < 0)
        return -1;
    if (SDL_LockSurface(pDest) < 0)
    {
        SDL_UnlockSurface(pSource);
        return -1;
    }
    if (EightBitChannels(pSource->format) && EightBitChannels(pDest->format))
    {
        const int Tint[4] = {tr, tg, tb, ta};
        BlendRows32(pSource, sx, sy, pDest, dx, dy, w, h, Tint);
        SDL_UnlockSurface(pDest);
        SDL_UnlockSurface(pSource);
        return 0;
    }
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            Uint8 r, g, b, a;
            SDL_GetRGBA(getpixel(pSource, sx + x, sy + y), pSource->format, &r, &g, &b, &a);
            const int Src[3] = {r * tr / 256, g * tg / 256, b * tb / 256};
            const int Weight = a * ta / 256;
            Uint8 dr, dg, db, da;
            SDL_GetRGBA(getpixel(pDest, dx + x, dy + y), pDest->format, &dr, &dg, &db, &da);
            int Dst[3] = {dr, dg, db};
            // For a three-byte destination, each channel first moves by tint times tint alpha over
            // 65536, then again by the alpha weight below, so it ends nearer the source.
            if (Bpp == 3)
            {
                // Three-byte screens get an extra pass weighted by the tint alone.
                const int Tint[3] = {tr, tg, tb};
                for (int c = 0; c < 3; ++c)
                    Dst[c] += FloorDiv((Src[c] - Dst[c]) * Tint[c] * ta, 65536);
            }
            for (int c = 0; c < 3; ++c)
                Dst[c] += FloorDiv((Src[c] - Dst[c]) * Weight, 256);
            // da, the destination's own alpha, is written back unchanged.
            putpixel(pDest, dx + x, dy + y,
                     SDL_MapRGBA(pDest->format, static_cast<Uint8>(Dst[0]), static_cast<Uint8>(Dst[1]),
                                 static_cast<Uint8>(Dst[2]), da));
        }
    }
    SDL_UnlockSurface(pDest);
    SDL_UnlockSurface(pSource);
    return 0;
}
