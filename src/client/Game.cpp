// The game screen: the camera, the world moved and drawn, the heads-up
// display (panels, health ring, mini-map, weapon, chat, score board), the
// clean-up on leaving, and the keys that open the in-game menu and the
// console.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "App.h"
#include "Level.h"
#include "PlayerColour.h"
#include "Team.h"
#include "framework/Logger.h"

namespace
{
// The bottom panel's height at the design size; the view ends above it.
constexpr float BOTTOM_PANEL_HEIGHT = 75.0f;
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
// Entries are checked in order and the first match wins, so the table must stay sorted by rising
// Below. For example, a ratio of 0.2 fails 0.15, matches 0.3, plays the faster beat and waits 900
// ms. At 0.5 or above nothing plays.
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
// These are x offsets of the four columns from the board's left edge, one for each cell that Row
// draws.
constexpr float SCORE_COLUMNS[] = {0.0f, 275.0f, 350.0f, 425.0f};
constexpr float TWO_PI = 6.2831853f;

// Drawing takes 16-bit screen coordinates; a mark or box placed beyond
// this, with its few pixels of size, would wrap around to a wrong place.
constexpr double DRAW_COORD_LIMIT = 32000.0;

const float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// The negated test sends zero, negatives and NaN to 0, since any comparison with NaN is false. For
// example, 1.4 gives 1, -0.2 gives 0, and NaN gives 0.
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
    // The negated range test also refuses NaN. The cast truncates toward zero, so -3.7 becomes -3.
    if (!(v >= -DRAW_COORD_LIMIT && v <= DRAW_COORD_LIMIT))
        return false;
    Out = static_cast<Sint16>(v);
    return true;
}

// The client's extrapolation of the last state the server sent. A speed or
// an acceleration near the float's limit would carry the entity to an
// infinite place; such a step leaves it where it was, at rest, until the
// server's next state.
void Advance(sPosition& Pos, float Elapsed)
{
    // A copy is kept so that a step which makes position or velocity non-finite can be undone; a
    // runaway acceleration shows up in the velocity it produces.
    const sPosition Before = Pos;
    Pos.Update(Elapsed);
    if (std::isfinite(Pos.x) && std::isfinite(Pos.y) && std::isfinite(Pos.x_vel) && std::isfinite(Pos.y_vel))
        return;
    Pos = Before;
    Pos.x_vel = Pos.y_vel = Pos.x_acc = Pos.y_acc = 0.0f;
}
} // namespace

bool cApp::FrameInGame(short Purpose)
{
    switch (Purpose)
    {
    case PURPOSE_INIT:
        // A link that breaks during play is reported by the connection screen.
        m_CnctState = CNCT_ERR_DISCON;
        // Reset on entry and on regaining focus, so a Tab held when the screen was left does not
        // keep the score board up.
        m_TabPressed = false;
        break;
    case PURPOSE_GOTFOCUS:
    case PURPOSE_BROUGHT_FORWARD:
        m_TabPressed = false;
        break;
    case PURPOSE_FRAME:
        GameFrame();
        break;
    case PURPOSE_SHUTDOWN:
        // Set before the network disconnects, so the Disconnect(int) callback for this drop
        // returns at once instead of posting a lost-link event.
        m_ShuttingDown = true;
        m_Network.Disconnect(-1);
        m_GUIKonsol.ClearText();
        // Also takes the characters out of their teams before they go.
        ClearWorld();
        break;
    default:
        break;
    }
    return true;
}

bool cApp::Spectating() const
{
    // The range is checked before indexing. A character that has no level also counts as
    // spectating.
    return m_MyNr < 0 || m_MyNr >= static_cast<short>(m_Char.size()) || !m_Char[m_MyNr].GetPosition().pLevel;
}

void cApp::PlaceCamera()
{
    // When playing, the whole position is copied, level included, and the camera's top-left is
    // moved so that the character's binding box sits centred. For example, W 800 and a box at x 0,
    // w 32 put camera.x at Me.x - 384.
    const int W = g_Res.Width, H = g_Res.Height;
    if (!Spectating())
    {
        const cChar& Me = m_Char[m_MyNr];
        const SDL_Rect& B = Me.GetBinding();
        m_Camera = Me.GetPosition();
        m_Camera.x -= static_cast<float>(W - (B.x + B.w)) / 2.0f;
        m_Camera.y -= static_cast<float>(H - (B.y + B.h)) / 2.0f;
        return;
    }
    // A spectator keeps the camera where it is while it has a level. Otherwise the camera jumps to
    // the first character that has one; if no character has a level, no world is drawn.
    if (m_Camera.pLevel)
        return;
    for (const cChar& Char : m_Char)
        if (Char.GetPosition().pLevel)
        {
            m_Camera = Char.GetPosition();
            return;
        }
}

