// The client's drawing of the world: animations with their linked
// animations, entities and characters, levels and the mini-map. Main
// thread only, at the renderer's current transform.
#ifdef TAVRUNE_CLIENT

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Anim.h"
#include "Char.h"
#include "Entity.h"
#include "Level.h"
#include "Weapon.h"
#include "DeDazazoZar/Value.h"
#include "framework/Logger.h"
#include "graphics/Font.h"
#include "graphics/Graphics.h"
#include "graphics/Image.h"
#include "graphics/Surface.h"

namespace
{
// Linked animations may link others in turn; scripts can make a cycle, so
// nesting stops this many levels below the animation drawn.
constexpr int ANIM_LINK_MAX_DEPTH = 8;
// The weapon is drawn in front of everything else linked to a character.
constexpr int WEAPON_LINK_ZORDER = 100;
// Half the health bar's width, and its place above the position.
constexpr int HEALTH_BAR_HALF = 25;
// With a top of 52 and a bottom of 50 the bar is two pixels tall; its white outline starts one
// pixel higher still, at Top - 1.
constexpr int HEALTH_BAR_TOP = 52;
constexpr int HEALTH_BAR_BOTTOM = 50;
// The name is drawn this far above the position.
constexpr int NAME_ABOVE = 59;
// A mini-map pixel without a tile, and tiles at or below this alpha.
constexpr Uint8 MINIMAP_EMPTY_ALPHA = 63;
// A tile colour needs alpha above 62 to show: alpha 62 leaves the empty pixel, while alpha 63 is
// drawn with alpha 63 * 191 / 256 = 47.
constexpr Uint8 MINIMAP_MIN_TILE_ALPHA = 62;
// About half a turn in radians; a left-facing character's aim is reflected as this value minus the
// aim.
constexpr float WEAPON_MIRROR_ANGLE = 3.14159265f;
// An entity drawn farther than this from the screen's corner is far off
// any screen, and its place, bars and box would pass the renderer's 16-bit
// coordinates: it is not drawn.
constexpr float PAINT_LIMIT = 16384.0f;
// DrawnRotation's fmod keeps the sign of its input, so a drawn rotation lies strictly between
// minus and plus this value.
constexpr float FULL_TURN = 6.2831853f;

// Truncation toward zero that is defined for any float.
int Trunc(float v)
{
    return ZOLT::FloatToInt32(v);
}

Sint16 Trunc16(float v)
{
    // Paint calls this only after Paintable has kept the offset within ±16384, which fits the
    // 16-bit result.
    return static_cast<Sint16>(ZOLT::FloatToInt32(v));
}

// Whether a world position lies where a screen position can be drawn.
bool Paintable(const sPosition& Pos, float off_x, float off_y)
{
    // Example: an entity at x = 20000 with off_x = 1000 is 19000 from the corner, beyond 16384, so
    // it is not drawn.
    const float x = Pos.x - off_x, y = Pos.y - off_y;
    return x >= -PAINT_LIMIT && x <= PAINT_LIMIT && y >= -PAINT_LIMIT && y <= PAINT_LIMIT;
}

// The rotation to draw with: the same turn, but a value the renderer can
// turn into degrees without overflowing.
float DrawnRotation(float rot)
{
    // Examples: 7.0 gives about 0.717 and -7.0 gives about -0.717; NaN or an infinity gives no
    // rotation at all.
    return std::isfinite(rot) ? std::fmod(rot, FULL_TURN) : 0.0f;
}

// The tint's bytes in memory order are red, green, blue and alpha.
void ColourToFloats(Uint32 Colour, float* pOut)
{
    Uint8 Bytes[4];
    // Copying the bytes rather than shifting keeps the channel order that of memory; each byte
    // maps to 0..1, so 255 becomes 1.0 and 128 about 0.502.
    std::memcpy(Bytes, &Colour, sizeof(Bytes));
    for (int i = 0; i < 4; ++i)
        pOut[i] = static_cast<float>(Bytes[i]) / 255.0f;
}
} // namespace

