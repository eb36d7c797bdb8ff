// The connection to a server: the callbacks that start and leave it and
// the transport's reports. The connection thread and the screen's state
// machine come with the connection sequence; until then the connection
// screen shows nothing and Escape leaves it.
#include "App.h"

namespace
{
// Sound effects of connecting and leaving, at full volume on both sides.
constexpr const char* CONNECT_SOUND = "connect.wav";
constexpr const char* LEAVE_SOUND = "playerdiscon.wav";
constexpr int FULL_VOLUME = 128;
constexpr Uint8 FULL_PAN = 255;
}  // namespace

void cApp::Connect(long App)
{
    cApp& Self = From(App);
    Self.m_SoundManager.PlayWav(CONNECT_SOUND, FULL_VOLUME, FULL_PAN, FULL_PAN);
    Self.m_CnctState = CNCT_CONCT;
    Self.m_StateManager.Push(FrameCnct, &Self, true);
}

void cApp::Disconnect(long App)
{
    cApp& Self = From(App);
    Self.m_SoundManager.PlayWav(LEAVE_SOUND, FULL_VOLUME, FULL_PAN, FULL_PAN);
    Self.m_CnctState = CNCT_DONE;
    // The in-game menu, then the game, whose shutdown drops the link.
    Self.m_StateManager.Pop(&Self, true);
    Self.m_StateManager.Pop(&Self, true);
}

bool cApp::FrameConnect(short Purpose)
{
    if (Purpose == PURPOSE_INIT)
        m_SoundManager.StopMusic();
    return true;
}

void cApp::Connected(int)
{
    m_CnctState = CNCT_CHK_VERSION;
}

void cApp::Disconnect(int)
{
}
