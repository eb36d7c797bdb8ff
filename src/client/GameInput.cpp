// Input while the game screen is on top: key, mouse and joystick events
// become the player's requests to the server, and the keys that open the
// chat line, the in-game menu and the console.
#include <cstring>

#include "App.h"
#include "Level.h"
#include "Team.h"
#include "framework/Logger.h"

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
// With a divisor of 32, an axis value below 64 in size gives a speed under 2 and stops the cursor;
// 63 gives about 1.97, which is zeroed, and 64 gives exactly 2, which moves it.
constexpr float JOY_CURSOR_MIN_SPEED = 2.0f;
// Joystick buttons that act as the mouse buttons and as the up key.
constexpr Uint8 JOY_BUTTON_UP = 2;
// JoyButton turns buttons 4 and 5 into left and right mouse button events at the current cursor
// position.
constexpr Uint8 JOY_BUTTON_LEFT = 4;
constexpr Uint8 JOY_BUTTON_RIGHT = 5;

// Both the main Return key and keypad Enter open the chat line and send it.
bool IsReturn(SDLKey k)
{
    return k == SDLK_RETURN || k == SDLK_KP_ENTER;
}
}  // namespace

void cApp::SendMove(int Key, bool Pressed)
{
    // Key indexes the binding table, so only 0 to KEY_MAX - 1 becomes a request; anything else is
    // dropped without a message.
    if (Key < 0 || Key >= KEY_MAX)
        return;
    cSerializer Out;
    PutMoveRequest(Out, Key, Pressed);
    m_Network.SendData(Out, Msg_MoveRequest, -1, false, false);
}

// The aim is the pointer's offset from the player's character as placed on screen, its world
// position less the camera. For example, a character at (500, 300) with the camera at (100, 50)
// and the pointer at (450, 260) gives (50, 10). Without a character, only the camera is taken off.
Point2D cApp::AimFrom(float x, float y) const
{
    if (m_MyNr < 0 || m_MyNr >= static_cast<short>(m_Char.size()))
        return Point2D(x - m_Camera.x, y - m_Camera.y);
    const sPosition& Me = m_Char[m_MyNr].GetPosition();
    return Point2D(x - (Me.x - m_Camera.x), y - (Me.y - m_Camera.y));
}

