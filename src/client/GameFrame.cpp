// The game screen: its purposes on the state stack, the camera, and the
// world moved and drawn each frame; the heads-up display drawn over it is in
// Hud.cpp, the player's input in GameInput.cpp.
#include <cmath>

#include "App.h"
#include "Level.h"

namespace
{
// The bottom panel's height at the design size; the view ends above it.
constexpr double BOTTOM_PANEL_HEIGHT = 75.0;

// The client's extrapolation of the last state the server sent. A speed or
// an acceleration near the float's limit would carry the entity to an
// infinite place; such a step leaves it where it was, at rest, until the
// server's next state.
void Advance(sPosition& Pos, float Elapsed)
{
    const sPosition Before = Pos;
    Pos.Update(Elapsed);
    if (std::isfinite(Pos.x) && std::isfinite(Pos.y) && std::isfinite(Pos.x_vel) && std::isfinite(Pos.y_vel))
        return;
    Pos = Before;
    Pos.x_vel = Pos.y_vel = Pos.x_acc = Pos.y_acc = 0.0f;
}
}  // namespace

bool cApp::FrameInGame(short Purpose)
{
    switch (Purpose)
    {
    case PURPOSE_INIT:
        // A link that breaks during play is reported by the connection screen.
        m_CnctState = CNCT_ERR_DISCON;
        m_TabPressed = false;
        break;
    case PURPOSE_GOTFOCUS:
    case PURPOSE_BROUGHT_FORWARD: m_TabPressed = false; break;
    case PURPOSE_FRAME: GameFrame(); break;
    case PURPOSE_SHUTDOWN:
        m_ShuttingDown = true;
        m_Network.Disconnect(-1);
        m_GUIKonsol.ClearText();
        // Also takes the characters out of their teams before they go.
        ClearWorld();
        break;
    default: break;
    }
    return true;
}

int cApp::ViewHeight() const
{
    // The product is taken in double precision: at 1024 x 768 the float
    // scale lies just below 1.28, so the panel takes 95 rows of the view and
    // not the 96 that a float product, rounded up to exactly 96, would give.
    return g_Res.Height - static_cast<int>(static_cast<double>(m_ResDiff.y) * BOTTOM_PANEL_HEIGHT);
}

bool cApp::Spectating() const
{
    return m_MyNr < 0 || m_MyNr >= static_cast<short>(m_Char.size()) || !m_Char[m_MyNr].GetPosition().pLevel;
}

void cApp::PlaceCamera()
{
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
    const int W = g_Res.Width;
    const int View = ViewHeight();
    m_Elapsed *= m_GameSpeed;
    PlaceCamera();
    UpdateMiniMap();

    cLevel* pLevel = m_Camera.pLevel;
    if (pLevel)
    {
        const int Lw = pLevel->GetPxWidth(), Lh = pLevel->GetPxHeight();
        if (Lw > W)
            m_Camera.x = std::fmin(std::fmax(m_Camera.x, 0.0f), static_cast<float>(Lw - W));
        else
            m_Camera.x = static_cast<float>((Lw - W) / 2);
        if (Lh > View)
            m_Camera.y = std::fmin(std::fmax(m_Camera.y, 0.0f), static_cast<float>(Lh - View));
        else
            m_Camera.y = static_cast<float>((Lh - View) / 2);
        pLevel->DrawMap(m_Graphics, m_Camera.x, m_Camera.y, View, m_DisplayBG);

        const int Smooth = m_Graphics.GetSmooth();
        m_Graphics.SetSmooth(0);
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

    DrawHud(View);
}