void cApp::GameFrame()
{
    const int W = g_Res.Width, H = g_Res.Height;
    // This is the height of the play area above the scaled bottom panel; H 600 with m_ResDiff.y 1
    // gives 525.
    const int View = H - static_cast<int>(m_ResDiff.y * BOTTOM_PANEL_HEIGHT);
    // Scaled in place, so every update below works in game-speed time.
    m_Elapsed *= m_GameSpeed;
    PlaceCamera();

    // The mini-map is rebuilt only when the camera's level changes. ClearWorld resets
    // m_MiniMapLevel, so a new world's level gets a new map even if it lands at the old address.
    if (m_Camera.pLevel && m_Camera.pLevel != m_MiniMapLevel)
    {
        m_MiniMapLevel = m_Camera.pLevel;
        m_MiniMap.Free();
        m_MiniMap.SetSurf(m_MiniMapLevel->DrawMinimap(MINIMAP_SCALE));
        m_MiniMap.OptimizeSurface();
        m_MiniMap.CreateTexture(false);
    }

    cLevel* pLevel = m_Camera.pLevel;
    if (pLevel)
    {
        const int Lw = pLevel->GetPxWidth(), Lh = pLevel->GetPxHeight();
        // A level wider than the screen keeps the camera within 0..Lw-W. A narrower one gets a
        // negative offset that centres it; for example, Lw 600 and W 800 give x = -100. The same
        // rule applies vertically against View.
        if (Lw > W)
            m_Camera.x = std::fmin(std::fmax(m_Camera.x, 0.0f), static_cast<float>(Lw - W));
        else
            m_Camera.x = static_cast<float>((Lw - W) / 2);
        if (Lh > View)
            m_Camera.y = std::fmin(std::fmax(m_Camera.y, 0.0f), static_cast<float>(Lh - View));
        else
            m_Camera.y = static_cast<float>((Lh - View) / 2);
        pLevel->DrawMap(m_Graphics, m_Camera.x, m_Camera.y, View, m_DisplayBG);

        // Smoothing is off while entities are painted and restored afterwards to whatever it was.
        const int Smooth = m_Graphics.GetSmooth();
        m_Graphics.SetSmooth(0);
        // Every entity is advanced, whatever its level; only those on the camera's level are
        // painted.
        for (sEntity& Entry : m_EntityList)
        {
            cEntity* pEntity = Entry.pEntity;
            if (!pEntity)
                continue;
            Advance(pEntity->GetPosition(), m_Elapsed);
            pEntity->GetAnimation().Update(m_Elapsed, true);
            pEntity->GetHealth().Update(m_Elapsed);
            if (pEntity->GetPosition().pLevel == pLevel)
                pEntity->Paint(m_Camera.x, m_Camera.y, m_ShowBindings);
        }
        m_Graphics.SetSmooth(Smooth);
    }

    // This checks the range only, so unlike Spectating it also holds for a character without a
    // level, and the health and weapon displays still show.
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
        // The bottom panel is placed flush with the screen's bottom by its own height.
        m_Graphics.SetPos(0.0f, static_cast<float>(H - m_pPanelBot->GetHeight()));
        m_pPanelBot->Draw(nullptr, nullptr, 0, 0);
        m_Graphics.PopMatrix();
    }

    if (pLevel)
        DrawMinimapView(*pLevel, View);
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
        // The bar fills from the bottom: the source rectangle takes the image's bottom f rows and
        // draws them lowered by h - f. For example, h 100 and r 0.42 give f 42, a source at y 58,
        // drawn at Top + 58.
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
    // The percentage is truncated, so 0.999 shows 99%.
    std::snprintf(Text, sizeof Text, "%i%%", static_cast<int>(r * 100.0f));
    // The colour runs from red at 0 to green at 1; r 0.25 gives (0.75, 0.25, 0).
    const float Colour[4] = {1.0f - r, r, 0.0f, 1.0f};
    m_Graphics.PushMatrix();
    // The text is centred on the bar. Without a bar, w and h stay 0 and it centres on Left, Top.
    m_Graphics.SetPos(Left + static_cast<float>(w / 2), Top + static_cast<float>(h / 2));
    m_Font.DrawString(Text, DS_ALIGN_CENTER, Colour);
    m_Graphics.PopMatrix();

    const Uint32 Now = GetTime();
    // The timer holds the earliest time of the next beat. With r at 0 no beat plays.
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
    // Nothing at all is drawn for an empty level, a level without a tile set, or a mini-map
    // without a surface.
    if (Lw <= 0 || Lh <= 0 || !pTiles || !m_MiniMap.GetSurf())
        return;
    const double TileW = pTiles->GetTileWidth(), TileH = pTiles->GetTileHeight();
    // The map is anchored to the top-right corner, MINIMAP_MARGIN in from both edges.
    const int mx = W - m_MiniMap.GetWidth() - MINIMAP_MARGIN;
    const int my = MINIMAP_MARGIN;
    m_Graphics.PushMatrix();
    m_Graphics.SetPos(static_cast<float>(mx), static_cast<float>(my));
    m_MiniMap.Draw(nullptr, nullptr, 0, 0);
    m_Graphics.PopMatrix();
    // sx and sy turn level pixels into mini-map pixels for the view box only; the marks use the
    // tile size and MINIMAP_SCALE instead.
    const float sx = static_cast<float>(m_MiniMap.GetWidth()) / static_cast<float>(Lw);
    const float sy = static_cast<float>(m_MiniMap.GetHeight()) / static_cast<float>(Lh);

    const bool HaveMe = m_MyNr >= 0 && m_MyNr < static_cast<short>(m_Char.size());
    // a is the angle of the play area's diagonal, so W 800 and View 525 give about 0.58 rad. The
    // angle t chooses among four sectors bounded by ±a around 0 and Pi, and each sector puts the
    // arrow along a different screen edge.
    const float a = std::atan(static_cast<float>(View) / static_cast<float>(W));
    const float Pi = TWO_PI / 2.0f;
    for (sEntity& Entry : m_EntityList)
    {
        const cEntity* pEntity = Entry.pEntity;
        if (!pEntity || pEntity->GetMiniMapDisplay().Type == MINIMAP_NONE || pEntity->GetPosition().pLevel != &Level)
            continue;
        const sPosition& Pos = pEntity->GetPosition();
        const GL_Colour& Colour = pEntity->GetMiniMapDisplay().Colour;
        // Outside tests the entity against the camera's W by View rectangle; only entities off
        // that view get an arrow.
        const bool Outside = Pos.x < m_Camera.x || Pos.x > m_Camera.x + W || Pos.y < m_Camera.y ||
                             Pos.y > m_Camera.y + View;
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
                // Arrows are kept one arrow width in from the edges.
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
                // The arrow is tinted in the entity's mini-map colour at half alpha and rotated to
                // t.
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
        // For example, x 100.7 with tile width 32 gives trunc(100) * 2 / 32 = 6.25, so 6, plus mx.
        if (!ToScreen(std::trunc(std::trunc(static_cast<double>(Pos.x)) * MINIMAP_SCALE / TileW) + mx, qx) ||
            !ToScreen(std::trunc(std::trunc(static_cast<double>(Pos.y)) * MINIMAP_SCALE / TileH) + my, qy))
            continue;
        // Players get a 5 by 5 box (±2), quest entities a circle of radius 3. Other types get no
        // mark, though they may already have received an arrow.
        if (pEntity->GetMiniMapDisplay().Type == MINIMAP_PLAYER)
            m_Graphics.DrawFillBox(static_cast<Sint16>(qx - MARK_HALF), static_cast<Sint16>(qy - MARK_HALF),
                                   static_cast<Sint16>(qx + MARK_HALF), static_cast<Sint16>(qy + MARK_HALF),
                                   Colour.GetpFloat());
        else if (pEntity->GetMiniMapDisplay().Type == MINIMAP_QUEST)
            m_Graphics.DrawCircle(static_cast<Sint16>(qx), static_cast<Sint16>(qy), MARK_RADIUS, Colour.GetpFloat());
    }
    Sint16 x1, y1, x2, y2;
    // The view box is the camera's rectangle scaled by sx and sy, and it is drawn only when all
    // four corners convert.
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
    // A negative maximum shows "N/A". Otherwise the ammo count is tinted (1, q, q) with q =
    // Ammo/Max, from white when full toward red as it empties; 3/12 gives q 0.25.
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
    // The text sits 20 pixels above the screen's bottom and 15 in from the left.
    m_Graphics.SetPos(15.0f, static_cast<float>(g_Res.Height - 20));
    m_Font.DrawString(Text.c_str(), DS_ALIGN_LEFT, nullptr);
    m_Graphics.PopMatrix();
}

