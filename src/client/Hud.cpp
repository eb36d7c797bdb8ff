// The game screen's heads-up display: panels, health ring, mini-map with
// its marks and edge arrows, the selected weapon, the chat line and board,
// and the score board.
#include <cmath>
#include <cstdio>

#include "App.h"
#include "Level.h"
#include "PlayerColour.h"
#include "Team.h"
#include "framework/Logger.h"

namespace
{
// Mini-map pixels per tile.
constexpr Uint8 MINIMAP_SCALE = 2;
// The mini-map's distance from the screen's top and right edges.
constexpr int MINIMAP_MARGIN = 15;
// Half the side of a square mark, and the radius of a round one.
constexpr int MARK_HALF = 2;
constexpr int MARK_RADIUS = 3;
// Health ratios below which the heart beats, fastest first, and the pause
// after each beat in milliseconds.
struct sHeartBeat
{
    float Below;
    const char* Sound;
    Uint32 Pause;
};
constexpr sHeartBeat HEART_BEATS[] = {
    {0.15f, "heartbeat_fastest.ogg", 500},
    {0.3f, "heartbeat_faster.ogg", 900},
    {0.5f, "heartbeat.ogg", 1900},
};
constexpr int HEARTBEAT_VOLUME = 128;
// The chat board's fade in milliseconds, and its distance below the chat line.
constexpr float CHAT_FADE_MS = 750.0f;
constexpr float CHAT_BOARD_BELOW = 25.0f;
// Score board: the left edge's distance left of the centre, its top, the
// row height and the columns.
constexpr float SCORE_LEFT = 225.0f;
constexpr float SCORE_TOP = 200.0f;
constexpr float SCORE_ROW = 20.0f;
constexpr float SCORE_COLUMNS[] = {0.0f, 275.0f, 350.0f, 425.0f};
constexpr float TWO_PI = 6.2831853f;

// Drawing takes 16-bit screen coordinates; a mark or box placed beyond
// this, with its few pixels of size, would wrap around to a wrong place.
constexpr double DRAW_COORD_LIMIT = 32000.0;

const float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};

float Clamp01(float v)
{
    if (!(v > 0.0f))
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// A screen coordinate computed in double precision, refused (false) when
// it lies outside what the renderer takes, or is not a number.
bool ToScreen(double v, Sint16& Out)
{
    if (!(v >= -DRAW_COORD_LIMIT && v <= DRAW_COORD_LIMIT))
        return false;
    Out = static_cast<Sint16>(v);
    return true;
}
}  // namespace

void cApp::UpdateMiniMap()
{
    if (!m_Camera.pLevel || m_Camera.pLevel == m_MiniMapLevel)
        return;
    m_MiniMapLevel = m_Camera.pLevel;
    m_MiniMap.Free();
    m_MiniMap.SetSurf(m_MiniMapLevel->DrawMinimap(MINIMAP_SCALE));
    m_MiniMap.OptimizeSurface();
    m_MiniMap.CreateTexture(false);
}

void cApp::DrawHud(int View)
{
    const int H = g_Res.Height;
    const bool HaveMe = m_MyNr >= 0 && m_MyNr < static_cast<short>(m_Char.size());
    m_Graphics.PushMatrix();
    if (m_pPanelTop)
        m_pPanelTop->Draw(nullptr, nullptr, 0, 0);
    if (HaveMe)
        DrawHealth(m_Char[m_MyNr]);
    m_Graphics.PopMatrix();

    if (m_pPanelBot)
    {
        m_Graphics.PushMatrix();
        m_Graphics.SetPos(0.0f, static_cast<float>(H - m_pPanelBot->GetHeight()));
        m_pPanelBot->Draw(nullptr, nullptr, 0, 0);
        m_Graphics.PopMatrix();
    }

    if (m_Camera.pLevel)
        DrawMinimapView(*m_Camera.pLevel, View);
    if (HaveMe)
        DrawWeaponText(m_Char[m_MyNr]);
    DrawChat();
    if (m_TabPressed)
        ShowScoreBoard();
}