void cApp::SendSelection(const sSelectedWeapon& Before)
{
    // Callers check that m_MyNr indexes m_Char before calling.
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

// The handlers for mouse and joystick buttons may re-enter InputEvent, and their result is passed
// on; every other event returns true.
bool cApp::GameInput(const SDL_Event& Event)
{
    switch (Event.type)
    {
    case SDL_KEYDOWN:
    case SDL_KEYUP: GameKey(Event.key.keysym.sym, Event.type == SDL_KEYDOWN); break;
    case SDL_MOUSEMOTION: GameMouseMotion(Event.motion); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return GameMouseButton(Event.button, Event.type == SDL_MOUSEBUTTONDOWN);
    case SDL_JOYAXISMOTION: JoyAxis(Event.jaxis.axis, Event.jaxis.value); break;
    case SDL_JOYBALLMOTION: g_Logger << "JOYSTICK BALLS\n"; break;
    case SDL_JOYHATMOTION: JoyHat(Event.jhat); break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: return JoyButton(Event.jbutton.button, Event.type == SDL_JOYBUTTONDOWN);
    default: break;
    }
    return true;
}

void cApp::GameKey(SDLKey Key, bool Pressed)
{
    // ChatOpen is read once, before anything below changes it. So the Return release that opens
    // the chat line is not also taken as sending it, and bound keys reach the server only while
    // the chat line is closed.
    const bool ChatOpen = m_GUIBase.FindObject(m_GUIChat);
    const bool HaveMe = m_MyNr >= 0 && m_MyNr < static_cast<short>(m_Char.size());
    const bool Spectator = Spectating();
    if (!ChatOpen)
        for (int k = 0; k < KEY_MAX; ++k)
            for (SDLKey Bound : m_KeyBinds[k])
                if (Bound == Key)
                    SendMove(k, Pressed);
    if (Key == SDLK_TAB)
        m_TabPressed = Pressed;
    if (!Pressed)
    {
        // Only releases act here. Backquote or Backspace opens the console only while chat is
        // closed, so Backspace can still edit chat text.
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
            // With chat open, Return sends the line as a command if it starts with '/' and as chat
            // otherwise. An empty line is not sent, and the chat line closes either way.
            const std::string Text = m_GUIChat.GetText();
            if (!Text.empty())
            {
                // The line is never logged: a command may carry a password.
                cSerializer Out;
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
    // SDLK_1 to SDLK_5 map to weapon types 0 to 4 through Key - SDLK_1.
    const bool Digit = Key >= SDLK_1 && Key <= SDLK_5;
    // A spectator's press of Z sends false. A digit or X sends true, each with the name of the
    // camera's level, or an empty name if there is none.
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
    // Z, X and Q step to the previous, next or last weapon, and only a player sends the change.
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
}

void cApp::GameMouseMotion(const SDL_MouseMotionEvent& Motion)
{
    const bool HaveMe = m_MyNr >= 0 && m_MyNr < static_cast<short>(m_Char.size());
    const bool Spectator = Spectating();
    const Point2D p(Motion.x, Motion.y);
    // A spectator's pointer is held at the screen centre, and each move's relative distance pans
    // the camera. An event that already reports the centre, as the warp itself can produce, moves
    // nothing.
    if (Spectator)
    {
        const int cx = g_Res.Width / 2, cy = g_Res.Height / 2;
        if (Motion.x != cx || Motion.y != cy)
        {
            SDL_WarpMouse(static_cast<Uint16>(cx), static_cast<Uint16>(cy));
            m_Camera.x += Motion.xrel;
            m_Camera.y += Motion.yrel;
        }
        return;
    }
    const Point2D Aim = AimFrom(p.x, p.y);
    // A pointer exactly on the aim origin has length 0, so the angle falls back to 0 rather than
    // dividing by zero.
    const float l = LineLength(0.0f, 0.0f, Aim.x, Aim.y);
    if (HaveMe)
        m_Char[m_MyNr].SetAngle(l > 0.0f ? GetAngle(Aim.x / l, Aim.y / l) : 0.0f);
    // Motion is reported only after the pointer has moved 7 pixels from the last recorded point,
    // and only while a mouse button is held. The recorded point moves on even when nothing is
    // sent.
    if (LineLengthSqr(p.x, p.y, m_LastMouse.x, m_LastMouse.y) >= MOUSE_REPORT_DIST_SQR)
    {
        if (Motion.state & (MOUSE_BUTTON_LEFT | MOUSE_BUTTON_RIGHT))
        {
            cSerializer Out;
            PutMouseRequest(Out, MOUSE_MOTION, Motion.state, Aim);
            m_Network.SendData(Out, Msg_MouseRequest, -1, true, false);
        }
        m_LastMouse = p;
    }
}

bool cApp::GameMouseButton(const SDL_MouseButtonEvent& Event, bool Pressed)
{
    const Uint8 Button = Event.button;
    if (Button == SDL_BUTTON_LEFT || Button == SDL_BUTTON_RIGHT)
    {
        (Button == SDL_BUTTON_LEFT ? m_LeftPressed : m_RightPressed) = Pressed;
        const Point2D Aim = AimFrom(Event.x, Event.y);
        cSerializer Out;
        PutMouseRequest(Out, Pressed ? MOUSE_PRESSED : MOUSE_RELEASED,
                        Button == SDL_BUTTON_LEFT ? MOUSE_BUTTON_LEFT : MOUSE_BUTTON_RIGHT, Aim);
        m_Network.SendData(Out, Msg_MouseRequest, -1, false, false);
        // Resetting the last point here makes the 7-pixel motion check count from the click.
        m_LastMouse = Point2D(Event.x, Event.y);
    }
    else if (!Pressed && (Button == SDL_BUTTON_WHEELUP || Button == SDL_BUTTON_WHEELDOWN))
    {
        SDL_Event Key;
        std::memset(&Key, 0, sizeof Key);
        Key.type = SDL_KEYUP;
        Key.key.state = SDL_RELEASED;
        Key.key.keysym.sym = Button == SDL_BUTTON_WHEELUP ? SDLK_z : SDLK_x;
        return InputEvent(Key);
    }
    return true;
}

void cApp::JoyHat(const SDL_JoyHatEvent& Event)
{
    // The hat becomes two axis events of strength 32000, well past the dead zone. Axis 1 carries
    // only up, so down leaves it at 0; axis 0 carries left, right or centre.
    const Uint8 Hat = Event.value;
    SDL_Event Axis;
    std::memset(&Axis, 0, sizeof Axis);
    Axis.type = SDL_JOYAXISMOTION;
    Axis.jaxis.axis = 1;
    Axis.jaxis.value = (Hat & SDL_HAT_UP) ? static_cast<Sint16>(-JOY_HAT_AXIS) : 0;
    InputEvent(Axis);
    Axis.jaxis.axis = 0;
    Axis.jaxis.value = (Hat & SDL_HAT_LEFT)    ? static_cast<Sint16>(-JOY_HAT_AXIS)
                       : (Hat & SDL_HAT_RIGHT) ? JOY_HAT_AXIS
                                               : 0;
    InputEvent(Axis);
    g_Logger << "HAT " << static_cast<int>(Event.hat) << ", LOL: " << static_cast<int>(Hat) << "\n";
}

bool cApp::JoyButton(Uint8 Button, bool Pressed)
{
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
    // Button 2 presses the up key directly, bypassing the axis state in m_LastXAxis and
    // m_LastYAxis.
    if (Button == JOY_BUTTON_UP)
        SendMove(KEY_UP, Pressed);
    else
        g_Logger << "DASSTICK button: " << static_cast<int>(Button) << "\n";
    return true;
}

void cApp::JoyAxis(int Axis, int Value)
{
    switch (Axis)
    {
    // m_LastXAxis holds the direction key now held, or -1 for none, and a request is sent only
    // when that changes. For example, from -1, value 10000 presses right. Then -10000 releases
    // right and presses left. Then 0 releases left.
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
        // Only the upward half of axis 1 counts, past -6400; pushing down sends nothing.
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
        // Axis 2 drives the cursor's vertical speed and axis 3 its horizontal speed. For example,
        // 16000 gives 500 pixels a second.
        float v = static_cast<float>(Value) / JOY_CURSOR_DIVISOR;
        if (v < JOY_CURSOR_MIN_SPEED && v > -JOY_CURSOR_MIN_SPEED)
            v = 0.0f;
        (Axis == 2 ? m_CursorVel.y : m_CursorVel.x) = v;
        break;
    }
    default: g_Logger << "WRONG AXIS: " << Axis << "\n"; break;
    }
}