void cApp::DrawChat()
{
    const SDL_Rect& Field = m_GUIChat.GetPos();
    m_Graphics.PushMatrix();
    m_Graphics.SetPos(static_cast<float>(Field.x - 50), static_cast<float>(Field.y + 10));
    // The shade and the "Chat:" label show only while the chat field is on screen.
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
    // Each cell's own push and pop keep its column offset from carrying over to the next cell.
    auto Row = [&](const std::string* Cells, const float* Colour) {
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
        // Characters without a level are left off the board.
        if (!Char.GetPosition().pLevel)
            continue;
        m_Graphics.SetPos(0.0f, SCORE_ROW);
        if (!Char.GetName().empty() && Char.GetName()[0] == '|')
            g_Logger << "NAME: " << Char.GetName() << "\n";
        // The colour comes from the team's index, or from the list position for a character
        // without a team.
        const int c = Char.GetTeam() ? Char.GetTeam()->GetIndex() : static_cast<int>(i);
        const std::string Cells[4] = {Char.GetName(), std::to_string(Char.GetScore()),
                                      std::to_string(Char.GetDeaths()), Char.GetPosition().pLevel->GetName()};
        Row(Cells, GetIndexColour(c).GetpFloat());
    }
    m_Graphics.PopMatrix();
}

