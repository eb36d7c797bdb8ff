// Animation frames of characters, weapons, projectiles and the rest. Each
// animation is one picture "sprites/" + name + ".png" holding its frames
// side by side, all of one size; SpriteLayouts() says how many, how large
// and where the attachment points are, for the client's scripts.

#include "Recipes.h"

#include "Palette.h"

#include <cmath>
#include <algorithm>
#include <array>
#include <map>

namespace gen
{
namespace
{
constexpr float PI = 3.14159265f;
// Shared colours of the pilot. OUTLINE is also the rim colour that Part draws around every shape.
const Colour OUTLINE = Rgb(18, 20, 30);
const Colour SUIT = Rgb(222, 224, 230);
const Colour SUIT_DARK = Rgb(150, 156, 172);
const Colour VISOR = Rgb(110, 215, 255);
const Colour PACK = Rgb(120, 126, 140);

// Draws a shape with a dark outline around it.
void Part(cCanvas& C, const Sdf& S, const Paint& P, float Width = 1.3f)
{
    // Subtracting Width from the distance grows the shape by Width pixels. Filling that dark and
    // then covering it with the shape leaves a rim Width wide. For example, a 9.5 px circle gets a
    // 10.8 px dark disc and shows a 1.3 px ring. Both fills test the whole canvas, so callers pass
    // no box.
    C.Fill([&](float x, float y) { return S(x, y) - Width; }, Solid(OUTLINE), 0, 0, static_cast<float>(C.Width()), static_cast<float>(C.Height()));
    C.Fill(S, P, 0, 0, static_cast<float>(C.Width()), static_cast<float>(C.Height()));
}

// A copy turned by Angle (radians, clockwise on screen) about (cx, cy).
cCanvas Rotated(const cCanvas& Src, float Angle, float cx, float cy)
{
    // Maps back from each output pixel to the source, so every output pixel gets exactly one value
    // and no holes appear.
    cCanvas Out(Src.Width(), Src.Height());
    const float c = std::cos(Angle), s = std::sin(Angle);
    for (int y = 0; y < Src.Height(); ++y)
        for (int x = 0; x < Src.Width(); ++x)
        {
            // Offsets are measured from pixel centres, hence the 0.5 terms.
            const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            // The source point is the inverse rotation of the output point about the centre.
            const float sx = c * dx + s * dy + cx - 0.5f, sy = -s * dx + c * dy + cy - 0.5f;
            const int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
            const float tx = sx - ix, ty = sy - iy;
            Colour Sum{0, 0, 0, 0};
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i)
                {
                    // Bilinear weights of the four neighbours. Colours are also weighted by alpha,
                    // so transparent pixels add no colour and edges do not darken.
                    const float w = (i ? tx : 1 - tx) * (j ? ty : 1 - ty);
                    const Colour p = Src.Get(ix + i, iy + j);
                    Sum.r += p.r * p.a * w, Sum.g += p.g * p.a * w, Sum.b += p.b * p.a * w, Sum.a += p.a * w;
                }
            // Dividing by the summed alpha returns to straight colour. Points with no coverage
            // keep Out's default transparent fill.
            if (Sum.a > 0)
                Out.Set(x, y, Colour{Sum.r / Sum.a, Sum.g / Sum.a, Sum.b / Sum.a, Sum.a});
        }
    return Out;
}

// One pose for Pilot. Leaving every field at zero draws the pilot standing still.
struct sPose
{
    float Bob = 0;        // body lift in pixels
    float Stride = 0;     // leg swing, -1 .. 1
    float Lift = 0;       // knee lift of the back leg while walking
    float Look = 0;       // visor shift, -1 .. 1
    float Flame = 0;      // jetpack flame, 0 .. 1
    float ArmUp = 0;      // back arm raised, 0 .. 1
    float Slump = 0;      // head and shoulders sunk, 0 .. 1
    bool Dangle = false;  // legs hanging, as in flight
};

// The pilot facing right, feet on the frame's bottom edge at 64 x 64.
cCanvas Pilot(const sPose& P)
{
    cCanvas C(64, 64);
    // The vertical offset of the upper body: Bob lifts it (negative y is up) and Slump lowers it
    // by up to 4 px.
    const float b = -P.Bob + P.Slump * 4;
    if (P.Flame > 0)
    {
        cCanvas F(64, 64);
        // The flame runs from 12 px long near zero to 22 px at 1, hanging down from hip height 44
        // + b.
        const float Len = 12 + 10 * P.Flame;
        F.Fill(Ellipse(18, 44 + b + Len / 2, 4.5f + P.Flame, Len / 2), Vertical(44 + b, Rgb(255, 250, 210), 44 + b + Len, Rgb(255, 90, 20, 0.1f)), 8,
               40, 30, 64);
        // The flame is drawn first so the pack and body cover it. Two blurred copies make a glow,
        // and the sharp flame goes on top.
        C.Draw(F.Blurred(2), 0, 0);
        C.Draw(F.Blurred(2), 0, 0);
        C.Draw(F, 0, 0);
    }
    // Back arm (behind the body).
    const float ArmY = 30 + b;
    // With ArmUp at 1, the hand rises 26 px, from 12 px below the shoulder to 14 px above it.
    const float HandX = 30 - 4 * P.ArmUp + 2 * P.Slump, HandY = ArmY + 12 - 26 * P.ArmUp + 4 * P.Slump;
    Part(C, Capsule(28, ArmY, HandX, HandY, 3), Solid(SUIT_DARK));
    // Legs.
    const float Hip = 44 + b;
    for (int Leg = 0; Leg < 2; ++Leg)
    {
        // Leg 0 is the far leg. It is shaded darker and drawn first, so the near leg covers it.
        const float Side = Leg ? 1.0f : -1.0f;
        const float Swing = P.Stride * Side * 7;
        // Standing feet stay at y 61 whatever b is, so bobbing bends the legs instead of lifting
        // the feet. Dangling feet hang from the body, and the far leg moves 6 px back.
        float FootX = 30 + Swing + (P.Dangle ? Side * 3 - 3 : 0), FootY = P.Dangle ? 58 + b : 61;
        // The leg swinging backward lifts its foot by up to 4 px.
        if (!P.Dangle && Side * P.Stride < 0)
            FootY -= P.Lift * 4;
        // The knee sits halfway between hip and foot, pushed 3 px forward so the leg bends toward
        // the facing side.
        const float KneeX = (30 + FootX) / 2 + 3, KneeY = (Hip + FootY) / 2;
        const Colour Tone = Leg ? SUIT : Shade(SUIT, 0.85f);
        Part(C, Union(Capsule(30, Hip, KneeX, KneeY, 3.8f), Capsule(KneeX, KneeY, FootX, FootY - 1, 3.4f)), Solid(Tone));
        Part(C, RoundRect(FootX - 4, FootY - 4, FootX + 6, FootY + 2.5f, 2), Solid(Rgb(70, 74, 90)));
    }
    // Jetpack on the back, then the body.
    Part(C, RoundRect(13, 24 + b, 23, 44 + b, 3), Vertical(24 + b, Shade(PACK, 1.2f), 44 + b, Shade(PACK, 0.8f)));
    // An amber light on the pack, drawn without an outline.
    C.Fill(RoundRect(14.5f, 30 + b, 21.5f, 33 + b, 1), Solid(pal::Amber), 12, 28 + b, 24, 35 + b);
    // The body is drawn after the pack and covers its front edge.
    Part(C, RoundRect(21, 24 + b, 39, 47 + b, 7), Vertical(24 + b, SUIT, 47 + b, Shade(SUIT, 0.8f)));
    C.Fill(RoundRect(22, 38 + b, 38, 41 + b, 1.2f), Solid(SUIT_DARK), 20, 36 + b, 40, 43 + b);
    // Helmet and visor.
    const float Hx = 31 + P.Slump * 3, Hy = 16 + b + P.Slump * 3;
    // The helmet follows Slump, moving 3 px forward and down at full slump.
    Part(C, Circle(Hx, Hy, 9.5f), Radial(Hx - 3, Hy - 4, 13, Shade(SUIT, 1.1f), Shade(SUIT, 0.78f)));
    // The fist is drawn after the helmet, so it lies in front of the body.
    if (P.ArmUp > 0)
    {
        // A raised fist in front of the body.
        const float Fx = 38 + 8 * P.ArmUp, Fy = 32 + b - 20 * P.ArmUp;
        Part(C, Capsule(35, 30 + b, Fx, Fy, 3.2f), Solid(SUIT));
        Part(C, Circle(Fx, Fy - 1, 3.8f), Solid(Rgb(70, 74, 90)));
    }
    // Look moves the visor up to 2 px back or forward.
    const float Vx = Hx + 4 + P.Look * 2;
    Part(C, RoundRect(Vx - 5, Hy - 4, Vx + 6.5f, Hy + 2.5f, 3), Vertical(Hy - 4, Shade(VISOR, 1.3f), Hy + 2.5f, Shade(VISOR, 0.7f)), 1.0f);
    // A small white gleam near the top of the visor.
    C.Fill(Capsule(Vx - 2, Hy - 2.2f, Vx + 2, Hy - 2.2f, 0.7f), Solid(Rgb(255, 255, 255, 0.8f)), Vx - 4, Hy - 4, Vx + 4, Hy);
    return C;
}

// How one animation is cut from its strip and played: frame count, frame size, length in ms and
// the pendulum flag written to the script.
struct sLayout
{
    int Frames;
    int W, H;
    int LengthMs;
    bool Pendulum;
    std::vector<std::array<int, 3>> Points;  // id, x, y on every frame
};

// The hand that holds the weapon: point 1 of every living pilot frame and of
// every weapon's grip.
constexpr int HAND = 1;

// The table is built once. std::map keeps the names sorted, so SpriteLayouts lists them
// alphabetically. An animation needs both an entry here and a branch in Frame, or its frames come
// out blank.
const std::map<std::string, sLayout>& Layouts()
{
    static const std::map<std::string, sLayout> Table = {
        {"char_idle", {4, 64, 64, 3000, true, {{HAND, 42, 36}}}},
        {"char_idle1", {4, 64, 64, 3000, true, {{HAND, 42, 36}}}},
        {"char_walk", {8, 64, 64, 800, false, {{HAND, 42, 36}}}},
        {"char_jetpack", {4, 64, 64, 300, false, {{HAND, 42, 36}}}},
        {"char_dying", {6, 64, 64, 1000, false, {}}},
        {"char_dead", {2, 64, 64, 1000, true, {}}},
        {"char_victory", {4, 64, 64, 2000, true, {{HAND, 42, 36}}}},
        {"char_defeat", {4, 64, 64, 2000, false, {{HAND, 42, 38}}}},
        {"flag_red", {4, 48, 80, 800, true, {}}},
        {"flag_blue", {4, 48, 80, 800, true, {}}},
        {"base", {2, 200, 120, 1200, true, {}}},
        {"base_red", {2, 200, 120, 1200, true, {}}},
        {"base_blue", {2, 200, 120, 1200, true, {}}},
        {"weapon_blade", {1, 48, 16, 1000, false, {{HAND, 8, 8}}}},
        {"weapon_pistol", {1, 32, 20, 1000, false, {{HAND, 8, 12}}}},
        {"weapon_rifle", {1, 56, 20, 1000, false, {{HAND, 14, 12}}}},
        {"weapon_grenade", {1, 20, 20, 1000, false, {{HAND, 7, 11}}}},
        {"proj_bullet", {2, 32, 12, 100, false, {}}},
        {"lazer_beam", {4, 50, 14, 300, false, {}}},
        {"proj_grenade", {4, 12, 12, 400, false, {}}},
        {"fx_burst", {8, 192, 192, 400, false, {}}},
        {"fx_swing", {4, 48, 48, 200, false, {}}},
        {"powerup_health", {4, 24, 24, 1200, true, {}}},
        {"powerup_ammo", {4, 24, 24, 1200, true, {}}},
        {"npc_crawler", {4, 44, 28, 500, false, {}}},
    };
    return Table;
}

void Flag(cCanvas& C, int f, const Colour& Team)
{
    // The pole and its round amber top. The foot is drawn after the cloth.
    Part(C, Capsule(10, 6, 10, 78, 1.8f), Horizontal(8, Rgb(210, 210, 215), 12, Rgb(120, 120, 130)));
    Part(C, Circle(10, 5, 3), Solid(pal::Amber));
    std::vector<float> Pts;
    const float Phase = f * 0.9f;
    // The cloth outline runs along the top edge from the pole outward, then back along the bottom,
    // so the points form one closed loop.
    for (int i = 0; i <= 10; ++i)
    {
        const float x = 12 + 3.3f * i;
        Pts.push_back(x);
        // The wave's height grows with i / 10, from nothing at the pole to 3 px at the free end.
        // The wave moves on by 0.9 radians each frame.
        Pts.push_back(9 + 3 * std::sin(Phase + i * 0.6f) * i / 10.0f);
    }
    for (int i = 10; i >= 0; --i)
    {
        const float x = 12 + 3.3f * i;
        Pts.push_back(x);
        Pts.push_back(33 + 3 * std::sin(Phase + i * 0.6f) * i / 10.0f);
    }
    // The shading follows the same wave, 1.2 radians ahead, so light and dark bands travel with
    // the ripples.
    Part(C, Polygon(Pts), [&](float x, float) { return Shade(Team, 0.85f + 0.25f * std::sin(Phase + (x - 12) / 3.3f * 0.6f + 1.2f)); });
    C.Fill(Circle(28, 21, 5), Solid(Rgb(255, 255, 255, 0.85f)), 20, 12, 36, 30);
    Part(C, Ellipse(10, 77, 8, 2.5f), Solid(Rgb(80, 80, 90)));
}

void Base(cCanvas& C, int f, const Colour& Team, bool Neutral)
{
    const Colour Wall = Rgb(110, 112, 124);
    // The wall is a trapezoid that narrows by 14 px on each side toward the top.
    Part(C, Polygon({10, 118, 24, 58, 176, 58, 190, 118}), Vertical(58, Shade(Wall, 1.15f), 118, Shade(Wall, 0.7f)));
    // Five dark windows 30 px apart, spanning x 30 to 166.
    for (int i = 0; i < 5; ++i)
        C.Fill(RoundRect(30 + i * 30.0f, 74, 46 + i * 30.0f, 84, 2), Solid(Rgb(20, 22, 30)), 0, 0, 200, 120);
    Part(C, RoundRect(80, 88, 120, 118, 4), Solid(Rgb(40, 42, 52)));
    Part(C, RoundRect(20, 54, 180, 62, 3), Solid(Shade(Wall, 1.3f)));
    // Mast and beacon in the owners' colour.
    Part(C, Capsule(100, 14, 100, 56, 2.2f), Solid(Rgb(170, 170, 180)));
    // Frame 1 glows at full strength and frame 0 at 60%, which makes the beacon pulse.
    const float Pulse = f ? 1.0f : 0.6f;
    cCanvas Glow(200, 120);
    Glow.Fill(Circle(100, 14, 14), Solid(Colour{Team.r, Team.g, Team.b, 0.6f * Pulse}), 80, 0, 120, 30);
    // The blurred glow goes under the beacon drawn next.
    C.Draw(Glow.Blurred(5), 0, 0);
    Part(C, Circle(100, 14, 7), Radial(98, 12, 8, Shade(Team, 1.5f), Team));
    // Banners on both sides.
    for (float x : {40.0f, 160.0f})
    {
        Part(C, Polygon({x - 9, 62, x + 9, 62, x + 9, 96, x, 90, x - 9, 96}), Vertical(62, Shade(Team, 1.1f), 96, Shade(Team, 0.7f)));
        // The neutral base marks each banner with a dark dot.
        if (Neutral)
            C.Fill(Circle(x, 76, 3), Solid(Rgb(40, 40, 48)), x - 5, 70, x + 5, 82);
    }
}

// Any name not matched below is drawn as the grenade. Each glove circle sits on, or within a pixel
// of, that weapon's grip point in Layouts.
void Weapon(cCanvas& C, const std::string& Name)
{
    const Colour Glove = Rgb(70, 74, 90);
    if (Name == "weapon_blade")
    {
        Part(C, Polygon({14, 5, 42, 6, 47, 8, 42, 10, 14, 11}), Vertical(5, Rgb(240, 245, 255), 11, Rgb(150, 160, 180)));
        C.Fill(Capsule(15, 8, 40, 8, 0.5f), Solid(Rgb(255, 255, 255, 0.8f)), 10, 4, 46, 12);
        Part(C, RoundRect(11, 2, 14, 14, 1), Solid(pal::Amber));
        Part(C, RoundRect(2, 6, 11, 10, 1.5f), Solid(Rgb(90, 60, 30)));
        Part(C, Circle(8, 8, 3.5f), Solid(Glove));
    }
    else if (Name == "weapon_pistol")
    {
        Part(C, RoundRect(6, 4, 30, 10, 2), Vertical(4, Rgb(90, 96, 110), 10, Rgb(40, 44, 54)));
        Part(C, Polygon({7, 9, 13, 9, 12, 19, 6, 19}), Solid(Rgb(60, 50, 44)));
        C.Fill(RoundRect(20, 5, 29, 6.5f, 0.5f), Solid(pal::Amber), 18, 4, 30, 8);
        Part(C, Circle(9, 12, 3.5f), Solid(Glove));
    }
    else if (Name == "weapon_rifle")
    {
        Part(C, RoundRect(4, 6, 40, 13, 3), Vertical(6, Rgb(100, 106, 124), 13, Rgb(44, 48, 60)));
        Part(C, RoundRect(38, 8, 54, 11, 1.5f), Solid(Rgb(70, 74, 88)));
        C.Fill(Circle(53, 9.5f, 2), Solid(Rgb(255, 80, 80)), 50, 6, 56, 13);
        Part(C, RoundRect(20, 2, 32, 6, 2), Solid(Rgb(60, 64, 76)));
        C.Fill(RoundRect(8, 8.5f, 36, 10.5f, 1), Solid(Rgb(255, 90, 70, 0.9f)), 6, 7, 38, 12);
        Part(C, Polygon({12, 12, 17, 12, 16, 19, 11, 19}), Solid(Rgb(60, 50, 44)));
        Part(C, Circle(14, 13, 3.5f), Solid(Glove));
    }
    else
    {
        Part(C, Circle(12, 11, 6), Radial(10, 9, 8, Rgb(110, 140, 90), Rgb(50, 70, 40)));
        Part(C, RoundRect(9, 2, 15, 6, 1), Solid(Rgb(150, 150, 160)));
        C.Fill(Capsule(15, 3, 18, 7, 0.8f), Solid(Rgb(200, 200, 210)), 12, 0, 20, 10);
        Part(C, Circle(7, 11, 3.5f), Solid(Glove));
    }
}

// A fireball that swells, then turns to smoke: opaque and warm in the
// middle, ringed by dark smoke, so that it reads on light and dark ground
// alike.
void Burst(cCanvas& C, int f, int n)
{
    // With n = 8, t runs from 0.0625 to 0.9375.
    const float t = (f + 0.5f) / n;  // 0 .. 1 through the burst
    // The radius grows fast early: 45.5 px at the first frame and about 90 px at the last. Fire
    // reaches zero at t = 2/3, so of eight frames only the first five burn.
    const float R = 30 + 62 * std::sqrt(t), Fire = std::max(0.0f, 1 - 1.5f * t);
    cCanvas G(192, 192);
    // A faint warm glow (alpha 0.1) remains even after the fire is gone.
    G.Fill(Circle(96, 96, R), Solid(Rgb(255, 120, 20, 0.5f * Fire + 0.1f)), 0, 0, 192, 192);
    C.Draw(G.Blurred(8), 0, 0);
    // Smoke: soft dark puffs around the edge that stay when the fire is gone.
    cCanvas Smoke(192, 192);
    // The generator is reseeded on every frame, so the puffs keep their angles and relative places
    // and only scale with R.
    cRandom Rnd(17);
    // The smoke fades with t squared, from 0.9 at the start to about 0.11 at the last of eight
    // frames.
    const float Dark = 0.9f * (1 - t * t);
    for (int i = 0; i < 28; ++i)
    {
        const float a = Rnd.Range(0, 2 * PI), d = R * Rnd.Range(0.45f, 0.85f), r = R * Rnd.Range(0.2f, 0.34f);
        const float x = 96 + std::cos(a) * d, y = 96 + std::sin(a) * d;
        Smoke.Fill(Circle(x, y, r), Solid(Mix(Rgb(110, 100, 96, Dark), Rgb(50, 44, 44, Dark), Rnd.Uniform())), x - r - 2, y - r - 2,
                   x + r + 2, y + r + 2);
    }
    C.Draw(Smoke.Blurred(4), 0, 0);
    if (Fire > 0)
    {
        // The core shrinks with the fire, from 80% of R at full fire toward half of R.
        const float Core = R * (0.5f + 0.3f * Fire);
        C.Fill(Circle(96, 96, Core), Radial(94, 94, Core, Rgb(255, 255, 225, std::min(1.0f, 2 * Fire)), Rgb(240, 80, 10, std::min(1.0f, 2 * Fire))), 0, 0, 192, 192);
    }
}

void Crawler(cCanvas& C, int f)
{
    // Over four frames Step is 0, 1, about 0 and −1. Neighbouring legs swing in opposite
    // directions.
    const float Step = std::sin(f * PI / 2);
    for (int Leg = 0; Leg < 3; ++Leg)
    {
        const float x = 12 + Leg * 9.0f, Swing = (Leg % 2 ? Step : -Step) * 3;
        Part(C, Capsule(x, 18, x - 3 + Swing, 26, 1.3f), Solid(Rgb(40, 30, 30)), 1.0f);
    }
    Part(C, Ellipse(20, 15, 15, 9), Vertical(6, Rgb(150, 60, 110), 24, Rgb(70, 20, 60)));
    C.Fill(Capsule(8, 15, 32, 15, 0.6f), Solid(Rgb(40, 10, 40, 0.8f)), 4, 12, 36, 18);
    C.Fill(Ellipse(16, 10, 7, 2.5f), Solid(Rgb(255, 200, 240, 0.4f)), 8, 6, 24, 14);
    Part(C, Circle(36, 16, 5.5f), Solid(Rgb(90, 30, 70)));
    C.Fill(Circle(38, 14, 1.8f), Solid(Rgb(255, 230, 60)), 35, 11, 41, 17);
    // The jaw opens 1 px on even frames and 2 px on odd ones.
    const float Jaw = 1 + (f % 2);
    Part(C, Capsule(40, 18, 43, 18 + Jaw, 0.9f), Solid(Rgb(230, 220, 200)), 0.8f);
}

void PowerUp(cCanvas& C, int f, bool Health)
{
    // Frames 0 to 3 give 0.85, about 0.98, about 0.98 and 0.85.
    const float Glint = 0.85f + 0.15f * std::sin(f * PI / 3);
    if (Health)
    {
        Part(C, RoundRect(2, 3, 22, 21, 3), Vertical(3, Shade(Rgb(240, 240, 240), Glint), 21, Rgb(180, 180, 190)));
        // The red cross is two crossing bars joined by Union.
        C.Fill(Union(RoundRect(10, 6, 14, 18, 1), RoundRect(6, 10, 18, 14, 1)), Solid(Rgb(220, 40, 40)), 4, 4, 20, 20);
    }
    else
    {
        Part(C, RoundRect(2, 7, 22, 21, 2), Vertical(7, Shade(Rgb(110, 130, 70), Glint), 21, Rgb(60, 72, 40)));
        for (int i = 0; i < 3; ++i)
        {
            const float x = 7 + i * 5.0f;
            Part(C, RoundRect(x - 1.5f, 2, x + 1.5f, 8, 1.4f), Solid(pal::Amber), 0.8f);
        }
        C.Fill(RoundRect(5, 12, 19, 15, 1), Solid(Rgb(230, 220, 140)), 3, 10, 21, 17);
    }
    // The glint streak moves 4 px right each frame, from x 4 to x 16.
    const float gx = 4 + f * 4.0f;
    C.Fill(Capsule(gx, 20, gx + 4, 4, 0.8f), Solid(Rgb(255, 255, 255, 0.45f)), 0, 0, 24, 24);
}

// One frame of an animation, in its own canvas of the layout's size.
void Frame(cCanvas& C, const std::string& Name, int f, int n)
{
    // The braced value sets Bob, the first field, so frames 1 and 2 rise 1 px.
    if (Name == "char_idle")
        C.Draw(Pilot(sPose{f == 1 || f == 2 ? 1.0f : 0.0f}), 0, 0);
    else if (Name == "char_idle1")
    {
        sPose P;
        // The visor sweeps from −1 to 1; with four frames the values are −1, −1/3, 1/3 and 1. n
        // must exceed 1.
        P.Look = -1 + 2.0f * f / (n - 1);
        C.Draw(Pilot(P), 0, 0);
    }
    else if (Name == "char_walk")
    {
        sPose P;
        // One full stride cycle spans the frames. At frame 2 of 8 the legs are farthest apart
        // (Stride 1), with Lift 0 and Bob 1.5. The back foot lifts most when the legs pass each
        // other.
        P.Stride = std::sin(2 * PI * f / n);
        P.Lift = std::fabs(std::cos(2 * PI * f / n));
        P.Bob = std::fabs(P.Stride) * 1.5f;
        C.Draw(Pilot(P), 0, 0);
    }
    else if (Name == "char_jetpack")
    {
        sPose P;
        P.Dangle = true;
        // The flame flickers between 0.6 and 1 on alternate frames.
        P.Flame = 0.6f + 0.4f * (f % 2);
        P.Bob = 2;
        C.Draw(Pilot(P), 0, 0);
    }
    else if (Name == "char_dying" || Name == "char_dead")
    {
        // char_dead uses the final pose on both of its frames. char_dying goes from upright at
        // frame 0 to t = 1 at its last frame.
        const float t = Name == "char_dead" ? 1.0f : static_cast<float>(f) / (n - 1);
        sPose P;
        P.Slump = t;
        // Falls forward about the middle of the body and comes to rest on
        // the ground line (the frame's bottom).
        cCanvas Body = Rotated(Pilot(P), PI / 2 * t, 31, 40);
        // The body drops 11·t² px as it turns, reaching 11 px when it lies flat.
        C.Draw(Body, 0, static_cast<int>(std::lround(11 * t * t)));
        if (Name == "char_dead")
            C.Fill(Ellipse(30, 62, 22, 2.5f), Solid(Rgb(0, 0, 0, 0.35f)), 0, 56, 64, 64);
    }
    else if (Name == "char_victory")
    {
        sPose P;
        P.ArmUp = 1;
        // Odd frames hop, raised 5 px with the legs dangling.
        P.Bob = f % 2 ? 5.0f : 0.0f;
        P.Dangle = f % 2;
        C.Draw(Pilot(P), 0, 0);
    }
    else if (Name == "char_defeat")
    {
        sPose P;
        // The pilot sinks from upright to full slump over the frames.
        P.Slump = static_cast<float>(f) / (n - 1);
        C.Draw(Pilot(P), 0, 0);
    }
    else if (Name == "flag_red" || Name == "flag_blue")
        Flag(C, f, Name == "flag_red" ? pal::TeamRed : pal::TeamBlue);
    else if (Name == "base" || Name == "base_red" || Name == "base_blue")
        Base(C, f, Name == "base_red" ? pal::TeamRed : (Name == "base_blue" ? pal::TeamBlue : Rgb(200, 200, 200)), Name == "base");
    else if (Name.rfind("weapon_", 0) == 0)
        Weapon(C, Name);
    else if (Name == "proj_bullet")
    {
        // A tracer flying right (the entity turns it along its way): a hot
        // head with a tail that fades behind it, outlined dark so that it
        // shows on the brightest ground.
        const Colour Head = f ? Rgb(255, 255, 230) : Rgb(255, 240, 170);
        // A dark tail under the orange one. Both run from transparent at x 4 to strong at the
        // head, x 27.
        C.Fill(Capsule(4, 6, 27, 6, 3.2f), Horizontal(4, Rgb(40, 20, 0, 0), 27, Rgb(40, 20, 0, 0.9f)), 0, 0, 32, 12);
        C.Fill(Capsule(5, 6, 27, 6, 2.2f), Horizontal(5, Rgb(255, 140, 20, 0), 27, Rgb(255, 170, 40)), 0, 0, 32, 12);
        // A dark disc slightly wider than the head outlines it.
        C.Fill(Circle(26, 6, 3.2f), Solid(Rgb(60, 30, 0)), 20, 0, 32, 12);
        C.Fill(Circle(26, 6, 2.3f), Solid(Head), 20, 0, 32, 12);
    }
    else if (Name == "lazer_beam")
    {
        // Stays strong for most of its life, then goes quickly.
        const float a = 1 - 0.75f * static_cast<float>(f * f) / (n * n);
        // Over four frames a is 1, about 0.95, about 0.81 and about 0.58. Four nested bands go
        // from wide and faint outside to thin and near white in the middle.
        C.Fill(RoundRect(0, 0.5f, 50, 13.5f, 4), Solid(Rgb(255, 30, 20, 0.35f * a)), 0, 0, 50, 14);
        C.Fill(RoundRect(0, 3, 50, 11, 3), Solid(Rgb(150, 0, 10, 0.95f * a)), 0, 0, 50, 14);
        C.Fill(RoundRect(0, 4, 50, 10, 2.5f), Solid(Rgb(255, 40, 30, a)), 0, 0, 50, 14);
        C.Fill(RoundRect(0, 5.5f, 50, 8.5f, 1.2f), Solid(Rgb(255, 240, 230, a)), 0, 0, 50, 14);
    }
    else if (Name == "proj_grenade")
    {
        Part(C, Circle(6, 6, 4.2f), Radial(5, 5, 5, Rgb(120, 150, 100), Rgb(50, 70, 40)), 1.0f);
        // The fuse turns a quarter turn per frame.
        const float a = f * PI / 2;
        C.Fill(Capsule(6, 6, 6 + 3.5f * std::cos(a), 6 + 3.5f * std::sin(a), 0.9f), Solid(Rgb(200, 200, 210)), 0, 0, 12, 12);
    }
    else if (Name == "fx_burst")
        Burst(C, f, n);
    else if (Name == "fx_swing")
    {
        // An arc in front of the hand, sweeping from above to below.
        const float t = static_cast<float>(f) / (n - 1), a = 1 - 0.6f * t;
        // The arc spans 1.4 radians. Its start moves from −1.2 to 0.2 radians over the frames,
        // while a fades from 1 to 0.4.
        const float From = -1.2f + 1.4f * t, To = From + 1.4f;
        C.Fill(
            [&](float x, float y) {
                // The distance to an annular sector around (8, 24): a ring of radius 25 to 35 px,
                // cut to the angle range by taking the larger of the two distances. The angular
                // excess times r turns radians into roughly pixels.
                const float ang = std::atan2(y - 24, x - 8);
                const float r = std::hypot(x - 8, y - 24);
                const float Inside = std::max(From - ang, ang - To) * r;
                return std::max(std::fabs(r - 30) - 5, Inside);
            },
            [&](float x, float y) { return Colour{1, 1, 1, a * std::min(1.0f, (std::atan2(y - 24, x - 8) - From) / 1.4f)}; }, 0, 0, 48, 48);
    }
    else if (Name == "powerup_health" || Name == "powerup_ammo")
        PowerUp(C, f, Name == "powerup_health");
    else if (Name == "npc_crawler")
        Crawler(C, f);
}
}  // namespace

