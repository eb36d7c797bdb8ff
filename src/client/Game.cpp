// The game screen. Moving and drawing the world and the heads-up display
// come with the in-game frame; this holds what the other screens rely on:
// the connection state on entry, the clean-up on leaving, and the keys that
// open the in-game menu and the console.
#include "App.h"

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
    case PURPOSE_BROUGHT_FORWARD:
        m_TabPressed = false;
        break;
    case PURPOSE_SHUTDOWN:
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

bool cApp::GameInput(const SDL_Event& Event)
{
    if (Event.type != SDL_KEYUP)
        return true;
    const bool ChatOpen = m_GUIBase.FindObject(m_GUIChat);
    switch (Event.key.keysym.sym)
    {
    case SDLK_ESCAPE:
        if (ChatOpen)
            m_GUIBase.RemoveObject(m_GUIChat);
        else
            m_StateManager.Push(FrameGameMenu, this, true);
        break;
    case SDLK_BACKQUOTE:
    case SDLK_BACKSPACE:
        if (!ChatOpen)
            m_StateManager.Push(FrameKonsol, this, true);
        break;
    default:
        break;
    }
    return true;
}
