// Routing of SDL events: ending the program, the Escape rule, the frame-rate
// caps, the widgets, and the keys each screen answers to.
#include "App.h"

// Returns false when the program should end (SDL_QUIT, left Alt with F4, or no state left) and
// true otherwise.
bool cApp::InputEvent(const SDL_Event& Event)
{
    if (!m_StateManager.GetTopState())
        return false;
    if (Event.type == SDL_QUIT)
        return false;
    // A lost link is handled here and goes no further.
    if (Event.type == SDL_USEREVENT && Event.user.code == CLIENT_EVENT_LINK_LOST)
    {
        LinkLost();
        return true;
    }

    const bool Key = Event.type == SDL_KEYDOWN || Event.type == SDL_KEYUP;
    const bool Released = Event.type == SDL_KEYUP;
    if (Key)
    {
        if (Event.key.keysym.sym == SDLK_F4 && (Event.key.keysym.mod & KMOD_LALT))
            return false;
        // Handled before any widget sees it: a text field never gets the release.
        if (Released && Event.key.keysym.sym == SDLK_ESCAPE && !TopIs(FrameGame))
        {
            m_StateManager.Pop(this, true);
            return true;
        }
    }
    if (Event.type == SDL_MOUSEMOTION)
        m_MousePos = Point2D(Event.motion.x, Event.motion.y);
    else if (Event.type == SDL_MOUSEBUTTONDOWN || Event.type == SDL_MOUSEBUTTONUP)
        m_MousePos = Point2D(Event.button.x, Event.button.y);

    // Losing input focus or activity drops to CLIENT_IDLE_FPS; regaining either restores m_MaxFps.
    if (Event.type == SDL_ACTIVEEVENT && (Event.active.state & (SDL_APPINPUTFOCUS | SDL_APPACTIVE)))
        SetFPS(Event.active.gain ? m_MaxFps : CLIENT_IDLE_FPS);

    switch (Event.type)
    {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // The focused widget gets both presses and releases, with a flag telling which; Tab moves
        // the focus after the widget has seen the key.
        if (cBaseGUIObject* pFocus = cBaseGUIObject::GetFocus())
            pFocus->KeyDown(Event.key.keysym, !Released);
        if (!Released && Event.key.keysym.sym == SDLK_TAB)
            m_GUIBase.FocusNext();
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        m_GUIBase.MouseDown(Event.button.x, Event.button.y, Event.button.button,
                            Event.type == SDL_MOUSEBUTTONDOWN);
        break;
    case SDL_MOUSEMOTION:
        m_CursorPos = Point2D(Event.motion.x, Event.motion.y);
        m_GUIBase.MouseMove(Event.motion.x, Event.motion.y, Event.motion.state, Event.motion.xrel,
                            Event.motion.yrel);
        break;
    default:
        break;
    }

    // A widget's callback may have quit.
    if (!m_StateManager.GetTopState())
        return false;

    if (TopIs(FrameMenu))
    {
        // Released is true only for SDL_KEYUP, so Event.key is read only when it holds a key
        // event.
        if (Released && (Event.key.keysym.sym == SDLK_RETURN || Event.key.keysym.sym == SDLK_KP_ENTER))
            Connect(Self());
        return true;
    }
    if (TopIs(FrameKonsol))
    {
        if (Released && (Event.key.keysym.sym == SDLK_ESCAPE || Event.key.keysym.sym == SDLK_BACKQUOTE))
            m_StateManager.Pop(this, true);
        return true;
    }
    // In the game, GameInput's result decides.
    if (TopIs(FrameGame))
        return GameInput(Event);
    return true;
}
