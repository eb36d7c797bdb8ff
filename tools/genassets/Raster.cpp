/*
 * Software rasterizer for the generated pictures. Shapes are signed distance functions, negative
 * inside, and paints are functions from a position to a colour; both are built from small
 * factories and combined by Union, Subtract and Outline. A canvas holds float RGBA pixels with
 * straight alpha, row by row. Fill samples each pixel centre, turns the distance into coverage and
 * blends the paint over the pixel. Value noise feeds textures, text goes through SDL_ttf behind a
 * mutex and a font cache, and Rgba turns the result into 8-bit bytes.
 */
#include "Raster.h"

#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

namespace gen
{
namespace
{
float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

uint32_t Hash(int x, int y, uint32_t Seed)
{
    uint32_t h = Seed * 374761393u + static_cast<uint32_t>(x) * 668265263u + static_cast<uint32_t>(y) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

float Lattice(int x, int y, uint32_t Seed, int Period)
{
    if (Period > 0)
    {
        // Wrapping the lattice coordinates makes the noise repeat every Period cells; the double
        // modulo maps negatives too, e.g. x = -1 with Period 4 gives 3.
        x = ((x % Period) + Period) % Period;
        y = ((y % Period) + Period) % Period;
    }
    return (Hash(x, y, Seed) & 0xFFFF) / 65535.0f;
}

float ValueNoise(float x, float y, uint32_t Seed, int Period)
{
    const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    const float fx = x - ix, fy = y - iy;
    // Smoothstep weights 3f^2 - 2f^3, so the slope is zero at each lattice point; fx = 0.5 gives
    // sx = 0.5.
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float a = Lattice(ix, iy, Seed, Period), b = Lattice(ix + 1, iy, Seed, Period);
    const float c = Lattice(ix, iy + 1, Seed, Period), d = Lattice(ix + 1, iy + 1, Seed, Period);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// SDL_ttf and the font cache are used by one thread at a time.
std::mutex g_FontMutex;

TTF_Font* OpenFont(const std::string& Face, int Size)
{
    // Failed opens are cached as null as well, so a missing face and size is reported once and not
    // retried. Callers must hold g_FontMutex.
    static std::map<std::pair<std::string, int>, TTF_Font*> Fonts;
    if (!TTF_WasInit() && TTF_Init() != 0)
        return nullptr;
    auto Key = std::make_pair(Face, Size);
    auto It = Fonts.find(Key);
    if (It != Fonts.end())
        return It->second;
    TTF_Font* pFont = TTF_OpenFont((std::string(FONT_DIR) + Face).c_str(), Size);
    if (!pFont)
        std::fprintf(stderr, "genassets: cannot open font %s%s\n", FONT_DIR, Face.c_str());
    Fonts[Key] = pFont;
    return pFont;
}
}  // namespace

// Channels in 0..255 map to 0..1; alpha is already a fraction.
Colour Rgb(int r, int g, int b, float a) { return Colour{r / 255.0f, g / 255.0f, b / 255.0f, a}; }

Colour Mix(const Colour& A, const Colour& B, float t)
{
    return Colour{A.r + (B.r - A.r) * t, A.g + (B.g - A.g) * t, A.b + (B.b - A.b) * t, A.a + (B.a - A.a) * t};
}

Colour Shade(const Colour& C, float Factor)
{
    // Factors up to 1 darken toward black; above 1 the excess lightens toward white, so 1.5 lands
    // halfway between the colour and white. Alpha is kept.
    if (Factor <= 1)
        return Colour{C.r * Factor, C.g * Factor, C.b * Factor, C.a};
    const float t = Factor - 1;
    return Colour{C.r + (1 - C.r) * t, C.g + (1 - C.g) * t, C.b + (1 - C.b) * t, C.a};
}

Sdf Circle(float cx, float cy, float r)
{
    return [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; };
}

Sdf Ellipse(float cx, float cy, float rx, float ry)
{
    // Scaled circle distance: exact enough for anti-aliasing at these sizes.
    const float m = std::min(rx, ry);
    return [=](float x, float y) { return (std::hypot((x - cx) / rx, (y - cy) / ry) - 1) * m; };
}

Sdf RoundRect(float x0, float y0, float x1, float y1, float r)
{
    // hx and hy are the half-sizes of the inner box left after taking the corner radius off, so
    // the rounded outline still touches x0..x1 and y0..y1.
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hx = (x1 - x0) / 2 - r, hy = (y1 - y0) / 2 - r;
    return [=](float x, float y) {
        const float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
        return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
    };
}

Sdf Capsule(float x0, float y0, float x1, float y1, float r)
{
    return [=](float x, float y) {
        const float px = x - x0, py = y - y0, bx = x1 - x0, by = y1 - y0;
        const float len2 = bx * bx + by * by;
        // h is the clamped projection onto the segment; a zero-length segment makes it 0, giving a
        // circle around the first point.
        const float h = len2 > 0 ? Clamp01((px * bx + py * by) / len2) : 0;
        return std::hypot(px - bx * h, py - by * h) - r;
    };
}

Sdf Polygon(std::vector<float> P)
{
    return [P](float x, float y) {
        const size_t n = P.size() / 2;
        // P holds x,y pairs. d collects the smallest squared distance to any edge, and s flips on
        // each edge the point's horizontal ray crosses, ending at -1 inside.
        float d = 1e30f, s = 1;
        for (size_t i = 0, j = n - 1; i < n; j = i, ++i)
        {
            const float ex = P[2 * j] - P[2 * i], ey = P[2 * j + 1] - P[2 * i + 1];
            const float wx = x - P[2 * i], wy = y - P[2 * i + 1];
            const float len2 = ex * ex + ey * ey;
            const float h = len2 > 0 ? Clamp01((wx * ex + wy * ey) / len2) : 0;
            const float bx = wx - ex * h, by = wy - ey * h;
            d = std::min(d, bx * bx + by * by);
            const bool c1 = y >= P[2 * i + 1], c2 = y < P[2 * j + 1], c3 = ex * wy > ey * wx;
            if ((c1 && c2 && c3) || (!c1 && !c2 && !c3))
                s = -s;
        }
        return s * std::sqrt(d);
    };
}

Sdf Ring(float cx, float cy, float r, float Thickness)
{
    // A band of width Thickness centred on the circle of radius r.
    return [=](float x, float y) { return std::fabs(std::hypot(x - cx, y - cy) - r) - Thickness / 2; };
}

Sdf Union(Sdf A, Sdf B)
{
    return [=](float x, float y) { return std::min(A(x, y), B(x, y)); };
}

Sdf Subtract(Sdf A, Sdf B)
{
    // Negating B turns its inside into outside, so the max keeps only the part of A outside B.
    return [=](float x, float y) { return std::max(A(x, y), -B(x, y)); };
}

Sdf Outline(Sdf A, float Width)
{
    return [=](float x, float y) { return std::fabs(A(x, y)) - Width / 2; };
}

Paint Solid(const Colour& C)
{
    return [=](float, float) { return C; };
}

Paint Vertical(float y0, const Colour& Top, float y1, const Colour& Bottom)
{
    // Outside y0..y1 the end colours are held.
    return [=](float, float y) { return Mix(Top, Bottom, Clamp01((y - y0) / (y1 - y0))); };
}

Paint Horizontal(float x0, const Colour& Left, float x1, const Colour& Right)
{
    return [=](float x, float) { return Mix(Left, Right, Clamp01((x - x0) / (x1 - x0))); };
}

Paint Radial(float cx, float cy, float r, const Colour& Inner, const Colour& Outer)
{
    return [=](float x, float y) { return Mix(Inner, Outer, Clamp01(std::hypot(x - cx, y - cy) / r)); };
}

float Noise(float x, float y, float Scale, int Octaves, uint32_t Seed, int Period)
{
    float Sum = 0, Amp = 1, Total = 0, f = 1.0f / Scale;
    // Period is in pixels while the lattice is in Scale-sized cells, so it is converted to cells;
    // e.g. Period 64 at Scale 16 gives 4 cells. Doubling it with the frequency keeps every octave
    // repeating every 64 pixels.
    int Per = Period > 0 ? std::max(1, static_cast<int>(std::lround(Period / Scale))) : 0;
    for (int o = 0; o < Octaves; ++o)
    {
        // Each octave gets its own seed, half the amplitude and twice the frequency; dividing by
        // Total keeps the sum in 0..1.
        Sum += Amp * ValueNoise(x * f, y * f, Seed + o * 1013u, Per);
        Total += Amp;
        Amp *= 0.5f;
        f *= 2;
        Per *= 2;
    }
    return Sum / Total;
}

float cRandom::Uniform()
{
    m_State ^= m_State << 13;
    m_State ^= m_State >> 17;
    m_State ^= m_State << 5;
    // Xorshift step; the low 24 bits divided by 2^24 give a value in [0, 1).
    return (m_State & 0xFFFFFF) / 16777216.0f;
}

cCanvas::cCanvas(int Width, int Height, Colour Fill) : m_W(Width), m_H(Height), m_Px(static_cast<size_t>(Width) * Height, Fill) {}

Colour cCanvas::Get(int x, int y) const
{
    // Reads outside the canvas give transparent black, which Crop and the scalers rely on at the
    // edges.
    if (x < 0 || y < 0 || x >= m_W || y >= m_H)
        return Colour{0, 0, 0, 0};
    return m_Px[static_cast<size_t>(y) * m_W + x];
}

void cCanvas::Set(int x, int y, const Colour& C)
{
    if (x >= 0 && y >= 0 && x < m_W && y < m_H)
        m_Px[static_cast<size_t>(y) * m_W + x] = C;
}

void cCanvas::Blend(int x, int y, const Colour& C, float Coverage)
{
    if (x < 0 || y < 0 || x >= m_W || y >= m_H)
        return;
    Colour& D = m_Px[static_cast<size_t>(y) * m_W + x];
    // Coverage scales the source alpha; nothing changes when it is zero.
    const float sa = Clamp01(C.a * Coverage);
    if (sa <= 0)
        return;
    // Source-over in straight alpha: colours are weighted by their alpha shares and divided by the
    // new alpha. Over a transparent pixel k is 0, so the result is C with alpha sa.
    const float oa = sa + D.a * (1 - sa);
    if (oa <= 0)
        return;
    const float k = D.a * (1 - sa);
    D.r = (C.r * sa + D.r * k) / oa;
    D.g = (C.g * sa + D.g * k) / oa;
    D.b = (C.b * sa + D.b * k) / oa;
    D.a = oa;
}

void cCanvas::Fill(const Sdf& Shape, const Paint& P, float x0, float y0, float x1, float y1)
{
    // Scans the given box widened by one pixel for anti-aliased edges and clamped to the canvas;
    // parts of the shape outside the box are not drawn.
    const int ix0 = std::max(0, static_cast<int>(std::floor(x0)) - 1), iy0 = std::max(0, static_cast<int>(std::floor(y0)) - 1);
    const int ix1 = std::min(m_W - 1, static_cast<int>(std::ceil(x1)) + 1), iy1 = std::min(m_H - 1, static_cast<int>(std::ceil(y1)) + 1);
    for (int y = iy0; y <= iy1; ++y)
        for (int x = ix0; x <= ix1; ++x)
        {
            const float px = x + 0.5f, py = y + 0.5f;
            // Coverage 0.5 minus the distance at the pixel centre: a centre on the edge gets 0.5,
            // one at least half a pixel inside gets 1.
            const float Cov = Clamp01(0.5f - Shape(px, py));
            if (Cov > 0)
                Blend(x, y, P(px, py), Cov);
        }
}

void cCanvas::Each(const std::function<Colour(int x, int y, const Colour& Old)>& F)
{
    for (int y = 0; y < m_H; ++y)
        for (int x = 0; x < m_W; ++x)
        {
            Colour& C = m_Px[static_cast<size_t>(y) * m_W + x];
            C = F(x, y, C);
        }
}

void cCanvas::Draw(const cCanvas& Other, int x, int y, float Opacity)
{
    // Opacity acts as coverage for every source pixel, and Blend clips what falls outside.
    for (int j = 0; j < Other.m_H; ++j)
        for (int i = 0; i < Other.m_W; ++i)
            Blend(x + i, y + j, Other.m_Px[static_cast<size_t>(j) * Other.m_W + i], Opacity);
}

cCanvas cCanvas::Blurred(int Radius) const
{
    // Premultiplied, so transparent pixels do not darken the edges.
    std::vector<Colour> A(m_Px.size()), B(m_Px.size());
    for (size_t i = 0; i < m_Px.size(); ++i)
        A[i] = Colour{m_Px[i].r * m_Px[i].a, m_Px[i].g * m_Px[i].a, m_Px[i].b * m_Px[i].a, m_Px[i].a};
    // Three box passes per axis approximate a Gaussian; the window is 2 * Radius + 1 pixels, e.g.
    // 5 for Radius 2, and Radius 0 leaves the picture unchanged.
    const float n = 2.0f * Radius + 1;
    for (int Pass = 0; Pass < 3; ++Pass)
        for (int Axis = 0; Axis < 2; ++Axis)
        {
            const int Len = Axis ? m_H : m_W, Lines = Axis ? m_W : m_H;
            for (int l = 0; l < Lines; ++l)
            {
                auto At = [&](int k) -> Colour& {
                    // Positions past either end repeat the border pixel.
                    k = std::clamp(k, 0, Len - 1);
                    return Axis ? A[static_cast<size_t>(k) * m_W + l] : A[static_cast<size_t>(l) * m_W + k];
                };
                Colour Sum{0, 0, 0, 0};
                for (int k = -Radius; k <= Radius; ++k)
                {
                    const Colour& c = At(k);
                    Sum.r += c.r, Sum.g += c.g, Sum.b += c.b, Sum.a += c.a;
                }
                for (int k = 0; k < Len; ++k)
                {
                    Colour& Out = Axis ? B[static_cast<size_t>(k) * m_W + l] : B[static_cast<size_t>(l) * m_W + k];
                    // A running window sum: each step adds the pixel entering the window and
                    // removes the one leaving it, so each line costs the same whatever the radius.
                    Out = Colour{Sum.r / n, Sum.g / n, Sum.b / n, Sum.a / n};
                    const Colour& Add = At(k + Radius + 1);
                    const Colour& Sub = At(k - Radius);
                    Sum.r += Add.r - Sub.r, Sum.g += Add.g - Sub.g, Sum.b += Add.b - Sub.b, Sum.a += Add.a - Sub.a;
                }
            }
            // After each axis pass the result is in A, ready for the next pass and for the final
            // conversion.
            std::swap(A, B);
        }
    cCanvas Out(m_W, m_H);
    for (size_t i = 0; i < A.size(); ++i)
    {
        const float a = A[i].a;
        // Converts back to straight alpha; fully transparent pixels become transparent black.
        Out.m_Px[i] = a > 0 ? Colour{A[i].r / a, A[i].g / a, A[i].b / a, a} : Colour{0, 0, 0, 0};
    }
    return Out;
}

cCanvas cCanvas::Tinted(const Colour& C) const
{
    cCanvas Out(*this);
    for (auto& P : Out.m_Px)
        P = Colour{C.r, C.g, C.b, P.a * C.a};
    return Out;
}

cCanvas cCanvas::Scaled(int Width, int Height) const
{
    cCanvas Out(Width, Height);
    const float sx = static_cast<float>(m_W) / Width, sy = static_cast<float>(m_H) / Height;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
        {
            Colour Sum{0, 0, 0, 0};
            float Weight = 0;
            // When either axis shrinks, each output pixel averages its whole source cell;
            // otherwise it mixes the four nearest pixels. Halving 64 to 32 averages 2x2 blocks.
            if (sx > 1 || sy > 1)
            {
                const int x0 = static_cast<int>(x * sx), x1 = std::max(x0 + 1, static_cast<int>((x + 1) * sx));
                const int y0 = static_cast<int>(y * sy), y1 = std::max(y0 + 1, static_cast<int>((y + 1) * sy));
                for (int j = y0; j < y1; ++j)
                    for (int i = x0; i < x1; ++i)
                    {
                        const Colour c = Get(i, j);
                        Sum.r += c.r * c.a, Sum.g += c.g * c.a, Sum.b += c.b * c.a, Sum.a += c.a;
                        Weight += 1;
                    }
            }
            else
            {
                // Sample positions are aligned on pixel centres, and indexes are clamped so the
                // border is repeated.
                const float fx = (x + 0.5f) * sx - 0.5f, fy = (y + 0.5f) * sy - 0.5f;
                const int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
                const float tx = fx - ix, ty = fy - iy;
                for (int j = 0; j < 2; ++j)
                    for (int i = 0; i < 2; ++i)
                    {
                        const float w = (i ? tx : 1 - tx) * (j ? ty : 1 - ty);
                        const Colour c = Get(std::clamp(ix + i, 0, m_W - 1), std::clamp(iy + j, 0, m_H - 1));
                        Sum.r += c.r * c.a * w, Sum.g += c.g * c.a * w, Sum.b += c.b * c.a * w, Sum.a += c.a * w;
                        Weight += w;
                    }
            }
            // Colours are weighted by alpha so transparent pixels add no colour; alpha is the
            // weighted mean. Pixels with no alpha in their sources are not written.
            if (Sum.a > 0)
                Out.Set(x, y, Colour{Sum.r / Sum.a, Sum.g / Sum.a, Sum.b / Sum.a, Sum.a / Weight});
        }
    return Out;
}

cCanvas cCanvas::Crop(int x, int y, int Width, int Height) const
{
    cCanvas Out(Width, Height);
    for (int j = 0; j < Height; ++j)
        for (int i = 0; i < Width; ++i)
            Out.Set(i, j, Get(x + i, y + j));
    return Out;
}

int cCanvas::Text(const std::string& Face, int Size, const std::string& Str, int x, int y, const Colour& C, int Align)
{
    SDL_Surface* pText = nullptr;
    {
        std::lock_guard<std::mutex> Lock(g_FontMutex);
        TTF_Font* pFont = OpenFont(Face, Size);
        if (!pFont || Str.empty())
            return 0;
        SDL_Color White{255, 255, 255, 0};
        pText = TTF_RenderUTF8_Blended(pFont, Str.c_str(), White);
    }
    if (!pText)
        return 0;
    const int w = pText->w;
    // Align below 0 puts x at the left edge, 0 centres the text on x, and above 0 ends it at x. y
    // is the top of the rendered line.
    const int Left = Align < 0 ? x : (Align == 0 ? x - w / 2 : x - w);
    SDL_LockSurface(pText);
    for (int j = 0; j < pText->h; ++j)
        for (int i = 0; i < pText->w; ++i)
        {
            // Blended text is a 32-bit surface, so the pitch in bytes is divided by 4. Only its
            // alpha is used, as coverage for C.
            const uint32_t Px = static_cast<const uint32_t*>(pText->pixels)[j * (pText->pitch / 4) + i];
            Uint8 r, g, b, a;
            SDL_GetRGBA(Px, pText->format, &r, &g, &b, &a);
            if (a)
                Blend(Left + i, y + j, C, a / 255.0f);
        }
    SDL_UnlockSurface(pText);
    SDL_FreeSurface(pText);
    // Returns the width in pixels, or 0 when the font is missing, the string is empty or rendering
    // fails.
    return w;
}

int cCanvas::TextWidth(const std::string& Face, int Size, const std::string& Str)
{
    std::lock_guard<std::mutex> Lock(g_FontMutex);
    TTF_Font* pFont = OpenFont(Face, Size);
    int w = 0, h = 0;
    // Stays 0 when the font could not be opened.
    if (pFont)
        TTF_SizeUTF8(pFont, Str.c_str(), &w, &h);
    return w;
}

std::vector<uint8_t> cCanvas::Rgba() const
{
    std::vector<uint8_t> Out(m_Px.size() * 4);
    for (size_t i = 0; i < m_Px.size(); ++i)
    {
        // Clamped to 0..1 and rounded to bytes, row by row in RGBA order with straight alpha.
        Out[4 * i] = static_cast<uint8_t>(std::lround(Clamp01(m_Px[i].r) * 255));
        Out[4 * i + 1] = static_cast<uint8_t>(std::lround(Clamp01(m_Px[i].g) * 255));
        Out[4 * i + 2] = static_cast<uint8_t>(std::lround(Clamp01(m_Px[i].b) * 255));
        Out[4 * i + 3] = static_cast<uint8_t>(std::lround(Clamp01(m_Px[i].a) * 255));
    }
    return Out;
}
}  // namespace gen
