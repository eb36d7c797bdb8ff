// The client's own pictures: menus, heads-up display, cursor and widgets.
// Full-screen pictures are drawn at 1024 x 768; the client scales them to
// its screen, so layouts that it computes for 800 x 600 keep their place.

#include "Recipes.h"

#include "Palette.h"

#include <cmath>
#include <string>
#include <vector>

namespace gen
{
namespace
{
constexpr int SCREEN_W = 1024;
constexpr int SCREEN_H = 768;
constexpr float SCALE = SCREEN_W / 800.0f;  // design size of the client's layouts
const char* BOLD = "DejaVuSans-Bold.ttf";
const char* SANS = "DejaVuSans.ttf";
const char* MONO_BOLD = "DejaVuSansMono-Bold.ttf";

void Stars(cCanvas& C, int Count, uint32_t Seed, float MaxY)
{
    cRandom N(Seed);
    for (int i = 0; i < Count; ++i)
    {
        const float x = N.Uniform() * C.Width(), y = N.Uniform() * MaxY;
        const float r = 0.4f + N.Uniform() * N.Uniform() * 1.4f;
        const float a = 0.35f + 0.65f * N.Uniform();
        const Colour Tint = Mix(pal::White, N.Uniform() < 0.5f ? Rgb(180, 200, 255) : Rgb(255, 220, 180), 0.4f);
        C.Fill(Circle(x, y, r), Solid(Colour{Tint.r, Tint.g, Tint.b, a}), x - 3, y - 3, x + 3, y + 3);
    }
}

// A ridge line of mountains filled down to the bottom edge.
void Ridge(cCanvas& C, float Base, float Height, float Scale, uint32_t Seed, const Colour& Top, const Colour& Bottom)
{
    const int W = C.Width(), H = C.Height();
    for (int x = 0; x < W; ++x)
    {
        const float n = Noise(static_cast<float>(x), 0.5f, Scale, 5, Seed);
        const float Peak = Base - Height * n;
        for (int y = static_cast<int>(Peak); y < H; ++y)
        {
            const float Cov = y == static_cast<int>(Peak) ? 1 - (Peak - std::floor(Peak)) : 1;
            C.Blend(x, y, Mix(Top, Bottom, std::min(1.0f, (y - Peak) / (H - Peak + 1))), Cov);
        }
    }
}

// A floating rock island with a grassy top and a soft glow beneath.
void Island(cCanvas& C, float cx, float cy, float w, uint32_t Seed)
{
    const float h = w * 0.45f;
    cCanvas Glow(C.Width(), C.Height());
    Glow.Fill(Ellipse(cx, cy + h * 0.3f, w * 0.55f, h * 0.5f), Solid(Rgb(120, 140, 255, 0.35f)), cx - w, cy - h, cx + w, cy + 2 * h);
    C.Draw(Glow.Blurred(10), 0, 0);
    std::vector<float> P;
    for (int i = 0; i <= 16; ++i)
    {
        const float t = i / 16.0f;
        const float x = cx - w / 2 + w * t;
        const float Depth = std::sin(t * 3.14159f) * h * (0.7f + 0.5f * Noise(t * 50, 3, 4, 2, Seed));
        P.push_back(x);
        P.push_back(cy + Depth);
    }
    P.push_back(cx + w / 2);
    P.push_back(cy - 4);
    P.push_back(cx - w / 2);
    P.push_back(cy - 4);
    C.Fill(Polygon(P), [&](float x, float y) {
        const float n = Noise(x, y, 6, 3, Seed + 5);
        return Shade(Mix(Rgb(70, 60, 70), Rgb(30, 26, 40), (y - cy) / h), 0.8f + 0.4f * n);
    },
           cx - w, cy - 10, cx + w, cy + h * 1.3f);
    C.Fill(RoundRect(cx - w / 2 - 2, cy - 7, cx + w / 2 + 2, cy + 1, 4), Vertical(cy - 7, Rgb(110, 190, 90), cy + 1, Rgb(50, 110, 50)), cx - w,
           cy - 10, cx + w, cy + 4);
}

// The jetpack pilot seen from afar, with a flame below.
void Pilot(cCanvas& C, float x, float y, float s)
{
    cCanvas Flame(C.Width(), C.Height());
    Flame.Fill(Ellipse(x - 6 * s, y + 30 * s, 5 * s, 16 * s), Vertical(y + 18 * s, Rgb(255, 240, 170), y + 46 * s, Rgb(255, 90, 20, 0)),
               x - 20 * s, y, x + 10 * s, y + 60 * s);
    C.Draw(Flame.Blurred(static_cast<int>(3 * s)), 0, 0);
    C.Draw(Flame, 0, 0, 0.7f);
    const Colour Body = Rgb(18, 20, 34);
    C.Fill(RoundRect(x - 11 * s, y - 4 * s, x - 2 * s, y + 18 * s, 3 * s), Solid(Body), x - 20 * s, y - 10 * s, x + 10 * s, y + 25 * s);
    C.Fill(Capsule(x, y - 8 * s, x + 2 * s, y + 12 * s, 7 * s), Solid(Body), x - 10 * s, y - 20 * s, x + 12 * s, y + 22 * s);
    C.Fill(Circle(x + 3 * s, y - 18 * s, 7 * s), Solid(Body), x - 8 * s, y - 28 * s, x + 12 * s, y - 8 * s);
    C.Fill(RoundRect(x + 3 * s, y - 21 * s, x + 11 * s, y - 15 * s, 2 * s), Solid(Rgb(120, 220, 255)), x, y - 24 * s, x + 14 * s, y - 12 * s);
    C.Fill(Capsule(x - 1 * s, y + 12 * s, x - 4 * s, y + 28 * s, 3.2f * s), Solid(Body), x - 10 * s, y + 5 * s, x + 5 * s, y + 34 * s);
    C.Fill(Capsule(x + 4 * s, y + 12 * s, x + 7 * s, y + 27 * s, 3.2f * s), Solid(Body), x - 2 * s, y + 5 * s, x + 12 * s, y + 34 * s);
    C.Fill(Capsule(x + 4 * s, y - 4 * s, x + 20 * s, y - 10 * s, 3 * s), Solid(Body), x, y - 16 * s, x + 26 * s, y + 2 * s);
}

// The night scene behind every menu screen.
// Blur and Dim calm it down behind text.
cCanvas Scenery(uint32_t Seed, int Blur = 0, float Dim = 1.0f)
{
    const int W = SCREEN_W, H = SCREEN_H;
    cCanvas C(W, H);
    C.Each([&](int, int y, const Colour&) {
        const float t = static_cast<float>(y) / H;
        return t < 0.55f ? Mix(pal::SkyTop, pal::SkyMid, t / 0.55f) : Mix(pal::SkyMid, pal::SkyLow, (t - 0.55f) / 0.45f);
    });
    // Faint nebula bands.
    C.Each([&](int x, int y, const Colour& Old) {
        const float n = Noise(static_cast<float>(x), static_cast<float>(y), 220, 4, Seed + 1);
        const float Band = std::max(0.0f, n - 0.5f) * 2;
        return Mix(Old, Rgb(110, 70, 150), Band * 0.35f * (1 - static_cast<float>(y) / H));
    });
    Stars(C, 420, Seed + 2, H * 0.75f);
    // A large pale moon behind a glow.
    cCanvas Glow(W, H);
    // Below the main menu's server list, whose white rows it would hide.
    const float Mx = W * 0.86f, My = H * 0.55f, Mr = 52;
    Glow.Fill(Circle(Mx, My, Mr + 40), Solid(Rgb(200, 180, 255, 0.25f)), Mx - Mr - 50, My - Mr - 50, Mx + Mr + 50, My + Mr + 50);
    C.Draw(Glow.Blurred(24), 0, 0);
    C.Fill(Circle(Mx, My, Mr), [&](float x, float y) {
        const float n = Noise(x, y, 12, 3, Seed + 3);
        return Mix(Rgb(236, 226, 250), Rgb(170, 160, 200), std::max(0.0f, n - 0.35f) * 1.6f + (x - Mx + Mr) / 300);
    },
           Mx - Mr - 2, My - Mr - 2, Mx + Mr + 2, My + Mr + 2);
    Ridge(C, H * 0.78f, 150, 260, Seed + 4, Rgb(52, 42, 88), Rgb(34, 30, 62));
    Island(C, W * 0.18f, H * 0.56f, 150, Seed + 6);
    Island(C, W * 0.66f, H * 0.66f, 110, Seed + 7);
    Ridge(C, H * 0.92f, 120, 160, Seed + 5, Rgb(26, 22, 48), Rgb(12, 10, 24));
    Pilot(C, W * 0.2f, H * 0.76f, 1.6f);
    if (Blur > 0)
        C = C.Blurred(Blur);
    if (Dim < 1)
        C.Each([Dim](int, int, const Colour& Old) { return Shade(Old, Dim); });
    // The client writes its ping and frame rate in blue at the bottom right
    // of every screen: a pale plate keeps them readable.
    const float Px0 = W - 100 * SCALE, Py0 = H - 52 * SCALE, Px1 = W - 4 * SCALE, Py1 = H - 8 * SCALE;
    C.Fill(RoundRect(Px0, Py0, Px1, Py1, 8), Solid(Rgb(0, 0, 0, 0.5f)), Px0 - 4, Py0 - 4, Px1 + 4, Py1 + 6);
    C.Fill(RoundRect(Px0 + 2, Py0 + 1, Px1 - 2, Py1 - 3, 6), Vertical(Py0, Rgb(228, 234, 242, 0.92f), Py1, Rgb(180, 192, 210, 0.92f)), Px0, Py0, Px1,
           Py1);
    C.Fill(Outline(RoundRect(Px0 + 2, Py0 + 1, Px1 - 2, Py1 - 3, 6), 1.5f), Solid(pal::AmberDark), Px0 - 2, Py0 - 2, Px1 + 2, Py1 + 2);
    return C;
}

// A framed, translucent panel with a title, on a full-screen picture.
// Light panels leave the black borders of the client's text fields visible.
void Panel(cCanvas& C, float x0, float y0, float x1, float y1, const std::string& Title, bool Light = false)
{
    cCanvas Shadow(C.Width(), C.Height());
    Shadow.Fill(RoundRect(x0 + 6, y0 + 8, x1 + 6, y1 + 8, 14), Solid(Rgb(0, 0, 0, 0.6f)), x0, y0, x1 + 12, y1 + 14);
    C.Draw(Shadow.Blurred(8), 0, 0);
    const Colour Top = Light ? Rgb(84, 96, 132, 0.92f) : Rgb(24, 30, 58, 0.88f), Bottom = Light ? Rgb(56, 64, 94, 0.94f) : Rgb(10, 12, 26, 0.92f);
    C.Fill(RoundRect(x0, y0, x1, y1, 14), Vertical(y0, Top, y1, Bottom), x0, y0, x1, y1);
    C.Fill(Outline(RoundRect(x0, y0, x1, y1, 14), 2.5f), Vertical(y0, pal::Amber, y1, pal::AmberDark), x0 - 2, y0 - 2, x1 + 2, y1 + 2);
    if (!Title.empty())
    {
        const float cx = (x0 + x1) / 2;
        const int Tw = cCanvas::TextWidth(BOLD, 30, Title);
        C.Fill(RoundRect(cx - Tw / 2 - 24, y0 - 24, cx + Tw / 2 + 24, y0 + 22, 12), Vertical(y0 - 24, pal::AmberMid, y0 + 22, pal::Bronze),
               cx - Tw, y0 - 30, cx + Tw, y0 + 30);
        C.Text(BOLD, 30, Title, static_cast<int>(cx) + 2, static_cast<int>(y0) - 18, Rgb(0, 0, 0, 0.5f), 0);
        C.Text(BOLD, 30, Title, static_cast<int>(cx), static_cast<int>(y0) - 20, pal::White, 0);
    }
}

// A key cap with its label, returns its right edge.
int KeyCap(cCanvas& C, int x, int y, const std::string& Label)
{
    const int w = std::max(30, cCanvas::TextWidth(MONO_BOLD, 15, Label) + 14);
    C.Fill(RoundRect(x, y + 2, x + w, y + 28, 5), Solid(Rgb(0, 0, 0, 0.5f)), x, y, x + w, y + 30);
    C.Fill(RoundRect(x, y, x + w, y + 26, 5), Vertical(y, Rgb(235, 230, 215), y + 26, Rgb(170, 165, 150)), x, y, x + w, y + 28);
    C.Text(MONO_BOLD, 15, Label, x + w / 2, y + 4, Rgb(30, 30, 40), 0);
    return x + w;
}
}  // namespace

bool MakeButtons(const std::string& Path)
{
    // 40 x 40: the released row on top, the pressed row below; each row a
    // 4-pixel left cap, a 32-pixel middle that is tiled, a 4-pixel right cap.
    cCanvas C(40, 40);
    for (int Row = 0; Row < 2; ++Row)
    {
        const float y0 = Row * 20.0f, y1 = y0 + 20;
        const bool Pressed = Row == 1;
        const Colour Top = Pressed ? Rgb(92, 62, 20) : Rgb(206, 150, 52), Bottom = Pressed ? Rgb(150, 106, 36) : Rgb(112, 74, 22);
        C.Fill(RoundRect(0, y0, 40, y1, 4), Solid(Rgb(36, 22, 6)), 0, y0, 40, y1);
        C.Fill(RoundRect(1, y0 + 1, 39, y1 - 1, 3), Vertical(y0 + 1, Top, y1 - 1, Bottom), 0, y0, 40, y1);
        // A one-pixel light edge on the lit side: the top when released,
        // the bottom when pressed in.
        const float Edge = Pressed ? y1 - 2.5f : y0 + 1.5f;
        C.Fill(Capsule(3, Edge, 37, Edge, 0.5f), Solid(Rgb(255, 225, 150, Pressed ? 0.35f : 0.8f)), 0, y0, 40, y1);
    }
    return WriteImage(Path, C);
}

bool MakeCursor(const std::string& Path)
{
    // Drawn centred on the pointer: a cross-hair readable on dark and light.
    cCanvas C(32, 32);
    auto Shape = Union(Ring(16, 16, 8.5f, 2.2f), Union(Union(Capsule(16, 1.5f, 16, 7, 1.1f), Capsule(16, 25, 16, 30.5f, 1.1f)),
                                                        Union(Capsule(1.5f, 16, 7, 16, 1.1f), Capsule(25, 16, 30.5f, 16, 1.1f))));
    C.Fill([&](float x, float y) { return Shape(x, y) - 1.3f; }, Solid(Rgb(0, 0, 0, 0.75f)), 0, 0, 32, 32);
    C.Fill(Shape, Solid(pal::White), 0, 0, 32, 32);
    C.Fill(Circle(16, 16, 1.6f), Solid(pal::Amber), 12, 12, 20, 20);
    return WriteImage(Path, C);
}

bool MakeArrow(const std::string& Path)
{
    // Points along +x (angle 0); light grey so that the client's tint
    // with an entity's colour shows.
    cCanvas C(24, 24);
    auto Head = Polygon({22, 12, 4, 3, 9, 12, 4, 21});
    C.Fill([&](float x, float y) { return Head(x, y) - 1.0f; }, Solid(Rgb(90, 90, 90)), 0, 0, 24, 24);
    C.Fill(Head, Horizontal(4, Rgb(200, 200, 200), 22, pal::White), 0, 0, 24, 24);
    return WriteImage(Path, C);
}

bool MakeHealthRing(const std::string& Path)
{
    // 64 x 64 at the 800 x 600 design size; the client draws the lower part
    // in proportion to the health, with the percentage at its centre.
    cCanvas C(64, 64);
    C.Fill(Circle(32, 32, 22), Solid(Rgb(8, 10, 20, 0.7f)), 0, 0, 64, 64);
    C.Fill(Ring(32, 32, 26, 10), [](float x, float y) {
        const float a = std::atan2(y - 32, x - 32);
        const float Light = 0.75f + 0.35f * std::cos(a + 2.2f);
        return Shade(Mix(Rgb(235, 60, 50), Rgb(140, 20, 30), (y - 6) / 52), Light);
    },
           0, 0, 64, 64);
    C.Fill(Outline(Ring(32, 32, 26, 10), 1.2f), Solid(Rgb(40, 8, 10, 0.9f)), 0, 0, 64, 64);
    C.Fill(Ring(32, 32, 28, 2), Solid(Rgb(255, 200, 190, 0.35f)), 0, 0, 64, 32);
    return WriteImage(Path, C);
}

bool MakePanelTop(const std::string& Path)
{
    // 800 wide, stretched to the screen: a thin strip along the top and a
    // round pod at the left that holds the health ring (64 x 64 at (2, 2)).
    cCanvas C(800, 78);
    C.Fill(RoundRect(-20, -20, 820, 22, 8), Vertical(0, Rgb(10, 12, 26, 0.85f), 22, Rgb(24, 30, 58, 0.8f)), 0, 0, 800, 24);
    C.Fill(Capsule(74, 21.5f, 800, 21.5f, 1.0f), Solid(pal::AmberMid), 60, 18, 800, 24);
    C.Fill(Circle(34, 34, 38), Radial(34, 34, 38, Rgb(24, 30, 58, 0.9f), Rgb(10, 12, 26, 0.9f)), 0, 0, 76, 76);
    C.Fill(Ring(34, 34, 37, 2.2f), Vertical(0, pal::Amber, 72, pal::AmberDark), 0, 0, 76, 76);
    return WriteImage(Path, C);
}

bool MakePanelBottom(const std::string& Path)
{
    // 800 x 75 at the 800 x 600 design size. The weapon text goes at
    // (15, 55) in white; ping and frame rate at (710, 45) in blue, so that
    // corner gets a pale plate.
    cCanvas C(800, 75);
    C.Fill(RoundRect(-10, 0, 810, 90, 10), Vertical(0, Rgb(30, 36, 66, 0.9f), 75, Rgb(8, 10, 22, 0.95f)), 0, 0, 800, 75);
    C.Fill(Capsule(0, 1.5f, 800, 1.5f, 1.2f), Solid(pal::AmberMid), 0, 0, 800, 4);
    C.Fill(Capsule(0, 4.5f, 800, 4.5f, 0.6f), Solid(Rgb(255, 230, 170, 0.25f)), 0, 2, 800, 7);
    // Weapon well at the left.
    C.Fill(RoundRect(6, 40, 300, 70, 7), Solid(Rgb(0, 0, 0, 0.45f)), 0, 36, 310, 75);
    C.Fill(Outline(RoundRect(6, 40, 300, 70, 7), 1.2f), Solid(Rgb(225, 166, 63, 0.6f)), 0, 36, 310, 75);
    // Read-out plate at the right.
    C.Fill(RoundRect(700, 20, 796, 70, 6), Solid(Rgb(0, 0, 0, 0.5f)), 696, 16, 800, 75);
    C.Fill(RoundRect(702, 21, 794, 68, 5), Vertical(21, Rgb(228, 234, 242), 68, Rgb(180, 192, 210)), 696, 16, 800, 75);
    C.Fill(Outline(RoundRect(702, 21, 794, 68, 5), 1.2f), Solid(pal::AmberDark), 696, 16, 800, 75);
    // Rivets.
    for (float x : {320.0f, 480.0f, 640.0f})
    {
        C.Fill(Circle(x, 40, 3), Radial(x - 1, 39, 3, Rgb(200, 190, 170), Rgb(80, 70, 50)), x - 4, 36, x + 4, 44);
    }
    return WriteImage(Path, C);
}

bool MakeLogo(const std::string& Path)
{
    const std::string Name = "TAVRUNE";
    cCanvas Txt(440, 64);
    Txt.Text(BOLD, 48, Name, 220, 2, pal::White, 0);
    cCanvas C(440, 64);
    C.Draw(Txt.Tinted(Rgb(255, 150, 40, 0.9f)).Blurred(5), 0, 0);
    cCanvas Edge = Txt.Blurred(1).Tinted(pal::Ink);
    C.Draw(Edge, 2, 3);
    C.Draw(Edge, 0, 0);
    Txt.Each([](int, int y, const Colour& Old) {
        const Colour G = y < 30 ? Mix(Rgb(255, 244, 200), pal::Amber, y / 30.0f) : Mix(pal::AmberMid, pal::AmberDark, (y - 30) / 30.0f);
        return Colour{G.r, G.g, G.b, Old.a};
    });
    C.Draw(Txt, 0, 0);
    return WriteImage(Path, C);
}

bool MakeIcon(const std::string& Path)
{
    cCanvas C(32, 32);
    C.Fill(Circle(16, 16, 15), Radial(12, 10, 20, pal::Slate, pal::Night), 0, 0, 32, 32);
    C.Fill(Ring(16, 16, 14.5f, 2), Solid(pal::Amber), 0, 0, 32, 32);
    C.Fill(Union(RoundRect(8, 8, 24, 12.5f, 1.5f), RoundRect(13.75f, 8, 18.25f, 25, 1.5f)), Vertical(8, pal::Amber, 25, pal::AmberDark), 0, 0, 32,
           32);
    return WriteImage(Path, C);
}

bool MakeMenuBack(const std::string& Path) { return WriteImage(Path, Scenery(1)); }

bool MakeSettingsBack(const std::string& Path)
{
    cCanvas C = Scenery(2, 3, 0.7f);
    // The settings widgets sit around the screen's centre; their layout at
    // 800 x 600 spans about (75, 110) to (725, 470).
    Panel(C, 60 * SCALE, 95 * SCALE, 740 * SCALE, 490 * SCALE, "Settings", true);
    return WriteImage(Path, C);
}

bool MakeHelpBack(const std::string& Path)
{
    cCanvas C = Scenery(3, 3, 0.65f);
    Panel(C, 60, 70, SCREEN_W - 60, SCREEN_H - 76, "Controls");
    struct sLine
    {
        std::vector<std::string> Keys;
        std::string What;
    };
    const std::vector<sLine> Left = {
        {{"A", "Left"}, "walk left"},
        {{"D", "Right"}, "walk right"},
        {{"W", "Space", "Up"}, "jump"},
        {{"Right mouse"}, "hold to fly (jetpack)"},
        {{"Left mouse"}, "aim and fire"},
        {{"E"}, "use"},
        {{"1", "2", "3", "4", "5"}, "weapon of that kind"},
        {{"Z", "X", "Wheel"}, "previous / next weapon"},
        {{"Q"}, "last weapon"},
    };
    const std::vector<sLine> Right = {
        {{"Enter"}, "chat; / starts a command"},
        {{"Tab"}, "hold for the score board"},
        {{"U"}, "join the game / spectate"},
        {{"I"}, "change team"},
        {{"`", "Backspace"}, "console"},
        {{"Esc"}, "game menu; back"},
        {{"Spectating:"}, ""},
        {{"Mouse"}, "move the view"},
        {{"Z", "X"}, "previous / next level"},
    };
    auto Column = [&](const std::vector<sLine>& Lines, int x, int TextX) {
        int y = 130;
        for (const sLine& L : Lines)
        {
            int kx = x;
            if (L.What.empty())
            {
                C.Text(BOLD, 18, L.Keys[0], x, y + 3, pal::Amber);
                y += 52;
                continue;
            }
            for (size_t i = 0; i < L.Keys.size(); ++i)
            {
                kx = KeyCap(C, kx, y, L.Keys[i]) + 6;
            }
            const int Tx = std::max(kx + 8, TextX);
            C.Text(SANS, 17, L.What, Tx, y + 3, pal::Paper);
            y += 52;
        }
    };
    Column(Left, 100, 300);
    Column(Right, 545, 700);
    C.Text(SANS, 16, "Press Escape to go back", SCREEN_W / 2, SCREEN_H - 112, Rgb(200, 200, 220), 0);
    return WriteImage(Path, C);
}
}  // namespace gen