// One text line per layout, for example: weapon_pistol | sprites/weapon_pistol.png | 1 frames of
// 32 x 20 side by side | 1000 ms | normal | point 1 at 8, 12.
std::vector<std::string> SpriteLayouts()
{
    std::vector<std::string> Out;
    for (const auto& [Name, L] : Layouts())
    {
        std::string Line = Name + " | sprites/" + Name + ".png | " + std::to_string(L.Frames) + " frames of " + std::to_string(L.W) + " x " +
                           std::to_string(L.H) + " side by side | " + std::to_string(L.LengthMs) + " ms | " + (L.Pendulum ? "pendulum" : "normal");
        for (const auto& p : L.Points)
            Line += " | point " + std::to_string(p[0]) + " at " + std::to_string(p[1]) + ", " + std::to_string(p[2]);
        Out.push_back(Line);
    }
    return Out;
}

std::string ClientAnimScript(const std::vector<std::string>& Anims)
{
    // The script's frame arrays hold the most frames of any animation.
    int Most = 1;
    // With the table above, Most is 8, from char_walk and fx_burst.
    for (const auto& l : Layouts())
        Most = std::max(Most, l.second.Frames);
    const std::string N = std::to_string(Most);
    // The script cuts frame i at x = i·w from the strip, matching how MakeSprite places the
    // frames.
    std::string Out =
        "// Written by genassets: the client's animations, cut from the pictures\n"
        "// it draws (graphics/sprites/<name>.png, frames side by side). Point 1\n"
        "// is the hand on a pilot's frames and the grip on a weapon's: the\n"
        "// client links the selected weapon there.\n"
        "host AddAnim(name, length, frames, images, x, y, w, h, pendulum);\n"
        "host AddAnimPoint(name, frame, id, x, y, rotation);\n"
        "\n"
        "// Registers an animation of Frames frames of W x H from one strip.\n"
        "func strip(name, frames, w, h, length, pendulum)\n"
        "{\n"
        "    var images[" + N + "], x[" + N + "], y[" + N + "], ww[" + N + "], hh[" + N + "], i;\n"
        "    for (i = 0; i < frames; i += 1)\n"
        "    {\n"
        "        images[i] = \"sprites/\" $ name $ \".png\";\n"
        "        x[i] = i * w;\n"
        "        y[i] = 0;\n"
        "        ww[i] = w;\n"
        "        hh[i] = h;\n"
        "    }\n"
        "    AddAnim(name, length, frames, images, x, y, ww, hh, pendulum);\n"
        "}\n"
        "\n"
        "func _Main()\n"
        "{\n";
    // Animations are registered in the given order, and names without a layout are skipped.
    for (const std::string& Name : Anims)
    {
        auto It = Layouts().find(Name);
        if (It == Layouts().end())
            continue;
        const sLayout& L = It->second;
        // The length is written with .0 appended, for example 3000.0, and the pendulum flag as 1
        // or 0.
        Out += "    strip(\"" + Name + "\", " + std::to_string(L.Frames) + ", " + std::to_string(L.W) + ", " + std::to_string(L.H) + ", " +
               std::to_string(L.LengthMs) + ".0, " + (L.Pendulum ? "1" : "0") + ");\n";
        // Points are written with frame −1 and rotation 0.0: one position for the whole animation,
        // as sLayout holds it.
        for (const auto& p : L.Points)
            Out += "    AddAnimPoint(\"" + Name + "\", -1, " + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) +
                   ", 0.0);\n";
    }
    Out += "}\n";
    return Out;
}

bool MakeSprite(const std::string& Anim, const std::string& Path)
{
    // Returns false for a name without a layout and writes nothing.
    auto It = Layouts().find(Anim);
    if (It == Layouts().end())
        return false;
    const sLayout& L = It->second;
    // The strip is W·Frames wide. Each frame is drawn on its own canvas first, so anything past a
    // frame's edge is cut off instead of spilling into the next frame.
    cCanvas Strip(L.W * L.Frames, L.H);
    for (int f = 0; f < L.Frames; ++f)
    {
        cCanvas F(L.W, L.H);
        Frame(F, Anim, f, L.Frames);
        Strip.Draw(F, f * L.W, 0);
    }
    // Returns what WriteImage reports.
    return WriteImage(Path, Strip);
}
}  // namespace gen