bool cAnimInstance::DrawAnimation(bool Mirror, Uint32 Colour, const std::list<sLinkedAnim>* pAnimLinks,
                                  Point2D* pCenter) const
{
    // Entry point: the recursion that draws linked animations starts at depth 0.
    return DrawAnimation(Mirror, Colour, pAnimLinks, pCenter, 0);
}

void cAnimInstance::DrawLinks(bool Mirror, Uint32 Colour, bool Close, bool Far,
                              const std::list<sLinkedAnim>* pAnimLinks) const
{
    DrawLinks(Mirror, Colour, Close, Far, pAnimLinks, 0);
}

// Order of drawing: links behind the frame (the Close pass), then the frame itself, then links in
// front (the Far pass). Every failure path logs a reason and returns false.
bool cAnimInstance::DrawAnimation(bool Mirror, Uint32 Colour, const std::list<sLinkedAnim>* pAnimLinks,
                                  Point2D* pCenter, int Depth) const
{
    if (!m_pAnim)
    {
        g_Logger << "Got no instance\n";
        return false;
    }
    const int Which = GetFrameNum();
    if (Which < 0)
    {
        g_Logger << "Invalid frame number\n";
        return false;
    }
    if (m_pAnim->GetNumFrames() == 0)
    {
        g_Logger << "Got no frames\n";
        return false;
    }
    c2DGraphics* pGfx = c2DGraphics::GetSingletonPointer();
    if (!pGfx)
        return false;
    const sAnimFrame& Frame = (*m_pAnim)[Which];
    SDL_Rect Src;
    Src.x = Frame.x;
    Src.y = Frame.y;
    Src.w = static_cast<Uint16>(Frame.w);
    Src.h = static_cast<Uint16>(Frame.h);

    // Drawn before the frame's offset and mirror are pushed, so these links use the caller's
    // transform and lie behind the frame.
    DrawLinks(Mirror, Colour, true, false, pAnimLinks, Depth);

    pGfx->PushMatrix();
    // Mirroring negates the frame's x offset and scales x by -1, so the frame flips about the
    // instance's origin.
    if (Mirror)
    {
        pGfx->SetPos(-Frame.off_x, Frame.off_y);
        pGfx->SetScale(-1.0f, 1.0f);
    }
    else
    {
        pGfx->SetPos(Frame.off_x, Frame.off_y);
    }
    if (!Frame.pImage)
    {
        g_Logger << "Cannot find bitmap\n";
        // The matrix was already pushed, so this path pops it before returning; every return after
        // PushMatrix pops it once.
        pGfx->PopMatrix();
        return false;
    }
    float Tint[4];
    ColourToFloats(Colour, Tint);
    // pCenter is set when DrawLinks draws a linked frame: that frame is drawn around its own link
    // point, not its corner.
    const bool Drawn = pCenter ? Frame.pImage->Draw(&Src, Tint, Trunc(pCenter->x), Trunc(pCenter->y))
                               : Frame.pImage->Draw(&Src, Tint);
    if (Drawn)
    {
        pGfx->PopMatrix();
        // Drawn after the pop, so the front links do not inherit the frame's offset or its -1
        // scale; DrawLinks mirrors their places itself.
        DrawLinks(Mirror, Colour, false, true, pAnimLinks, Depth);
        return true;
    }
    g_Logger << "Unable to draw image: ";
    if (!Frame.pImage->GetHandle())
        g_Logger << "Cannot get handle. ";
    if (!Frame.pImage->GetSurf())
        g_Logger << "Cannot get surface. ";
    g_Logger << "\n";
    pGfx->PopMatrix();
    return false;
}