// ---- input while the game screen is on top ----

namespace
{
// Mouse motion reports wait until the pointer has moved this far (squared: 7 pixels).
constexpr float MOUSE_REPORT_DIST_SQR = 49.0f;
// A joystick axis outside this distance from the centre counts as held.
constexpr int JOY_DEAD_ZONE = 6400;
// The axis value a hat's made-up axis event carries.
constexpr Sint16 JOY_HAT_AXIS = 32000;
// Axis value per pixel a second of the joystick cursor; smaller speeds stop it.
constexpr float JOY_CURSOR_DIVISOR = 32.0f;
constexpr float JOY_CURSOR_MIN_SPEED = 2.0f;
// Joystick buttons that act as the mouse buttons and as the up key.
constexpr Uint8 JOY_BUTTON_UP = 2;
constexpr Uint8 JOY_BUTTON_LEFT = 4;
constexpr Uint8 JOY_BUTTON_RIGHT = 5;

bool IsReturn(SDLKey k)
{
    return k == SDLK_RETURN || k == SDLK_KP_ENTER;
}
} // namespace

void cApp::SendMove(int Key, bool Pressed)
{
    // Actions outside 0..KEY_MAX-1 are dropped before anything is sent.
    if (Key < 0 || Key >= KEY_MAX)
        return;
    cSerializer Out;
    PutMoveRequest(Out, Key, Pressed);
    m_Network.SendData(Out, Msg_MoveRequest, -1, false, false);
}

Point2D cApp::AimFrom(float x, float y) const
{
    // The aim runs from the character's place on screen (its position less the camera) to the
    // point. For example, pointer (500, 300), Me (1200, 800) and camera (800, 500) give (100, 0).
    // Without a character, the aim is taken from the level's origin on screen.
    if (m_MyNr < 0 || m_MyNr >= static_cast<short>(m_Char.size()))
        return Point2D(x - m_Camera.x, y - m_Camera.y);
    const sPosition& Me = m_Char[m_MyNr].GetPosition();
    return Point2D(x - (Me.x - m_Camera.x), y - (Me.y - m_Camera.y));
}

void cApp::SendSelection(const sSelectedWeapon& Before)
{
    // m_MyNr is indexed unchecked, so callers must first check HaveMe and take Before just before
    // changing the selection.
    cInventory& Inv = m_Char[m_MyNr].GetInventory();
    const sSelectedWeapon After = Inv.GetSelected();
    if (After == Before)
        return;
    // The server confirms a change; until then the old weapon stays shown.
    Inv.SelectLast();
    cSerializer Out;
    PutSelectWeaponToServer(Out, After);
    m_Network.SendData(Out, Msg_SelectWeapon, -1, false, false);
}

