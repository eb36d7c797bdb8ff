// Shared fixtures of the graphics tests: a private X server, a window in
// either back end, frames read back as RGB and compared with a tolerance.
#ifndef TV_TESTS_GRAPHICS_HELPERS_H
#define TV_TESTS_GRAPHICS_HELPERS_H

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/Graphics.h"
#include "support/Png.h"
#include "support/Xvfb.h"

namespace gfxtest
{
constexpr int SCREEN_W = 800;
constexpr int SCREEN_H = 600;

// A frame read back from the screen: 0xRRGGBB per pixel, top row first.
struct sFrame
{
    int w = 0, h = 0;
    std::vector<Uint32> Px;
    Uint32 At(int x, int y) const { return Px[static_cast<size_t>(y) * w + x]; }
    int R(int x, int y) const { return (At(x, y) >> 16) & 0xFF; }
    int G(int x, int y) const { return (At(x, y) >> 8) & 0xFF; }
    int B(int x, int y) const { return At(x, y) & 0xFF; }
    // Writes a PNG into $TV_GFX_SHOTS, when set, for looking at by eye.
    void Save(const std::string& Name) const
    {
        const char* Dir = std::getenv("TV_GFX_SHOTS");
        if (!Dir)
            return;
        std::vector<Uint32> Rgba;
        Rgba.reserve(Px.size());
        for (Uint32 p : Px)
            Rgba.push_back(p << 8 | 0xFF);
        WritePng(std::string(Dir) + "/" + Name + ".png", w, h, Rgba);
    }
};

inline sFrame ReadScreen(c2DGraphics& Gfx)
{
    sFrame f;
    f.w = SCREEN_W;
    f.h = SCREEN_H;
    f.Px.resize(static_cast<size_t>(f.w) * f.h);
    if (Gfx.UsingOGL())
    {
        std::vector<unsigned char> Rgb(f.Px.size() * 3);
        Gfx.FlushGL();
        glFinish();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, f.w, f.h, GL_RGB, GL_UNSIGNED_BYTE, Rgb.data());
        for (int y = 0; y < f.h; ++y)
            for (int x = 0; x < f.w; ++x)
            {
                const unsigned char* p = &Rgb[(static_cast<size_t>(f.h - 1 - y) * f.w + x) * 3];
                f.Px[static_cast<size_t>(y) * f.w + x] = p[0] << 16 | p[1] << 8 | p[2];
            }
        return f;
    }
    SDL_Surface* s = Gfx.GetScreen();
    SDL_LockSurface(s);
    for (int y = 0; y < f.h; ++y)
        for (int x = 0; x < f.w; ++x)
        {
            Uint8 r, g, b;
            Uint8* p = static_cast<Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
            Uint32 Raw = 0;
            std::memcpy(&Raw, p, s->format->BytesPerPixel);
            SDL_GetRGB(Raw, s->format, &r, &g, &b);
            f.Px[static_cast<size_t>(y) * f.w + x] = r << 16 | g << 8 | b;
        }
    SDL_UnlockSurface(s);
    return f;
}

// Opens an 800 x 600 x 32 window in one back end, runs Scene between Begin
// and End and returns what it drew. The renderer lives for the one frame.
inline sFrame Render(bool UseGL, const std::function<void(c2DGraphics&)>& Scene)
{
    sFrame Frame;
    SDL_Surface* pScreen = OpenWindow(SCREEN_W, SCREEN_H, UseGL);
    if (!pScreen)
    {
        ADD_FAILURE() << "window: " << SDL_GetError();
        return Frame;
    }
    {
        c2DGraphics Gfx;
        Gfx.Init(SCREEN_W, SCREEN_H, UseGL, pScreen);
        Gfx.Begin();
        Scene(Gfx);
        Frame = ReadScreen(Gfx);
        Gfx.End();
    }
    return Frame;
}

// Scene drawn in the software and the OpenGL back end; false when either
// window could not be had. Both frames are kept for looking at (sFrame::Save).
inline bool RenderBoth(const char* Name, const std::function<void(c2DGraphics&)>& Scene, sFrame& Soft,
                       sFrame& GL)
{
    Soft = Render(false, Scene);
    GL = Render(true, Scene);
    Soft.Save(std::string(Name) + "_soft");
    GL.Save(std::string(Name) + "_gl");
    return !Soft.Px.empty() && !GL.Px.empty();
}

// Pixels of a that no pixel of b within one pixel matches to within Tol
// per channel, and the other way round.
inline int Mismatches(const sFrame& a, const sFrame& b, int Tol, std::string* pWhere = nullptr)
{
    auto Near = [Tol](Uint32 p, Uint32 q) {
        for (int Shift = 0; Shift <= 16; Shift += 8)
        {
            int d = static_cast<int>((p >> Shift) & 0xFF) - static_cast<int>((q >> Shift) & 0xFF);
            if (d > Tol || d < -Tol)
                return false;
        }
        return true;
    };
    auto OneWay = [&](const sFrame& x, const sFrame& y) {
        int Count = 0;
        for (int j = 0; j < x.h; ++j)
            for (int i = 0; i < x.w; ++i)
            {
                bool Found = false;
                for (int dj = -1; dj <= 1 && !Found; ++dj)
                    for (int di = -1; di <= 1 && !Found; ++di)
                    {
                        int u = i + di, v = j + dj;
                        if (u >= 0 && v >= 0 && u < y.w && v < y.h && Near(x.At(i, j), y.At(u, v)))
                            Found = true;
                    }
                if (!Found && ++Count <= 8 && pWhere)
                    *pWhere += " (" + std::to_string(i) + ", " + std::to_string(j) + ")";
            }
        return Count;
    };
    if (a.w != b.w || a.h != b.h)
        return -1;
    return OneWay(a, b) + OneWay(b, a);
}

// The two frames agree within Tol per channel and one pixel of position.
inline ::testing::AssertionResult SameFrames(const sFrame& a, const sFrame& b, int Tol)
{
    std::string Where;
    int n = Mismatches(a, b, Tol, &Where);
    if (n == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << n << " pixels differ, first at" << Where;
}

// Skips the calling test when no X server can be had.
#define TV_REQUIRE_DISPLAY()                                   \
    do                                                         \
    {                                                          \
        if (!cXvfb::Ensure())                         \
            GTEST_SKIP() << "Xvfb is not available";           \
    } while (0)
}

#endif