void cAnimInstance::DrawLinks(bool Mirror, Uint32 Colour, bool Close, bool Far,
                              const std::list<sLinkedAnim>* pAnimLinks, int Depth) const
{
    // Depth counts levels of nesting: at depth 8 nothing more is drawn, which ends any cycle of
    // links.
    if (!m_pAnim || Depth >= ANIM_LINK_MAX_DEPTH)
        return;
    c2DGraphics* pGfx = c2DGraphics::GetSingletonPointer();
    const int Which = GetFrameNum();
    if (!pGfx || Which < 0 || Which >= m_pAnim->GetNumFrames())
        return;
    const sAnimFrame& Frame = (*m_pAnim)[Which];
    if (Frame.Links.empty())
        return;

    // A const instance reads its animation's links: the list is not changed here.
    std::list<sLinkedAnim>& Own = const_cast<cAnim*>(m_pAnim)->GetLinks();
    if (Own.empty() && (!pAnimLinks || pAnimLinks->empty()))
        return;
    // A copy is sorted so the animation's own list keeps its order; stable_sort keeps the own
    // links ahead of the passed ones whenever sLinkedAnim's comparison ranks them equal.
    std::vector<sLinkedAnim> Links(Own.begin(), Own.end());
    if (pAnimLinks)
        Links.insert(Links.end(), pAnimLinks->begin(), pAnimLinks->end());
    std::stable_sort(Links.begin(), Links.end());

    const float HalfW = static_cast<float>(Frame.w) / 2.0f;
    const float HalfH = static_cast<float>(Frame.h) / 2.0f;
    // For each link point of the current frame, every linked animation whose current frame has a
    // point with the same id is drawn there. One linked animation can therefore appear at several
    // points.
    for (const sAnimLink& A : Frame.Links)
    {
        for (const sLinkedAnim& L : Links)
        {
            if ((L.ZOrder < 0 && !Close) || (L.ZOrder > 0 && !Far))
                continue;
            if (!L.pAnim || L.pAnim->GetNumFrames() == 0)
                continue;
            // The linked animation follows this instance's elapsed time, wrapped into its own
            // length: with a length of 500 and an elapsed time of 1200 it shows time 200. A length
            // of 0 always shows time 0.
            const float Length = L.pAnim->GetLength();
            float Elapsed = 0.0f;
            if (Length > 0.0f)
            {
                Elapsed = m_AnimElapsed;
                if (Elapsed >= Length)
                    Elapsed = std::fmod(Elapsed, Length);
                if (!std::isfinite(Elapsed))
                    Elapsed = 0.0f;
            }
            // A throwaway instance picks the linked frame and draws it. It gets no extra links, so
            // nested levels draw only their animations' own links.
            cAnimInstance Temp;
            Temp.SetAnim(L.pAnim);
            Temp.SetTime(Length, Elapsed);
            const int LinkedFrame = Temp.GetFrameNum();
            if (LinkedFrame < 0)
                continue;
            const sAnimFrame& Linked = (*L.pAnim)[LinkedFrame];
            const sAnimLink* pB = nullptr;
            for (const sAnimLink& B : Linked.Links)
                if (B.id == A.id)
                {
                    pB = &B;
                    break;
                }
            if (!pB)
                continue;

            // The point is measured from the frame's centre. Example: a 40x20 frame with a link at
            // (30,10) gives P = (10,0); mirrored, P.x = 20 - 30 = -10.
            Point2D P(A.p.x - HalfW, A.p.y - HalfH);
            if (Mirror)
                P.x = HalfW - A.p.x;
            // The link's rotation and those of both link points add up; mirroring reverses the
            // turn.
            float R = L.Rotation + A.Rotation + pB->Rotation;
            if (Mirror)
                R = -R;
            // The linked frame is drawn around its matching point, so that point lands on P.
            Point2D Center = pB->p;
            pGfx->PushMatrix();
            pGfx->SetPos(P);
            pGfx->SetRotation(R, true);
            Temp.DrawAnimation(Mirror, Colour, nullptr, &Center, Depth + 1);
            pGfx->PopMatrix();
        }
    }
}