bool cApp::GameInput(const SDL_Event& Event)
{
    // Computed once, before handling, so a key that opens or closes the chat is judged by the
    // state it found.
    const bool ChatOpen = m_GUIBase.FindObject(m_GUIChat);
    const bool HaveMe = m_MyNr >= 0 && m_MyNr < static_cast<short>(m_Char.size());
    const bool Spectator = Spectating();
    switch (Event.type)
    {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    {
        const bool Pressed = Event.type == SDL_KEYDOWN;
        const SDLKey Key = Event.key.keysym.sym;
        // A key sends a move for every action it is bound to, both on press and on release; no
        // moves are sent while the chat field is open.
        if (!ChatOpen)
            for (int k = 0; k < KEY_MAX; ++k)
                for (SDLKey Bound : m_KeyBinds[k])
                    if (Bound == Key)
                        SendMove(k, Pressed);
        // Tracked both ways so the board shows only while Tab is held.
        if (Key == SDLK_TAB)
            m_TabPressed = Pressed;
        if (!Pressed)
        {
            if ((Key == SDLK_BACKQUOTE || Key == SDLK_BACKSPACE) && !ChatOpen)
                m_StateManager.Push(FrameKonsol, this, true);
            else if (IsReturn(Key) && !ChatOpen)
            {
                m_GUIChat.SetText("");
                m_GUIBase.AddObject(m_GUIChat);
                m_GUIChat.SetFocus(true);
            }
            else if (IsReturn(Key))
            {
                const std::string Text = m_GUIChat.GetText();
                if (!Text.empty())
                {
                    // The line is never logged: a command may carry a password.
                    cSerializer Out;
                    // A line starting with '/' goes as a command, anything else as chat. An empty
                    // line only closes the field.
                    if (Text[0] == '/')
                    {
                        PutCommand(Out, Text);
                        m_Network.SendData(Out, Msg_Command, -1, false, false);
                    }
                    else
                    {
                        PutChatToServer(Out, Text);
                        m_Network.SendData(Out, Msg_Chat, -1, false, false);
                    }
                }
                m_GUIBase.RemoveObject(m_GUIChat);
            }
            else if (Key == SDLK_ESCAPE)
            {
                if (ChatOpen)
                    m_GUIBase.RemoveObject(m_GUIChat);
                else
                    m_StateManager.Push(FrameGameMenu, this, true);
            }
        }
        if (Pressed && !ChatOpen && HaveMe && (Key == SDLK_u || Key == SDLK_i))
        {
            Sint16 Team;
            if (Key == SDLK_u)
                Team = Spectator ? JOIN_TEAM_AUTO : JOIN_TEAM_SPECTATE;
            else
            {
                const cTeam* pTeam = m_Char[m_MyNr].GetTeam();
                Team = pTeam ? static_cast<Sint16>(pTeam->GetIndex() + 1) : 0;
                if (Team >= m_Teams.GetNumTeams())
                    Team = 0;
            }
            cSerializer Out;
            PutJoinTeamToServer(Out, Team);
            m_Network.SendData(Out, Msg_JoinTeam, -1, false, false);
        }
        // Keys 1 to 5 map to weapon types 0 to 4 through Key - SDLK_1.
        const bool Digit = Key >= SDLK_1 && Key <= SDLK_5;
        // A spectator's press of a digit, z or x sends a spectate request. The flag is false only
        // for z, and the current level's name goes with it, or an empty name when the camera has
        // none.
        if (Pressed && Spectator && (Digit || Key == SDLK_z || Key == SDLK_x))
        {
            cSerializer Out;
            PutSpectateToServer(Out, Key != SDLK_z, m_Camera.pLevel ? m_Camera.pLevel->GetName() : std::string());
            m_Network.SendData(Out, Msg_Spectate, -1, false, false);
        }
        if (!Pressed && HaveMe && Digit)
        {
            cInventory& Inv = m_Char[m_MyNr].GetInventory();
            const sSelectedWeapon Before = Inv.GetSelected();
            Inv.Select(static_cast<WEAPON_TYPE>(Key - SDLK_1), -1);
            // A spectator's choice stays local.
            if (!Spectator)
                SendSelection(Before);
        }
        // z steps to the previous weapon, x to the next, and q to the last one; these send only
        // for a player who is not spectating.
        if (!Pressed && HaveMe && !Spectator && (Key == SDLK_z || Key == SDLK_x || Key == SDLK_q))
        {
            cInventory& Inv = m_Char[m_MyNr].GetInventory();
            const sSelectedWeapon Before = Inv.GetSelected();
            if (Key == SDLK_z)
                Inv.SelectPrevious();
            else if (Key == SDLK_x)
                Inv.SelectNext();
            else
                Inv.SelectLast();
            SendSelection(Before);
        }
        break;
    }
    case SDL_MOUSEMOTION:
    {
        const Point2D p(Event.motion.x, Event.motion.y);
        if (Spectator)
        {
            // The pointer is warped back to the centre after each move and the relative motion
            // pans the camera. Motion that lands exactly on the centre is ignored.
            const int cx = g_Res.Width / 2, cy = g_Res.Height / 2;
            if (Event.motion.x != cx || Event.motion.y != cy)
            {
                SDL_WarpMouse(static_cast<Uint16>(cx), static_cast<Uint16>(cy));
                m_Camera.x += Event.motion.xrel;
                m_Camera.y += Event.motion.yrel;
            }
            break;
        }
        const Point2D Aim = AimFrom(p.x, p.y);
        const float l = LineLength(0.0f, 0.0f, Aim.x, Aim.y);
        // The character's angle is set locally on every motion; a zero-length aim gives angle 0.
        if (HaveMe)
            m_Char[m_MyNr].SetAngle(l > 0.0f ? GetAngle(Aim.x / l, Aim.y / l) : 0.0f);
        // A report is sent only after 7 pixels of movement and only while a button is held.
        // m_LastMouse moves on either way, so the distance counts from the last 7-pixel step.
        if (LineLengthSqr(p.x, p.y, m_LastMouse.x, m_LastMouse.y) >= MOUSE_REPORT_DIST_SQR)
        {
            if (Event.motion.state & (MOUSE_BUTTON_LEFT | MOUSE_BUTTON_RIGHT))
            {
                cSerializer Out;
                PutMouseRequest(Out, MOUSE_MOTION, Event.motion.state, Aim);
                m_Network.SendData(Out, Msg_MouseRequest, -1, true, false);
            }
            m_LastMouse = p;
        }
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    {
        const bool Pressed = Event.type == SDL_MOUSEBUTTONDOWN;
        const Uint8 Button = Event.button.button;
        if (Button == SDL_BUTTON_LEFT || Button == SDL_BUTTON_RIGHT)
        {
            (Button == SDL_BUTTON_LEFT ? m_LeftPressed : m_RightPressed) = Pressed;
            const Point2D Aim = AimFrom(Event.button.x, Event.button.y);
            cSerializer Out;
            PutMouseRequest(Out, Pressed ? MOUSE_PRESSED : MOUSE_RELEASED,
                            Button == SDL_BUTTON_LEFT ? MOUSE_BUTTON_LEFT : MOUSE_BUTTON_RIGHT, Aim);
            m_Network.SendData(Out, Msg_MouseRequest, -1, false, false);
            // The next motion report counts its 7 pixels from the click.
            m_LastMouse = Point2D(Event.button.x, Event.button.y);
        }
        else if (!Pressed && (Button == SDL_BUTTON_WHEELUP || Button == SDL_BUTTON_WHEELDOWN))
        {
            // A wheel release is fed back through InputEvent as a release of z or x, so wheel up
            // selects the previous weapon and wheel down the next.
            SDL_Event Key;
            std::memset(&Key, 0, sizeof Key);
            Key.type = SDL_KEYUP;
            Key.key.state = SDL_RELEASED;
            Key.key.keysym.sym = Button == SDL_BUTTON_WHEELUP ? SDLK_z : SDLK_x;
            return InputEvent(Key);
        }
        break;
    }
    case SDL_JOYAXISMOTION:
        JoyAxis(Event.jaxis.axis, Event.jaxis.value);
        break;
    case SDL_JOYBALLMOTION:
        g_Logger << "JOYSTICK BALLS\n";
        break;
    case SDL_JOYHATMOTION:
    {
        const Uint8 Hat = Event.jhat.value;
        SDL_Event Axis;
        std::memset(&Axis, 0, sizeof Axis);
        Axis.type = SDL_JOYAXISMOTION;
        // The hat becomes two axis events. Up is axis 1 at -32000, past the dead zone; left or
        // right is axis 0 at ∓32000. A centred hat sends 0 on both, which releases whatever was
        // held.
        Axis.jaxis.axis = 1;
        Axis.jaxis.value = (Hat & SDL_HAT_UP) ? static_cast<Sint16>(-JOY_HAT_AXIS) : 0;
        InputEvent(Axis);
        Axis.jaxis.axis = 0;
        Axis.jaxis.value = (Hat & SDL_HAT_LEFT) ? static_cast<Sint16>(-JOY_HAT_AXIS)
                           : (Hat & SDL_HAT_RIGHT) ? JOY_HAT_AXIS
                                                   : 0;
        InputEvent(Axis);
        g_Logger << "HAT " << static_cast<int>(Event.jhat.hat) << ", LOL: " << static_cast<int>(Hat) << "\n";
        break;
    }
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
    {
        const bool Pressed = Event.type == SDL_JOYBUTTONDOWN;
        const Uint8 Button = Event.jbutton.button;
        // Buttons 4 and 5 are replayed as left and right mouse buttons at m_MousePos.
        if (Button == JOY_BUTTON_LEFT || Button == JOY_BUTTON_RIGHT)
        {
            SDL_Event Mouse;
            std::memset(&Mouse, 0, sizeof Mouse);
            Mouse.type = Pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            Mouse.button.state = Pressed ? SDL_PRESSED : SDL_RELEASED;
            Mouse.button.button = Button == JOY_BUTTON_LEFT ? SDL_BUTTON_LEFT : SDL_BUTTON_RIGHT;
            Mouse.button.x = static_cast<Uint16>(m_MousePos.x);
            Mouse.button.y = static_cast<Uint16>(m_MousePos.y);
            return InputEvent(Mouse);
        }
        if (Button == JOY_BUTTON_UP)
            SendMove(KEY_UP, Pressed);
        else
            g_Logger << "DASSTICK button: " << static_cast<int>(Button) << "\n";
        break;
    }
    default:
        break;
    }
    return true;
}

void cApp::JoyAxis(int Axis, int Value)
{
    // Axis 0 keeps the held direction in m_LastXAxis, -1 when none. Starting idle, 20000 presses
    // KEY_RIGHT; 30000 then sends nothing; -20000 releases right and presses left; 0 releases
    // left.
    switch (Axis)
    {
    case 0:
    {
        const long Dir = Value < 0 ? KEY_LEFT : KEY_RIGHT;
        const bool Active = Value > JOY_DEAD_ZONE || Value < -JOY_DEAD_ZONE;
        if (m_LastXAxis == -1 && !Active)
            return;
        if (m_LastXAxis == Dir && Active)
            return;
        if (m_LastXAxis != -1 && m_LastXAxis != Dir)
            SendMove(static_cast<int>(m_LastXAxis), false);
        m_LastXAxis = Active ? Dir : -1;
        SendMove(static_cast<int>(Dir), Active);
        break;
    }
    case 1:
    {
        // Only an upward push counts and it holds KEY_UP; pushing down sends nothing.
        const bool Active = Value < -JOY_DEAD_ZONE;
        if (m_LastYAxis == -1 && !Active)
            return;
        if (m_LastYAxis == KEY_UP && Active)
            return;
        m_LastYAxis = Active ? KEY_UP : -1;
        SendMove(KEY_UP, Active);
        break;
    }
    case 2:
    case 3:
    {
        // Axes 2 and 3 set the cursor speed to Value/32, so 32000 gives 1000. A value whose size
        // is under 64 gives a speed under 2 and stops the cursor. Axis 2 sets the vertical speed
        // and axis 3 the horizontal.
        float v = static_cast<float>(Value) / JOY_CURSOR_DIVISOR;
        if (v < JOY_CURSOR_MIN_SPEED && v > -JOY_CURSOR_MIN_SPEED)
            v = 0.0f;
        (Axis == 2 ? m_CursorVel.y : m_CursorVel.x) = v;
        break;
    }
    default:
        g_Logger << "WRONG AXIS: " << Axis << "\n";
        break;
    }
}