void cApp::DrawHealth(const cChar& Me)
{
    const sHealth& Health = Me.GetHealth();
    // An HP of 0 (or a current value outside it) must not index outside the ring.
    const float r = Health.HP > 0.0f ? Clamp01(Health.CurrentHP / Health.HP) : 0.0f;
    const float Left = 2.0f * m_ResDiff.x, Top = 2.0f * m_ResDiff.y;
    int w = 0, h = 0;
    if (m_pLifeBar && m_pLifeBar->GetSurf())
    {
        w = m_pLifeBar->GetWidth();
        h = m_pLifeBar->GetHeight();
        const int f = static_cast<int>(static_cast<float>(h) * r);
        if (f > 0)
        {
            SDL_Rect Src = {0, static_cast<Sint16>(h - f), static_cast<Uint16>(w), static_cast<Uint16>(f)};
            m_Graphics.PushMatrix();
            m_Graphics.SetPos(Left, Top + static_cast<float>(h - f));
            m_pLifeBar->Draw(&Src, nullptr, 0, 0);
            m_Graphics.PopMatrix();
        }
    }
    char Text[16];
    std::snprintf(Text, sizeof Text, "%i%%", static_cast<int>(r * 100.0f));
    const float Colour[4] = {1.0f - r, r, 0.0f, 1.0f};
    m_Graphics.PushMatrix();
    m_Graphics.SetPos(Left + static_cast<float>(w / 2), Top + static_cast<float>(h / 2));
    m_Font.DrawString(Text, DS_ALIGN_CENTER, Colour);
    m_Graphics.PopMatrix();

    const Uint32 Now = GetTime();
    if (Now > m_HeartBeatTimer && r > 0.0f)
        for (const sHeartBeat& Beat : HEART_BEATS)
            if (r < Beat.Below)
            {
                PlaySound(Beat.Sound, HEARTBEAT_VOLUME, 255, 255);
                m_HeartBeatTimer = Now + Beat.Pause;
                break;
            }
}

void cApp::DrawMinimapView(cLevel& Level, int View)
{
    const int W = g_Res.Width, H = g_Res.Height;
    const int Lw = Level.GetPxWidth(), Lh = Level.GetPxHeight();
    const cTileSet* pTiles = Level.GetTileSet();
    if (Lw <= 0 || Lh <= 0 || !pTiles || !m_MiniMap.GetSurf())
        return;
    const double TileW = pTiles->GetTileWidth(), TileH = pTiles->GetTileHeight();
    const int mx = W - m_MiniMap.GetWidth() - MINIMAP_MARGIN;
    const int my = MINIMAP_MARGIN;
    m_Graphics.PushMatrix();
    m_Graphics.SetPos(static_cast<float>(mx), static_cast<float>(my));
    m_MiniMap.Draw(nullptr, nullptr, 0, 0);
    m_Graphics.PopMatrix();
    const float sx = static_cast<float>(m_MiniMap.GetWidth()) / static_cast<float>(Lw);
    const float sy = static_cast<float>(m_MiniMap.GetHeight()) / static_cast<float>(Lh);

    const bool HaveMe = m_MyNr >= 0 && m_MyNr < static_cast<short>(m_Char.size());
    const float a = std::atan(static_cast<float>(View) / static_cast<float>(W));
    const float Pi = TWO_PI / 2.0f;
    for (sEntity& Entry : m_EntityList)
    {
        const cEntity* pEntity = Entry.pEntity;
        if (!pEntity || pEntity->GetMiniMapDisplay().Type == MINIMAP_NONE || pEntity->GetPosition().pLevel != &Level)
            continue;
        const sPosition& Pos = pEntity->GetPosition();
        const GL_Colour& Colour = pEntity->GetMiniMapDisplay().Colour;
        const bool Outside =
            Pos.x < m_Camera.x || Pos.x > m_Camera.x + W || Pos.y < m_Camera.y || Pos.y > m_Camera.y + View;
        if (m_pArrow && Outside && HaveMe)
        {
            // In double precision: the distance between two places of any
            // finite size has no overflow there.
            const double dx = static_cast<double>(Pos.x) - m_Char[m_MyNr].GetPosition().x;
            const double dy = static_cast<double>(Pos.y) - m_Char[m_MyNr].GetPosition().y;
            const double d = std::hypot(dx, dy);
            // No direction at distance 0: no arrow.
            if (d > 0.0 && std::isfinite(d))
            {
                const float t = GetAngle(static_cast<float>(dx / d), static_cast<float>(dy / d));
                const float wa = static_cast<float>(m_pArrow->GetWidth());
                const float Reach = static_cast<float>(View) - wa;
                Point2D P;
                if (t > Pi - a && t < Pi + a)
                    P = Point2D(wa, static_cast<float>(View / 2) + std::sin(t) * Reach);
                else if (t > a && t < Pi - a)
                    P = Point2D(static_cast<float>(W / 2) + std::cos(t) * Reach, Reach);
                else if (t > Pi + a && t < TWO_PI - a)
                    P = Point2D(static_cast<float>(W / 2) + std::cos(t) * Reach, wa);
                else
                    P = Point2D(static_cast<float>(W) - wa, static_cast<float>(View / 2) + std::sin(t) * Reach);
                const float Tint[4] = {Colour.r, Colour.g, Colour.b, 0.5f};
                m_Graphics.PushMatrix();
                m_Graphics.SetPos(P);
                m_Graphics.SetRotation(t, true);
                m_pArrow->Draw(nullptr, Tint);
                m_Graphics.PopMatrix();
            }
        }
        // The integer arithmetic of the mark's place, trunc(x) * scale /
        // tile, done where a position of any size cannot overflow it; an
        // entity far outside the level gets no mark.
        Sint16 qx, qy;
        if (!ToScreen(std::trunc(std::trunc(static_cast<double>(Pos.x)) * MINIMAP_SCALE / TileW) + mx, qx) ||
            !ToScreen(std::trunc(std::trunc(static_cast<double>(Pos.y)) * MINIMAP_SCALE / TileH) + my, qy))
            continue;
        if (pEntity->GetMiniMapDisplay().Type == MINIMAP_PLAYER)
            m_Graphics.DrawFillBox(static_cast<Sint16>(qx - MARK_HALF), static_cast<Sint16>(qy - MARK_HALF),
                                   static_cast<Sint16>(qx + MARK_HALF), static_cast<Sint16>(qy + MARK_HALF),
                                   Colour.GetpFloat());
        else if (pEntity->GetMiniMapDisplay().Type == MINIMAP_QUEST)
            m_Graphics.DrawCircle(static_cast<Sint16>(qx), static_cast<Sint16>(qy), MARK_RADIUS, Colour.GetpFloat());
    }
    Sint16 x1, y1, x2, y2;
    if (ToScreen(m_Camera.x * sx + mx, x1) && ToScreen(m_Camera.y * sy + my, y1) &&
        ToScreen((m_Camera.x + W) * sx + mx, x2) && ToScreen((m_Camera.y + H) * sy + my, y2))
        m_Graphics.DrawBox(x1, y1, x2, y2, WHITE);
}

