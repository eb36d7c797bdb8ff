// Microseconds per call of the client's drawing operations, in the
// software and the OpenGL back end, at 800 x 600 x 32 on a private Xvfb
// (OpenGL is Mesa's software renderer there).
//
//   draw [calls per frame, default 200]
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "graphics/Font.h"
#include "graphics/Graphics.h"
#include "graphics/Image.h"
#include "graphics/Surface.h"
#include "support/Xvfb.h"

namespace
{
constexpr int SCREEN_W = 800;
constexpr int SCREEN_H = 600;
// Frames timed per case; the best one counts, the others absorb noise.
constexpr int FRAMES = 5;
// Side of the benchmark's image, about a character sprite.
constexpr int SPRITE = 64;

// One timed operation: a name for the table row, and the call made Calls times a frame, where the
// last argument is the call's index within the frame.
struct sCase
{
    const char* Name;
    std::function<void(c2DGraphics&, cFont&, cImage&, int)> Call;
};

const float BLACK[4] = {0, 0, 0, 1};
const float TINT[4] = {1.0f, 0.5f, 0.5f, 0.8f};

void MakeSprite(cImage& Img)
{
    SDL_Surface* s = SDL_Create32Surface(SPRITE, SPRITE);
    for (int y = 0; y < SPRITE; ++y)
        for (int x = 0; x < SPRITE; ++x)
        {
            // Opaque inside a circle of radius 30 around (32, 32), since 30 squared is 900; corner
            // pixel (0, 0) gives 1024 + 1024 = 2048, so it is transparent.
            Uint8 a = (x - 32) * (x - 32) + (y - 32) * (y - 32) < 900 ? 255 : 0;
            // Colour grows with position; x * 4 stays within a byte, reaching 252 at x = 63.
            putpixel(s, x, y, SDL_MapRGBA(s->format, static_cast<Uint8>(x * 4), static_cast<Uint8>(y * 4), 128, a));
        }
    Img.SetSurf(s);
    Img.OptimizeSurface();
}

const std::vector<sCase> CASES = {
    {"DrawString, 10 characters",
     [](c2DGraphics& Gfx, cFont& Font, cImage&, int i) {
         Gfx.PushMatrix();
         // The index moves each string down a row, giving y from 20 to 519.
         Gfx.SetPos(20, 20 + i % 500);
         Font.DrawString("0123456789", DS_ALIGN_LEFT | DS_BLENDED, BLACK);
         Gfx.PopMatrix();
     }},
    {"DrawString, 10 characters, a new text each call",
     [](c2DGraphics& Gfx, cFont& Font, cImage&, int) {
         // Never drawn before: rendered, uploaded and cached, as the
         // first frame that shows a text does.
         static unsigned Serial = 0;
         // Serial is static, so it keeps counting across frames and both back ends, and no text
         // repeats; adding 1000000000 keeps every text ten digits long, like the first case.
         const std::string Text = std::to_string(1000000000u + Serial++);
         Gfx.PushMatrix();
         // Serial has already been incremented, so this row is one past the number drawn.
         Gfx.SetPos(20, 20 + Serial % 500);
         Font.DrawString(Text.c_str(), DS_ALIGN_LEFT | DS_BLENDED, BLACK);
         Gfx.PopMatrix();
     }},
    {"DrawString, 100 characters",
     [](c2DGraphics& Gfx, cFont& Font, cImage&, int i) {
         static const std::string Text(100, 'x');
         Gfx.PushMatrix();
         Gfx.SetPos(20, 20 + i % 500);
         Font.DrawString(Text.c_str(), DS_ALIGN_LEFT | DS_BLENDED, BLACK);
         Gfx.PopMatrix();
     }},
    {"image mirrored and scaled 1.5",
     [](c2DGraphics& Gfx, cFont&, cImage& Img, int i) {
         Gfx.PushMatrix();
         // x runs from 100 to 699, keeping the sprite on the 800-pixel screen.
         Gfx.SetPos(100 + i % 600, 300);
         // The negative x scale mirrors the image horizontally while enlarging both axes by 1.5.
         Gfx.SetScale(-1.5f, 1.5f);
         Img.Draw(nullptr, nullptr);
         Gfx.PopMatrix();
     }},
    {"image rotated 30 degrees",
     [](c2DGraphics& Gfx, cFont&, cImage& Img, int i) {
         Gfx.PushMatrix();
         Gfx.SetPos(100 + i % 600, 300);
         Gfx.SetRotation(30.0f, false);
         Img.Draw(nullptr, nullptr);
         Gfx.PopMatrix();
     }},
    {"image tinted",
     [](c2DGraphics& Gfx, cFont&, cImage& Img, int i) {
         Gfx.PushMatrix();
         Gfx.SetPos(100 + i % 600, 300);
         // TINT is passed as the draw's colour argument.
         Img.Draw(nullptr, TINT);
         Gfx.PopMatrix();
     }},
};

// Best microseconds per call of each case in one back end.
std::vector<double> Measure(bool UseGL, int Calls)
{
    // Starts huge so that the first frame's time always becomes the best.
    std::vector<double> Best(CASES.size(), 1e30);
    SDL_Surface* pScreen = OpenWindow(SCREEN_W, SCREEN_H, UseGL);
    if (!pScreen)
    {
        std::fprintf(stderr, "video mode: %s\n", SDL_GetError());
        std::exit(1);
    }
    {
        // Graphics, font and sprite live in this block, so they are destroyed before Measure
        // returns and before the next back end's window is opened.
        c2DGraphics Gfx;
        Gfx.Init(SCREEN_W, SCREEN_H, UseGL, pScreen);
        cFont Font;
        if (!Font.Create((std::string(TV_SOURCE_DIR) + "/data/cour.ttf").c_str(), 14))
        {
            std::fprintf(stderr, "no data/cour.ttf: run tools/build.sh first\n");
            std::exit(1);
        }
        cImage Sprite;
        MakeSprite(Sprite);
        // The texture is made before any timing, so its creation is not counted in a case.
        Sprite.CreateTexture(true);
        for (size_t c = 0; c < CASES.size(); ++c)
        {
            for (int f = 0; f < FRAMES; ++f)
            {
                Gfx.Begin();
                // Timing starts after Begin and stops before End, so neither is counted.
                auto Start = std::chrono::steady_clock::now();
                for (int i = 0; i < Calls; ++i)
                    CASES[c].Call(Gfx, Font, Sprite, i);
                if (UseGL)
                    glFinish(); // Mesa draws lazily; count the pixels too
                auto Us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - Start).count();
                Gfx.End();
                // Per-call time of this frame; for example 2000 µs over 200 calls gives 10 µs, and
                // the lowest of the FRAMES frames is kept.
                Best[c] = std::min(Best[c], Us / Calls);
            }
        }
    }
    return Best;
}
}

int main(int argc, char** argv)
{
    // atoi returns 0 for text that is not a number, and the check below then falls back to 200.
    int Calls = argc > 1 ? std::atoi(argv[1]) : 200;
    if (Calls < 1)
        Calls = 200;
    if (!cXvfb::Ensure())
    {
        std::fprintf(stderr, "Xvfb is needed\n");
        return 1;
    }
    // Software runs first, so the OpenGL run's new-text case starts from a higher Serial.
    std::vector<double> Soft = Measure(false, Calls);
    std::vector<double> GL = Measure(true, Calls);
    std::printf("| call | software µs | OpenGL µs |\n|---|---|---|\n");
    for (size_t c = 0; c < CASES.size(); ++c)
        std::printf("| %s | %.1f | %.1f |\n", CASES[c].Name, Soft[c], GL[c]);
    SDL_Quit();
    return 0;
}
