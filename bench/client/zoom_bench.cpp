// Milliseconds per frame of the software back end drawing large, zoomed
// and turning sprites (a 192 x 192 frame at the largest scale a server may
// set, 16), at 800 x 600 x 32 on a private Xvfb, with the smoothing off as
// the game view draws its entities. A reference row draws one opaque
// picture of the whole screen, unscaled: what covering the screen once
// costs.
//
//   zoom [frames per case, default 10]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "graphics/Graphics.h"
#include "graphics/Image.h"
#include "graphics/Surface.h"
#include "support/Xvfb.h"

namespace
{
constexpr int SCREEN_W = 800;
constexpr int SCREEN_H = 600;
constexpr int FRAME_SIDE = 192;

struct sCase
{
    const char* Name;
    int Sprites;
    float Scale;
    bool Turning;
};

const sCase CASES[] = {
    {"4 sprites, scale 16, still", 4, 16.0f, false},
    {"4 sprites, scale 16, turning", 4, 16.0f, true},
    {"20 sprites, scale 16, turning", 20, 16.0f, true},
    {"20 sprites, scale 1.5, turning", 20, 1.5f, true},
};

// A character-like frame: transparent around an opaque, many-coloured body.
void MakeFrame(cImage& Img, int w, int h, bool Opaque)
{
    SDL_Surface* s = SDL_Create32Surface(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const bool In = Opaque || (std::abs(x - w / 2) < w / 3 && std::abs(y - h / 2) < h / 2 - 4);
            putpixel(s, x, y,
                     SDL_MapRGBA(s->format, static_cast<Uint8>(x), static_cast<Uint8>(y), 128, In ? 255 : 0));
        }
    Img.SetSurf(s);
    Img.OptimizeSurface();
}

double Ms(std::chrono::steady_clock::time_point Start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
}

// Median and best milliseconds of Frames frames, each drawn by Draw(frame).
void Time(const char* Name, c2DGraphics& Gfx, int Frames, const std::function<void(int)>& Draw)
{
    std::vector<double> Times;
    for (int f = 0; f < Frames; ++f)
    {
        Gfx.Begin();
        const auto Start = std::chrono::steady_clock::now();
        Draw(f);
        Times.push_back(Ms(Start));
        Gfx.End();
    }
    std::sort(Times.begin(), Times.end());
    std::printf("| %s | %.2f | %.2f |\n", Name, Times[Times.size() / 2], Times.front());
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv)
{
    const int Frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    if (!cXvfb::Ensure())
    {
        std::fprintf(stderr, "no Xvfb\n");
        return 1;
    }
    SDL_Surface* pScreen = OpenWindow(SCREEN_W, SCREEN_H, false);
    if (!pScreen)
    {
        std::fprintf(stderr, "video mode: %s\n", SDL_GetError());
        return 1;
    }
    {
        c2DGraphics Gfx;
        Gfx.Init(SCREEN_W, SCREEN_H, false, pScreen);
        Gfx.SetSmooth(0);
        cImage Frame, Backdrop;
        MakeFrame(Frame, FRAME_SIDE, FRAME_SIDE, false);
        MakeFrame(Backdrop, SCREEN_W, SCREEN_H, true);
        std::printf("| case | median ms a frame | best ms a frame |\n|---|---|---|\n");
        Time("one opaque picture of the whole screen", Gfx, Frames, [&](int) {
            Gfx.PushMatrix();
            Gfx.SetPos(SCREEN_W / 2, SCREEN_H / 2);
            Backdrop.Draw(nullptr, nullptr);
            Gfx.PopMatrix();
        });
        for (const sCase& c : CASES)
            Time(c.Name, Gfx, Frames, [&](int f) {
                for (int i = 0; i < c.Sprites; ++i)
                {
                    // Spread over the screen and past its edges.
                    Gfx.PushMatrix();
                    Gfx.SetPos(static_cast<float>(-200 + (i * 337) % 1200), static_cast<float>(-150 + (i * 211) % 900));
                    Gfx.SetScale(i % 2 ? -c.Scale : c.Scale, c.Scale);
                    if (c.Turning)
                        Gfx.SetRotation(static_cast<float>(f * 7 + i * 23), false);
                    Frame.Draw(nullptr, nullptr);
                    Gfx.PopMatrix();
                }
            });
    }
    SDL_Quit();
    return 0;
}