void cEntity::Paint(float off_x, float off_y, bool Bindings)
{
    c2DGraphics* pGfx = c2DGraphics::GetSingletonPointer();
    if (!pGfx || !Paintable(m_Position, off_x, off_y))
        return;
    // Paintable has already bounded both differences to ±16384, so they fit Sint16.
    const Sint16 x = Trunc16(m_Position.x - off_x);
    const Sint16 y = Trunc16(m_Position.y - off_y);

    if (m_Animation.GetAnim())
    {
        pGfx->PushMatrix();
        pGfx->SetPos(x, y);
        pGfx->SetScale(m_Scale);
        pGfx->SetRotation(DrawnRotation(m_Position.rot), true);
        // A left-facing entity is drawn mirrored.
        if (!m_Animation.DrawAnimation(m_Position.Direction == DIRECTION_LEFT, GetCurrentColour(&m_ColourStruct),
                                       nullptr, nullptr))
            g_Logger << "CAnnot draw animation: \"" << m_Animation.GetAnim()->GetName() << "\"?\n";
        pGfx->PopMatrix();
    }

    if (Bindings)
    {
        static const float Cyan[4] = {0.0f, 1.0f, 1.0f, 1.0f};
        pGfx->DrawBox(static_cast<Sint16>(x + m_BoundRect.x), static_cast<Sint16>(y + m_BoundRect.y),
                      static_cast<Sint16>(x + m_BoundRect.x + m_BoundRect.w),
                      static_cast<Sint16>(y + m_BoundRect.y + m_BoundRect.h), Cyan);
    }

    // Entities with no maximum HP draw no bar, which also keeps the ratio below from dividing by
    // zero.
    if (m_Health.HP > 0.0f)
    {
        // Kept within the bar: a current value outside 0 to HP would move
        // it off the entity and give colours outside 0 to 1.
        float Ratio = m_Health.CurrentHP / m_Health.HP;
        // A NaN ratio fails the first test and becomes 0.
        Ratio = Ratio > 0.0f ? (Ratio < 1.0f ? Ratio : 1.0f) : 0.0f;
        // Example: x = 100 with 20 of 80 HP gives a ratio of 0.25, so x2 = 75 + 0.25 * 50 = 87.5
        // and X2 = 87. The coloured part runs from 75 to 87 in (0.75, 0.25, 0, 1), and the shade
        // from 87 to 125.
        const float x2 = static_cast<float>(x - HEALTH_BAR_HALF) + Ratio * 2.0f * HEALTH_BAR_HALF;
        const Sint16 X2 = Trunc16(x2);
        static const float Shade[4] = {0.0f, 0.0f, 0.0f, 0.5f};
        static const float White[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        const float Bar[4] = {1.0f - Ratio, Ratio, 0.0f, 1.0f};
        const Sint16 Left = static_cast<Sint16>(x - HEALTH_BAR_HALF);
        const Sint16 Right = static_cast<Sint16>(x + HEALTH_BAR_HALF);
        const Sint16 Top = static_cast<Sint16>(y - HEALTH_BAR_TOP);
        const Sint16 Bottom = static_cast<Sint16>(y - HEALTH_BAR_BOTTOM);
        pGfx->DrawFillBox(X2, Top, Right, Bottom, Shade);
        pGfx->DrawFillBox(Left, Top, X2, Bottom, Bar);
        pGfx->DrawBox(Left, static_cast<Sint16>(Top - 1), Right, Bottom, White);
        pGfx->DrawLine(X2, Top, X2, Bottom, White);
    }
}

void cChar::Paint(float off_x, float off_y, bool Bindings)
{
    c2DGraphics* pGfx = c2DGraphics::GetSingletonPointer();
    if (!pGfx || !Paintable(GetPosition(), off_x, off_y))
        return;
    const Sint16 x = Trunc16(GetPosition().x - off_x);
    const Sint16 y = Trunc16(GetPosition().y - off_y);

    // The weapon is linked into the character's animation for this draw only.
    cAnim* pCharAnim = GetAnimation().GetAnim();
    std::list<sLinkedAnim>* pLinks = nullptr;
    const sWeaponInstance* pWeapon = m_Inventory.GetSelectedWeapon();
    cAnimList* pAnims = cAnimList::GetSingletonPointer();
    // The weapon is linked only when the character has an animation, a selected weapon and that
    // weapon's animation can be found.
    if (pCharAnim && pWeapon && pWeapon->pWeapon && pAnims)
    {
        if (cAnim* pWeaponAnim = pAnims->GetAnim(pWeapon->pWeapon->GetAnim().c_str()))
        {
            const float rot = DrawnRotation(GetPosition().rot);
            // Example: an aim of 0.5 with no rotation gives 0.5 when facing right and about 2.64
            // when facing left.
            const float Rotation = GetPosition().Direction != DIRECTION_LEFT
                                       ? m_AimAngle - rot
                                       : WEAPON_MIRROR_ANGLE - m_AimAngle + rot;
            // The list belongs to the animation, so every character using it would see the weapon.
            // That is why it is removed right after the draw; without the pop_back below, weapons
            // would pile up frame after frame.
            pLinks = &pCharAnim->GetLinks();
            pLinks->emplace_back(pWeaponAnim, WEAPON_LINK_ZORDER, Rotation);
        }
    }

    // DrawLinks copies this list, so the weapon drawn here is the one appended above.
    cEntity::Paint(off_x, off_y, Bindings);

    if (pLinks)
        pLinks->pop_back();

    pGfx->PushMatrix();
    pGfx->SetPos(x, static_cast<float>(y - NAME_ABOVE));
    if (cFont* pFont = pGfx->GetDefaultFont())
        pFont->DrawString(GetColouredName(-1).c_str(), DS_ALIGN_CENTER, nullptr);
    pGfx->PopMatrix();
}

namespace
{
// Column and row of tile n in the tile-set image; false outside the set.
bool TilePlace(short n, Uint16 CountX, Uint16 CountY, int* pCol, int* pRow)
{
    // Tile numbers start at 1, and 0 or less is no tile. Example: 8 by 4 tiles, n = 10 gives
    // column 1, row 1; n = 32 gives column 7, row 3; n = 33 is refused.
    if (n <= 0 || CountX == 0 || n > static_cast<int>(CountX) * CountY)
        return false;
    *pCol = (n - 1) % CountX;
    *pRow = (n - 1) / CountX;
    return true;
}
} // namespace

void cTileSet::Draw(short n) const
{
    int Col, Row;
    if (!m_pTileSet || !TilePlace(n, m_TileCountX, m_TileCountY, &Col, &Row))
        return;
    SDL_Rect Src;
    Src.x = static_cast<Sint16>(Col * m_TileWidth);
    Src.y = static_cast<Sint16>(Row * m_TileHeight);
    Src.w = m_TileWidth;
    Src.h = m_TileHeight;
    // Drawn at the current transform's origin; DrawMap moves that origin from tile to tile.
    m_pTileSet->Draw(&Src, nullptr, 0, 0);
}

// Samples the pixel at the tile's centre and returns the raw value in the tile-set image's own
// format. It returns 0 when there is no image, the number is out of range, the pixel is outside
// the image or locking fails.
Uint32 cTileSet::GetColour(short n) const
{
    int Col, Row;
    SDL_Surface* pSurf = m_pTileSet ? m_pTileSet->GetSurf() : nullptr;
    if (!pSurf || !TilePlace(n, m_TileCountX, m_TileCountY, &Col, &Row))
        return 0;
    // Example: 32-pixel tiles in column 1 sample x = 32 + 16 = 48.
    const int x = Col * m_TileWidth + m_TileWidth / 2;
    const int y = Row * m_TileHeight + m_TileHeight / 2;
    // A tile set larger than its image names pixels that do not exist.
    if (x >= pSurf->w || y >= pSurf->h)
        return 0;
    if (SDL_MUSTLOCK(pSurf) && SDL_LockSurface(pSurf) < 0)
        return 0;
    const Uint32 c = getpixel(pSurf, x, y);
    if (SDL_MUSTLOCK(pSurf))
        SDL_UnlockSurface(pSurf);
    return c;
}

// Draws the optional background and then the visible tiles into the area W pixels wide and Bottom
// pixels tall. off_x and off_y are the view's corner in level pixels; a level smaller than the
// area gets black bars.
void cLevel::DrawMap(c2DGraphics& Graphics, float off_x, float off_y, int Bottom, bool DrawBG) const
{
    const int w = GetPxWidth();
    const int h = GetPxHeight();
    if (!m_pTileSet || w <= 0 || h <= 0)
        return;
    const int W = Graphics.GetResX();
    const int tw = m_pTileSet->GetTileWidth();
    const int th = m_pTileSet->GetTileHeight();
    if (tw <= 0 || th <= 0)
        return;

    if (m_pBG && DrawBG && m_pBG->GetSurf())
    {
        const int bgW = m_pBG->GetWidth();
        const int bgH = m_pBG->GetHeight();
        // The picture scrolls in proportion from its first to its last view.
        float bx = w == W ? 0.0f : static_cast<float>(bgW - W) * off_x / static_cast<float>(w - W);
        float by = h == Bottom ? 0.0f : static_cast<float>(bgH - Bottom) * off_y / static_cast<float>(h - Bottom);
        // A picture larger than the level scrolls one to one with the view instead.
        if (bgW > w)
            bx = off_x;
        if (bgH > h)
            by = off_y;
        // Clamped so the source rectangle stays inside the picture.
        bx = std::min(bx, static_cast<float>(bgW - W));
        by = std::min(by, static_cast<float>(bgH - Bottom));
        Graphics.PushMatrix();
        SDL_Rect Src;
        Src.x = Trunc16(bx);
        Src.y = Trunc16(by);
        Src.w = static_cast<Uint16>(W);
        Src.h = static_cast<Uint16>(Bottom);
        // A picture narrower than the screen is drawn whole and centred.
        if (bgW < W)
        {
            Src.x = 0;
            Src.w = static_cast<Uint16>(bgW);
            Graphics.SetPos(static_cast<float>((W - bgW) / 2), 0.0f);
        }
        if (bgH < Bottom)
        {
            Src.y = 0;
            Src.h = static_cast<Uint16>(bgH);
            Graphics.SetPos(0.0f, static_cast<float>((Bottom - bgH) / 2));
        }
        m_pBG->Draw(&Src, nullptr, 0, 0);
        Graphics.PopMatrix();
    }

    // Example: off_x = 100 with 32-pixel tiles on an 800-wide screen gives tiles 3 to 28 (x_end
    // 29) and dx = 4.
    int x_start = Trunc(off_x / static_cast<float>(tw));
    int y_start = Trunc(off_y / static_cast<float>(th));
    int x_end = Trunc((static_cast<float>(W) + off_x) / static_cast<float>(tw)) + 1;
    int y_end = Trunc((static_cast<float>(Bottom) + off_y) / static_cast<float>(th)) + 1;
    const int dx = Trunc16(off_x) % tw;
    const int dy = Trunc16(off_y) % th;
    Graphics.PushMatrix();
    static const float Black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Example: a level 640 wide on an 800-wide screen at off_x = -80 gives x_start = -2 and dx =
    // -16, since % keeps the sign, so Bar = 64 + 16 = 80. Bars fill 0 to 80 and 720 to 800, and
    // the two shifts total 80.
    if (w < W)
    {
        const int Bar = -x_start * tw - dx;
        Graphics.DrawFillBox(0, 0, static_cast<Sint16>(Bar), static_cast<Sint16>(Bottom), Black);
        Graphics.DrawFillBox(static_cast<Sint16>(W - Bar), 0, static_cast<Sint16>(W), static_cast<Sint16>(Bottom),
                             Black);
        Graphics.SetPos(static_cast<float>(-x_start * tw), 0.0f);
    }
    if (h < Bottom)
    {
        const int Bar = -y_start * th - dy;
        Graphics.DrawFillBox(0, 0, static_cast<Sint16>(W), static_cast<Sint16>(Bar), Black);
        Graphics.DrawFillBox(0, static_cast<Sint16>(Bottom - Bar - 1), static_cast<Sint16>(W),
                             static_cast<Sint16>(Bottom), Black);
        Graphics.SetPos(0.0f, static_cast<float>(-y_start * th));
    }
    // Clamped to the level's tiles so m_Tile, indexed by column then row, is never read outside
    // its range.
    x_start = std::max(x_start, 0);
    y_start = std::max(y_start, 0);
    x_end = std::min(x_end, GetWidth());
    y_end = std::min(y_end, GetHeight());

    // The part-tile offset makes the tiles scroll by pixels rather than by whole tiles.
    Graphics.SetPos(static_cast<float>(-dx), static_cast<float>(-dy));
    for (int y = y_start; y < y_end; ++y)
    {
        // Each row steps right one tile at a time, then pops back to the row's start and moves
        // down one tile.
        Graphics.PushMatrix();
        for (int x = x_start; x < x_end; ++x)
        {
            m_pTileSet->Draw(m_Tile[x][y].Tile);
            Graphics.SetPos(static_cast<float>(tw), 0.0f);
        }
        Graphics.PopMatrix();
        Graphics.SetPos(0.0f, static_cast<float>(th));
    }
    Graphics.PopMatrix();
}

// Builds a surface of Scale x Scale pixels per tile and hands it to the caller.
SDL_Surface* cLevel::DrawMinimap(Uint8 Scale) const
{
    const int Width = GetWidth() * Scale;
    const int Height = GetHeight() * Scale;
    SDL_Surface* pMap = SDL_Create32Surface(Width, Height);
    if (!pMap)
        return nullptr;
    // If locking fails, the surface is returned unfilled.
    if (SDL_MUSTLOCK(pMap) && SDL_LockSurface(pMap) < 0)
        return pMap;
    const Uint32 Empty = SDL_MapRGBA(pMap->format, 0, 0, 0, MINIMAP_EMPTY_ALPHA);
    cImage* pImage = m_pTileSet ? m_pTileSet->GetImage() : nullptr;
    // Without a tile-set image every pixel stays empty.
    SDL_PixelFormat* pTileFormat = pImage && pImage->GetSurf() ? pImage->GetSurf()->format : nullptr;
    // One colour per tile: every pixel of a tile's square is the same.
    for (int tx = 0; tx < GetWidth(); ++tx)
        for (int ty = 0; ty < GetHeight(); ++ty)
        {
            Uint32 Pixel = Empty;
            const Sint16 n = m_Tile[tx][ty].Tile;
            if (n != 0 && pTileFormat)
            {
                // Decoded by the tile-set image's own format, as its upload
                // and its software drawing do, so the colour matches the
                // screen in both back ends.
                Uint8 r, g, b, a;
                SDL_GetRGBA(m_pTileSet->GetColour(n), pTileFormat, &r, &g, &b, &a);
                if (a > MINIMAP_MIN_TILE_ALPHA)
                    Pixel = SDL_MapRGBA(pMap->format, r, g, b, static_cast<Uint8>((a * 191) / 256));
            }
            // Every pixel of the tile's square gets the same value.
            for (int py = ty * Scale; py < (ty + 1) * Scale; ++py)
                for (int px = tx * Scale; px < (tx + 1) * Scale; ++px)
                    putpixel(pMap, px, py, Pixel);
        }
    if (SDL_MUSTLOCK(pMap))
        SDL_UnlockSurface(pMap);
    return pMap;
}

#endif
