/*
 * Builds one window of a 32-bit picture turned and zoomed, working out each output pixel from the
 * position it would have in the whole result. MakePlan turns the picture's size, the angle and the
 * zooms into an sPlan holding the result size, 16.16 fixed-point steps and mirror flags for
 * negative zooms. RotozoomSize reports only that size. RotozoomWindow checks its inputs, makes a
 * cleared surface of the window's size and locks the source, then hands the plan to FillTurned for
 * a turn or to FillZoomed for a plain zoom.
 */
#include "Rotozoom.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// The arithmetic below is SDL_gfx's, step for step: 16.16 fixed point in
// 32-bit ints, sizes and steps rounded where it rounds them, so that each
// pixel comes out exactly as in the whole picture it would make.
namespace
{
// SDL_gfx's smallest zoom and smallest angle taken as a turn.
constexpr double VALUE_LIMIT = 0.001;
constexpr double PI = 3.14159265358979323846;

// A 32-bit int as the C code's wraps it.
int32_t Wrap(int64_t v)
{
    // Keeps the low 32 bits of v as a signed value, the way a 32-bit sum wraps: 0x80000000 comes
    // out as INT32_MIN.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// A double's conversion to int as x86 makes it: out of range (and NaN)
// gives INT32_MIN.
int32_t ToInt(double v)
{
    // NaN fails both comparisons and lands here too; -2147483648.5 still passes and truncates to
    // INT32_MIN.
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

struct sPlan
{
    bool Turned = false; // turned: transform; else zoomed row by row
    bool FlipX = false, FlipY = false;
    int W = 0, H = 0;    // size of the whole result
    // Turned: half sizes and the fixed-point sine and cosine.
    int HalfW = 0, HalfH = 0;
    int32_t ISin = 0, ICos = 0;
    // Zoomed: source steps per result pixel, and their caps.
    int32_t StepX = 0, StepY = 0, CapX = 0, CapY = 0;
};

bool MakePlan(int w, int h, double Angle, double ZoomX, double ZoomY, int Smooth, sPlan& Plan)
{
    if (w <= 0 || h <= 0 || !std::isfinite(Angle) || !std::isfinite(ZoomX) || !std::isfinite(ZoomY))
        return false;
    // A negative zoom becomes a mirror flag. From here on only its magnitude is used, raised to at
    // least VALUE_LIMIT, so a zoom of 0.0001 acts as 0.001.
    Plan.FlipX = ZoomX < 0.0;
    Plan.FlipY = ZoomY < 0.0;
    ZoomX = std::max(std::fabs(ZoomX), VALUE_LIMIT);
    ZoomY = std::max(std::fabs(ZoomY), VALUE_LIMIT);
    Plan.Turned = std::fabs(Angle) > VALUE_LIMIT;
    if (Plan.Turned)
    {
        // The turned picture is zoomed by ZoomX both ways, as in SDL_gfx.
        const double Rad = Angle * (PI / 180.0);
        const double SinZ = std::sin(Rad) * ZoomX, CosZ = std::cos(Rad) * ZoomX;
        const double x = static_cast<double>(w / 2), y = static_cast<double>(h / 2);
        const double cx = CosZ * x, cy = CosZ * y, sx = SinZ * x, sy = SinZ * y;
        // Each half extent is the largest of the four turned corner offsets, rounded up, so the
        // result holds the whole turned rectangle.
        const double HalfW =
            std::ceil(std::max(std::max(std::max(std::fabs(cx + sy), std::fabs(cx - sy)), std::fabs(-cx + sy)),
                               std::fabs(-cx - sy)));
        const double HalfH =
            std::ceil(std::max(std::max(std::max(std::fabs(sx + cy), std::fabs(sx - cy)), std::fabs(-sx + cy)),
                               std::fabs(-sx - cy)));
        if (HalfW > ROTOZOOM_MAX_SIDE || HalfH > ROTOZOOM_MAX_SIDE)
            return false;
        // The halves are at least 1, so a turned result is never smaller than 2 x 2 and both its
        // sides are always even.
        Plan.HalfW = std::max(static_cast<int>(HalfW), 1);
        Plan.HalfH = std::max(static_cast<int>(HalfH), 1);
        Plan.W = 2 * Plan.HalfW;
        Plan.H = 2 * Plan.HalfH;
        // Dividing by the zoom squared leaves sin and cos over the zoom: the inverse steps, in
        // 16.16, from a result pixel back into the source. At 30 degrees and zoom 2, SinZ is 1 and
        // ISin is 65536 / 4 = 16384.
        const double ZoomInv = 65536.0 / (ZoomX * ZoomX);
        Plan.ISin = ToInt(SinZ * ZoomInv);
        Plan.ICos = ToInt(CosZ * ZoomInv);
    }
    else
    {
        // Sides are rounded to nearest. A side of 10 gives 15 at zoom 1.5, and 0 at zoom 0.04,
        // which is raised to 1 below.
        const double W = std::floor(w * ZoomX + 0.5), H = std::floor(h * ZoomY + 0.5);
        if (W > ROTOZOOM_MAX_SIDE || H > ROTOZOOM_MAX_SIDE)
            return false;
        Plan.W = std::max(static_cast<int>(W), 1);
        Plan.H = std::max(static_cast<int>(H), 1);
        if (Smooth)
        {
            // Smooth steps put the first and last result pixels on the first and last source
            // pixels: 10 to 15 gives 65536 * 9 / 14, so 42130. A result side of 1 divides by zero
            // and ToInt makes the step INT32_MIN, but only position 0 is then taken.
            Plan.StepX = ToInt(65536.0 * static_cast<float>(w - 1) / static_cast<float>(Plan.W - 1));
            Plan.StepY = ToInt(65536.0 * static_cast<float>(h - 1) / static_cast<float>(Plan.H - 1));
        }
        else
        {
            Plan.StepX = ToInt(65536.0 * static_cast<float>(w) / static_cast<float>(Plan.W));
            Plan.StepY = ToInt(65536.0 * static_cast<float>(h) / static_cast<float>(Plan.H));
        }
        // This is the last 16.16 position inside the source. A side of 10 gives 655359, whose
        // integer part is pixel 9, so a capped position never leaves the picture.
        Plan.CapX = (w << 16) - 1;
        Plan.CapY = (h << 16) - 1;
    }
    // A turned side is twice a half that passed the check above, so it can still reach twice
    // ROTOZOOM_MAX_SIDE; this line rejects it.
    return Plan.W <= ROTOZOOM_MAX_SIDE && Plan.H <= ROTOZOOM_MAX_SIDE;
}

// The running position after n steps, capped as SDL_gfx caps it.
int32_t Stepped(int n, int32_t Step, int32_t Cap)
{
    int32_t Pos = 0;
    // With a non-negative step the running sum only grows, and it stays at the cap once it reaches
    // it. So n steps equal one 64-bit product, capped: 3 steps of 43690 give 131070.
    if (Step >= 0)
        return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(n) * Step, Cap));
    for (int i = 0; i < n; ++i)
    {
        Pos = Wrap(static_cast<int64_t>(Pos) + Step);
        if (Pos > Cap)
            Pos = Cap;
    }
    return Pos;
}

// One channel of a bilinear blend as SDL_gfx computes it.
inline Uint8 Blend(int c00, int c01, int c10, int c11, int32_t ex, int32_t ey)
{
    // ex and ey are 16-bit fractions. The shift floors, so at one half, 0 toward 255 gives 127,
    // and 255 toward 0 gives 127 too.
    const int t1 = ((((c01 - c00) * ex) >> 16) + c00) & 0xff;
    const int t2 = ((((c11 - c10) * ex) >> 16) + c10) & 0xff;
    return static_cast<Uint8>((((t2 - t1) * ey) >> 16) + t1);
}

inline void BlendPixel(const Uint8* p00, const Uint8* p01, const Uint8* p10, const Uint8* p11, int32_t ex,
                       int32_t ey, Uint8* pOut)
{
    for (int c = 0; c < 4; ++c)
        pOut[c] = Blend(p00[c], p01[c], p10[c], p11[c], ex, ey);
}

// Maps each window pixel, given by its coordinates in the whole result, back into the source. Its
// offset from the result's centre goes through the inverse turn (ICos, ISin) and is added to the
// source's centre. The constant terms work out to w * 32768 and h * 32768, with xd and yd carrying
// half the difference between the source and result sides.
void FillTurned(const sPlan& Plan, const Uint8* pBase, int Pitch, int w, int h, int Smooth, const SDL_Rect& Win,
                SDL_Surface* pOut)
{
    const int cx = Plan.HalfW, cy = Plan.HalfH;
    const int64_t xd = static_cast<int64_t>(w - Plan.W) * 32768;
    const int64_t yd = static_cast<int64_t>(h - Plan.H) * 32768;
    const int64_t ax = static_cast<int64_t>(cx) * 65536 - static_cast<int64_t>(Plan.ICos) * cx;
    const int64_t ay = static_cast<int64_t>(cy) * 65536 - static_cast<int64_t>(Plan.ISin) * cx;
    const int sw = w - 1, sh = h - 1;
    for (int j = 0; j < Win.h; ++j)
    {
        const int y = Win.y + j;
        const int64_t dy0 = cy - y;
        const int32_t RowX = Wrap(Wrap(ax + Plan.ISin * dy0) + xd);
        const int32_t RowY = Wrap(Wrap(ay - Plan.ICos * dy0) + yd);
        Uint8* pDst = static_cast<Uint8*>(pOut->pixels) + j * pOut->pitch;
        for (int i = 0; i < Win.w; ++i, pDst += 4)
        {
            const int x = Win.x + i;
            const int32_t sdx = Wrap(RowX + static_cast<int64_t>(Plan.ICos) * x);
            const int32_t sdy = Wrap(RowY + static_cast<int64_t>(Plan.ISin) * x);
            if (Smooth)
            {
                // The shift floors, so a position just left of the picture gives -1 and is
                // skipped. Smoothing needs a 2 x 2 block, so a pixel whose position lies on the
                // last row or column stays clear.
                int dx = sdx >> 16, dy = sdy >> 16;
                if (Plan.FlipX)
                    dx = sw - dx;
                if (Plan.FlipY)
                    dy = sh - dy;
                if (dx > -1 && dy > -1 && dx < w - 1 && dy < h - 1)
                {
                    const Uint8* p00 = pBase + dy * Pitch + dx * 4;
                    const Uint8* p01 = p00 + 4;
                    const Uint8* p10 = p00 + Pitch;
                    const Uint8* p11 = p10 + 4;
                    if (Plan.FlipX)
                    {
                        std::swap(p00, p01);
                        std::swap(p10, p11);
                    }
                    if (Plan.FlipY)
                    {
                        std::swap(p00, p10);
                        std::swap(p01, p11);
                    }
                    BlendPixel(p00, p01, p10, p11, sdx & 0xffff, sdy & 0xffff, pDst);
                }
            }
            else
            {
                // Integer parts are cut to 16 bits here, so a position of 65537 pixels reads as
                // pixel 1.
                int dx = static_cast<short>(sdx >> 16), dy = static_cast<short>(sdy >> 16);
                if (Plan.FlipX)
                    dx = sw - dx;
                if (Plan.FlipY)
                    dy = sh - dy;
                if (dx >= 0 && dy >= 0 && dx < w && dy < h)
                    std::memcpy(pDst, pBase + dy * Pitch + dx * 4, 4);
            }
        }
    }
}

// Each window row and the first window column find their source position through Stepped from
// their index in the whole result. Later columns then advance by StepX, so a window that starts
// mid-picture matches the running sums of a whole pass.
void FillZoomed(const sPlan& Plan, const Uint8* pBase, int Pitch, int w, int h, int Smooth, const SDL_Rect& Win,
                SDL_Surface* pOut)
{
    const int sw = w - 1, sh = h - 1;
    for (int j = 0; j < Win.h; ++j)
    {
        const int32_t py = Stepped(Win.y + j, Plan.StepY, Plan.CapY);
        const int cy = py >> 16;
        const int Row = Plan.FlipY ? sh - cy : cy;
        // The next row in the direction the picture is read; none past the edge.
        const int RowStep = cy < sh ? (Plan.FlipY ? -Pitch : Pitch) : 0;
        Uint8* pDst = static_cast<Uint8*>(pOut->pixels) + j * pOut->pitch;
        int32_t px = Stepped(Win.x, Plan.StepX, Plan.CapX);
        for (int i = 0; i < Win.w; ++i, pDst += 4)
        {
            const int cx = px >> 16;
            const Uint8* p00 = pBase + Row * Pitch + (Plan.FlipX ? sw - cx : cx) * 4;
            if (Smooth)
            {
                // On the last column the neighbour is the pixel itself, so the read never goes
                // past the row.
                const int ColStep = cx < sw ? (Plan.FlipX ? -4 : 4) : 0;
                BlendPixel(p00, p00 + ColStep, p00 + RowStep, p00 + RowStep + ColStep, px & 0xffff, py & 0xffff,
                           pDst);
            }
            else
                std::memcpy(pDst, p00, 4);
            px = Wrap(static_cast<int64_t>(px) + Plan.StepX);
            if (px > Plan.CapX)
                px = Plan.CapX;
        }
    }
}
}  // namespace

