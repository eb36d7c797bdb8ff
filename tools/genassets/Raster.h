#ifndef TV_GENASSETS_RASTER_H
#define TV_GENASSETS_RASTER_H

// A small software painter for the generated pictures: a float RGBA canvas,
// anti-aliased shapes described by signed distances, gradients, noise,
// blur and text through SDL_ttf.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gen
{
struct Colour
{
    float r = 0, g = 0, b = 0, a = 1;
};

Colour Rgb(int r, int g, int b, float a = 1.0f);
Colour Mix(const Colour& A, const Colour& B, float t);
Colour Shade(const Colour& C, float Factor);  // darker below 1, lighter above

// Signed distance of a point to a shape: negative inside, in pixels.
using Sdf = std::function<float(float x, float y)>;
// The colour of a shape at a point.
using Paint = std::function<Colour(float x, float y)>;

Sdf Circle(float cx, float cy, float r);
Sdf Ellipse(float cx, float cy, float rx, float ry);
Sdf RoundRect(float x0, float y0, float x1, float y1, float r);
Sdf Capsule(float x0, float y0, float x1, float y1, float r);
Sdf Polygon(std::vector<float> Points);  // x0, y0, x1, y1, ...
Sdf Ring(float cx, float cy, float r, float Thickness);
Sdf Union(Sdf A, Sdf B);
Sdf Subtract(Sdf A, Sdf B);
Sdf Outline(Sdf A, float Width);  // a band of Width centred on A's edge

Paint Solid(const Colour& C);
Paint Vertical(float y0, const Colour& Top, float y1, const Colour& Bottom);
Paint Horizontal(float x0, const Colour& Left, float x1, const Colour& Right);
Paint Radial(float cx, float cy, float r, const Colour& Inner, const Colour& Outer);

// Smooth value noise in [0, 1]; with Period > 0 it repeats every Period
// pixels in both directions, so textures made from it tile.
float Noise(float x, float y, float Scale, int Octaves, uint32_t Seed, int Period = 0);

// A deterministic stream of random numbers, so every run draws the same.
class cRandom
{
public:
    explicit cRandom(uint32_t Seed) : m_State(Seed * 2654435761u + 1) {}
    float Uniform();  // [0, 1)
    float Range(float Lo, float Hi) { return Lo + (Hi - Lo) * Uniform(); }

private:
    uint32_t m_State;
};

class cCanvas
{
public:
    cCanvas(int Width, int Height, Colour Fill = Colour{0, 0, 0, 0});

    int Width() const { return m_W; }
    int Height() const { return m_H; }
    Colour Get(int x, int y) const;
    void Set(int x, int y, const Colour& C);
    // Composites C over the pixel, weighted by Coverage.
    void Blend(int x, int y, const Colour& C, float Coverage = 1.0f);

    // Fills the shape within its bounding box (Box: x0, y0, x1, y1).
    void Fill(const Sdf& Shape, const Paint& P, float x0, float y0, float x1, float y1);
    // Every pixel through a function of its position and old colour.
    void Each(const std::function<Colour(int x, int y, const Colour& Old)>& F);
    // Draws another canvas over this one with its top left at (x, y).
    void Draw(const cCanvas& Other, int x, int y, float Opacity = 1.0f);
    // A copy blurred by three box passes of the given radius.
    cCanvas Blurred(int Radius) const;
    // A copy whose every pixel keeps its alpha but takes colour C.
    cCanvas Tinted(const Colour& C) const;
    // A copy scaled to the given size (box filter down, bilinear up).
    cCanvas Scaled(int Width, int Height) const;
    cCanvas Crop(int x, int y, int Width, int Height) const;

    // Text in a TrueType face of fonts-dejavu-core; Align -1 left, 0 centre,
    // 1 right of x; y is the text's top. Returns the text's width.
    int Text(const std::string& Face, int Size, const std::string& Str, int x, int y, const Colour& C, int Align = -1);
    static int TextWidth(const std::string& Face, int Size, const std::string& Str);

    // 8-bit RGBA rows, top first.
    std::vector<uint8_t> Rgba() const;

private:
    int m_W, m_H;
    std::vector<Colour> m_Px;
};

// The directory of Debian's fonts-dejavu-core faces.
constexpr const char* FONT_DIR = "/usr/share/fonts/truetype/dejavu/";
}  // namespace gen

#endif