void cApp::DrawWeaponText(const cChar& Me)
{
    const sWeaponInstance* pWeapon = Me.GetInventory().GetSelectedWeapon();
    if (!pWeapon || !pWeapon->pWeapon)
        return;
    const cWeapon& Weapon = *pWeapon->pWeapon;
    std::string Text = Weapon.GetName() + " ";
    const int Max = Weapon.GetMaxAmmo();
    if (Max < 0)
        Text += "N/A";
    else
    {
        // A maximum of 0 shows white rather than dividing by it.
        const float q = Max > 0 ? Clamp01(static_cast<float>(pWeapon->Ammo) / static_cast<float>(Max)) : 1.0f;
        Text += "|c" + GL_Colour(1.0f, q, q, 1.0f).GetColourString() + std::to_string(pWeapon->Ammo) + "|r/" +
                std::to_string(Max);
    }
    m_Graphics.PushMatrix();
    m_Graphics.SetPos(15.0f, static_cast<float>(g_Res.Height - 20));
    m_Font.DrawString(Text.c_str(), DS_ALIGN_LEFT, nullptr);
    m_Graphics.PopMatrix();
}

void cApp::DrawChat()
{
    const SDL_Rect& Field = m_GUIChat.GetPos();
    m_Graphics.PushMatrix();
    m_Graphics.SetPos(static_cast<float>(Field.x - 50), static_cast<float>(Field.y + 10));
    if (m_GUIBase.FindObject(m_GUIChat))
    {
        const float Shade[4] = {0.0f, 0.0f, 0.0f, 0.33f};
        m_Graphics.DrawFillBox(0, -10, static_cast<Sint16>(Field.w + 50), 10, Shade);
        m_Font.DrawString("Chat: ", DS_ALIGN_LEFT, WHITE);
    }
    m_Graphics.SetPos(0.0f, CHAT_BOARD_BELOW);
    m_Chat.Draw(-1, CHAT_FADE_MS);
    m_Graphics.PopMatrix();
}

void cApp::ShowScoreBoard()
{
    m_Graphics.PushMatrix();
    m_Graphics.SetPos(static_cast<float>(g_Res.Width) / 2.0f - SCORE_LEFT, SCORE_TOP);
    const char* Header[] = {"Nickname", "Score", "Deaths", "Level"};
    auto Row = [&](const std::string* Cells, const float* Colour)
    {
        for (int i = 0; i < 4; ++i)
        {
            m_Graphics.PushMatrix();
            m_Graphics.SetPos(SCORE_COLUMNS[i], 0.0f);
            m_Font.DrawString(Cells[i].c_str(), DS_ALIGN_LEFT, Colour);
            m_Graphics.PopMatrix();
        }
    };
    const std::string Titles[4] = {Header[0], Header[1], Header[2], Header[3]};
    Row(Titles, WHITE);
    for (size_t i = 0; i < m_Char.size(); ++i)
    {
        const cChar& Char = m_Char[i];
        if (!Char.GetPosition().pLevel)
            continue;
        m_Graphics.SetPos(0.0f, SCORE_ROW);
        if (!Char.GetName().empty() && Char.GetName()[0] == '|')
            g_Logger << "NAME: " << Char.GetName() << "\n";
        const int c = Char.GetTeam() ? Char.GetTeam()->GetIndex() : static_cast<int>(i);
        const std::string Cells[4] = {Char.GetName(), std::to_string(Char.GetScore()), std::to_string(Char.GetDeaths()),
                                      Char.GetPosition().pLevel->GetName()};
        Row(Cells, GetIndexColour(c).GetpFloat());
    }
    m_Graphics.PopMatrix();
}