bool RotozoomSize(int w, int h, double Angle, double ZoomX, double ZoomY, int& OutW, int& OutH)
{
    sPlan Plan;
    if (!MakePlan(w, h, Angle, ZoomX, ZoomY, 0, Plan))
        return false;
    OutW = Plan.W;
    OutH = Plan.H;
    return true;
}

SDL_Surface* RotozoomWindow(SDL_Surface* pSurf, const SDL_Rect& Src, double Angle, double ZoomX, double ZoomY,
                            int Smooth, const SDL_Rect& Window)
{
    // The fill routines read four bytes a pixel, so other depths and colour-keyed surfaces are
    // refused.
    if (!pSurf || !pSurf->format || pSurf->format->BitsPerPixel != 32 || (pSurf->flags & SDL_SRCCOLORKEY))
        return nullptr;
    if (Src.x < 0 || Src.y < 0 || Src.w == 0 || Src.h == 0 || Src.x + Src.w > pSurf->w || Src.y + Src.h > pSurf->h)
        return nullptr;
    sPlan Plan;
    if (!MakePlan(Src.w, Src.h, Angle, ZoomX, ZoomY, Smooth, Plan))
        return nullptr;
    if (Window.x < 0 || Window.y < 0 || Window.w == 0 || Window.h == 0 || Window.x + Window.w > Plan.W ||
        Window.y + Window.h > Plan.H)
        return nullptr;
    const SDL_PixelFormat* f = pSurf->format;
    SDL_Surface* pOut =
        SDL_CreateRGBSurface(SDL_SWSURFACE, Window.w, Window.h, 32, f->Rmask, f->Gmask, f->Bmask, f->Amask);
    if (!pOut)
        return nullptr;
    // What no source pixel reaches stays clear, as in SDL_gfx's result.
    std::memset(pOut->pixels, 0, static_cast<size_t>(pOut->h) * pOut->pitch);
    if (SDL_MUSTLOCK(pSurf) && SDL_LockSurface(pSurf) < 0)
    {
        SDL_FreeSurface(pOut);
        return nullptr;
    }
    // pBase is the top-left pixel of Src, and the fill routines index from it with the source's
    // pitch.
    const Uint8* pBase = static_cast<const Uint8*>(pSurf->pixels) + Src.y * pSurf->pitch + Src.x * 4;
    if (Plan.Turned)
        FillTurned(Plan, pBase, pSurf->pitch, Src.w, Src.h, Smooth, Window, pOut);
    else
        FillZoomed(Plan, pBase, pSurf->pitch, Src.w, Src.h, Smooth, Window, pOut);
    if (SDL_MUSTLOCK(pSurf))
        SDL_UnlockSurface(pSurf);
    // Blitted as SDL_gfx's result is: with the source's colour key value
    // (0 when it has none), which a picture without alpha is cut out by.
    SDL_SetAlpha(pOut, SDL_SRCALPHA, 255);
    SDL_SetColorKey(pOut, SDL_SRCCOLORKEY | SDL_RLEACCEL, pSurf->format->colorkey);
    return pOut;
}
