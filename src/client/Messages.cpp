// Messages from the server: every one is applied to the client's copy of
// the world. The server is untrusted: indices, names, numbers and file
// names are checked before they are used.
#include <malloc.h>

#include <cmath>
#include <string>

#include "App.h"
#include "ServerInput.h"
#include "framework/Colour.h"
#include "framework/Logger.h"

namespace
{
// The server is the client's one peer.
constexpr int SERVER_PEER = 0;
// Cross-fade of the music when the own character changes level.
constexpr int LEVEL_MUSIC_FADE_MS = 1000;
// Longest text the reader takes before cutting: anything the transport
// delivers; the cut to MAX_SERVER_TEXT follows.
constexpr size_t MAX_WIRE_TEXT = 1u << 20;
// Pans and volume of a positional sound.
constexpr int FULL_PAN = 255;
constexpr float SOUND_NEAR = 150.0f;  // up to here the sound is at full volume
// A map change hands the allocator's spare memory back at most this often:
// a server sending level data without end must not make the client walk
// its heap all the time.
constexpr Uint32 TRIM_INTERVAL_MS = 5000;
// Where the data files that the server names live, below the data directory.
constexpr const char* IMAGE_DIR = "graphics/";
constexpr const char* SOUND_FILE_DIR = "sounds/";

// Entities and weapon types the client keeps at most. A match has a few
// hundred entities and a few dozen weapons; a server that names more is
// only filling the client's memory.
constexpr size_t MAX_CLIENT_ENTITIES = 16384;
constexpr size_t MAX_CLIENT_WEAPONS = 1024;
// The game speed a greeting may set: the pace of every extrapolation, so
// neither negative nor beyond any game.
constexpr float MAX_GAME_SPEED = 100.0f;

float LimitScale(float v)
{
    return v > MAX_ENTITY_SCALE ? MAX_ENTITY_SCALE : v < -MAX_ENTITY_SCALE ? -MAX_ENTITY_SCALE : v;
}

void SendSelect(cNetwork& Network, WEAPON_TYPE Category, int Index)
{
    cSerializer Data;
    PutSelectWeaponToServer(Data, sSelectedWeapon(Category, Index));
    Network.SendData(Data, Msg_SelectWeapon, -1, false, false);
}
}  // namespace

cChar* cApp::GetPlayer(int Index)
{
    return Index >= 0 && Index < static_cast<int>(m_Char.size()) ? &m_Char[static_cast<size_t>(Index)] : nullptr;
}

cChar* cApp::MyChar()
{
    return GetPlayer(m_MyNr);
}

std::string cApp::ApplyState(Uint32 ID, cWireReader& In)
{
    sEntityState State;
    GetEntityState(In, State);
    cEntity* pEntity = m_EntityList.GetEntity(ID);
    if (pEntity)
    {
        cLevel* pOldLevel = pEntity->GetPosition().pLevel;
        ApplyEntityState(*pEntity, State, static_cast<Uint8>(State.Complete & ~ENTITY_ANIMATION), nullptr);
        if (State.Complete & ENTITY_ANIMATION)
        {
            cAnimInstance& Anim = pEntity->GetAnimation();
            State.AnimName = CleanServerLine(State.AnimName);
            Anim.SetAnim(State.AnimName, &m_AnimList);
            // An empty name is no animation (the server's triggers have
            // none), not a missing one.
            if (!Anim.GetAnim() && !State.AnimName.empty())
                LogServerInput("Unable to find animation \"" + State.AnimName + "\"\n", false);
            if (State.AnimLength > 0.0f)
                Anim.SetLength(State.AnimLength);
            if (State.AnimElapsed >= 0.0f)
                Anim.SetElapsed(State.AnimElapsed);
        }
        if (State.Complete & ENTITY_SCALE)
        {
            Point2D& Scale = pEntity->GetScale();
            Scale = Point2D(LimitScale(Scale.x), LimitScale(Scale.y));
        }
        cLevel* pNewLevel = pEntity->GetPosition().pLevel;
        if ((State.Complete & ENTITY_POSITION) && pEntity == MyChar() && pNewLevel && pNewLevel != pOldLevel)
            m_SoundManager.SwapMusic(pNewLevel->GetMusicFile().c_str(), LEVEL_MUSIC_FADE_MS);
    }
    if (!State.pNonFinite)
        return std::string();
    return std::string("a number that is not finite in its ") + State.pNonFinite;
}

void cApp::LogServerInput(const std::string& Line, bool Malformed)
{
    const Uint32 Now = GetTime();
    Uint32 Held = 0;
    if (m_ServerGuard.MayLog(Now, Held))
    {
        if (Held > 0)
            g_Logger.LogLine("(", Held, " more lines about the server's messages were left out)\n");
        g_Logger.LogLine(Line);
    }
    if (Malformed && m_ServerGuard.NoteMalformed(Now))
    {
        g_Logger.LogLine("The server keeps sending malformed messages: disconnecting\n");
        m_Network.Disconnect(SERVER_PEER);
    }
}

void cApp::RefuseServerMessage(Uint16 Header, const std::string& Why)
{
    LogServerInput("Dropped message " + std::to_string(Header) + " from the server: " + Why + "\n", true);
}

bool cApp::AcceptFileFromServer(const char* Dir, const std::string& Name, const char* What)
{
    switch (CheckServerFile(Dir, Name))
    {
    case SERVER_FILE_OK: return true;
    case SERVER_FILE_UNSAFE:
        LogServerInput(std::string("Refused ") + What + " name \"" + CleanServerLine(Name) + "\" from the server\n",
                       true);
        return false;
    default:
        // Content the client lacks: not the server's fault, only logged.
        LogServerInput(std::string("No ") + What + " file \"" + Dir + CleanServerLine(Name) + "\"\n", false);
        return false;
    }
}

void cApp::SetSlots(Sint16 Slots, Sint16 Teams)
{
    // The server greets again whenever a setting changes (mode, speed,
    // slots): a slot that stays keeps its registration and its team (m_Char
    // is a deque, so growing moves no character). The characters of the
    // slots that go leave the registry and their teams before they are
    // destroyed.
    for (size_t i = static_cast<size_t>(Slots); i < m_Char.size(); ++i)
        ForgetChar(m_Char[i]);
    m_Char.resize(static_cast<size_t>(Slots));
    for (size_t i = 0; i < m_Char.size(); ++i)
        m_Char[i].SetIndex(static_cast<Sint16>(i));
    m_Teams.SetNumTeams(static_cast<unsigned>(Teams));
}

bool cApp::Register(Uint32 ID, cChar* pChar)
{
    m_EntityList.RemoveEntity(ID);
    if (pChar)
        Unregister(*pChar);
    if (m_EntityList.size() >= MAX_CLIENT_ENTITIES)
        return false;
    if (pChar)
        m_EntityList.AddEntity(pChar, ID, false, false);
    else
        m_EntityList.AddEntity(new cEntity(), ID, true, true);
    return true;
}

void cApp::Unregister(cChar& Char)
{
    while (m_EntityList.GetID(&Char) != ENTITY_ID_NONE)
        m_EntityList.RemoveEntity(&Char);
}

void cApp::ForgetChar(cChar& Char)
{
    Unregister(Char);
    if (cTeam* pTeam = Char.GetTeam())
        pTeam->RemoveChar(Char);
}

bool cApp::ProcessMessage(cSerializer& Data, Uint16 Header, int Index, void*)
{
    // Only the server speaks to us; a datagram from anyone else is dropped.
    if (Index != SERVER_PEER)
        return true;
    cWireReader In(Data, MAX_WIRE_TEXT);
    std::string Why;
    if (!ApplyMessage(In, Header, Why))
        return true;
    // What the handler did not refuse itself: a payload cut short (what it
    // held was used), or one longer than its content (the rest is dropped).
    if (Why.empty() && !In.IsWhole())
        Why = "it is cut short";
    else if (Why.empty() && In.GetLength() > 0)
        Why = std::to_string(In.GetLength()) + " bytes more than it holds";
    if (!Why.empty())
        RefuseServerMessage(Header, Why);
    return true;
}

bool cApp::ApplyMessage(cWireReader& In, Uint16 Header, std::string& Why)
{
    switch (Header)
    {
    case Msg_Init: return HandleInit(In, Why);
    case Msg_Ping: return HandlePing(In, Why);
    case Msg_ConnectError: return HandleConnectError(In, Why);
    case Msg_Connected: return HandleConnected(In, Why);
    case Msg_Kick: return HandleKick(In, Why);
    case Msg_Profile: return HandleProfile(In, Why);
    case Msg_AddEntity: return HandleAddEntity(In, Why);
    case Msg_Entity: return HandleEntity(In, Why);
    case Msg_RemoveEntity: return HandleRemoveEntity(In, Why);
    case Msg_Chat: return HandleChat(In, Why);
    case Msg_AddWeapon: return HandleAddWeapon(In, Why);
    case Msg_Equip: return HandleEquip(In, Why);
    case Msg_SelectWeapon: return HandleSelectWeapon(In, Why);
    case Msg_Stats: return HandleStats(In, Why);
    case Msg_Resource: return HandleResource(In, Why);
    case Msg_Map: return HandleMap(In, Why);
    case Msg_PlaySnd: return HandlePlaySnd(In, Why);
    case Msg_JoinTeam: return HandleJoinTeam(In, Why);
    case Msg_Spectate: return HandleSpectate(In, Why);
    default: LogServerInput("Recieved an unknown message: " + std::to_string(Header) + "\n", true); return false;
    }
}

bool cApp::HandleInit(cWireReader& In, std::string& Why)
{
    Sint16 Slots = 0, MyNr = m_MyNr, Teams = 0;
    float Speed = m_GameSpeed;
    if (!GetInitToClient(In, Slots, MyNr, Speed, Teams))
        Why = "it is cut short";
    else if (!In.IsFinite() || !(Speed >= 0.0f && Speed <= MAX_GAME_SPEED))
        Why = "a game speed of " + std::to_string(Speed);
    else if (Slots < 1 || Slots > MAX_SERVER_SLOTS || Teams < 0 || Teams > MAX_SERVER_TEAMS)
        Why = std::to_string(Slots) + " slots and " + std::to_string(Teams) + " teams";
    if (!Why.empty())
    {
        LogServerInput("Refused the server's greeting: " + Why + "\n", true);
        return false;
    }
    m_MyNr = MyNr;
    m_GameSpeed = Speed;
    SetSlots(Slots, Teams);
    m_CnctState = CNCT_SND_PROFILE;
    return true;
}

bool cApp::HandlePing(cWireReader& In, std::string&)
{
    GetPing(In, m_Latency);
    cSerializer Out;
    PutPing(Out, m_Latency);
    m_Network.SendData(Out, Msg_Ping, -1, true, false);
    return true;
}

bool cApp::HandleConnectError(cWireReader& In, std::string&)
{
    Uint8 Code = 0;
    GetConnectError(In, Code);
    if (Code == CONNECT_ERROR_VERSION)
    {
        LogServerInput("Wrong version\n", false);
        m_CnctState = CNCT_ERR_WRONGVER;
    }
    else if (Code == CONNECT_ERROR_FULL)
        m_CnctState = CNCT_ERR_FULL;
    return true;
}

bool cApp::HandleConnected(cWireReader&, std::string&)
{
    m_CnctState = CNCT_DONE;
    return true;
}

bool cApp::HandleKick(cWireReader& In, std::string&)
{
    m_CnctState = CNCT_ERR_KICKED;
    std::string Reason = m_KickReason;
    GetKick(In, Reason);
    m_KickReason = CleanServerText(Reason);
    LogServerInput("Kicked, Reason: " + m_KickReason + "\n", false);
    return true;
}

bool cApp::HandleProfile(cWireReader& In, std::string&)
{
    Sint16 Player = -1;
    std::string Name;
    const bool Whole = GetProfileToClient(In, Player, Name);
    if (cChar* pChar = GetPlayer(Player))
        if (Whole)
            pChar->GetName() = CleanServerLine(Name);
    return true;
}

bool cApp::HandleAddEntity(cWireReader& In, std::string& Why)
{
    Uint32 ID = 0;
    Uint8 Type = ET_ENTITY;
    Sint32 Player = -1;
    bool StateFollows = false;
    if (!GetAddEntity(In, ID, Type, Player, StateFollows))
        return true;
    // The registry would choose another identifier for these two, one
    // the server could never name again.
    if (ID == 0 || ID == ENTITY_ID_NONE)
    {
        Why = "no entity has the identifier " + std::to_string(ID);
        return true;
    }
    cChar* pChar = nullptr;
    if (Type == ET_CHAR && !(pChar = GetPlayer(Player)))
    {
        // What the identifier named goes all the same.
        m_EntityList.RemoveEntity(ID);
        return false;
    }
    if (!Register(ID, pChar))
    {
        Why = "more than " + std::to_string(MAX_CLIENT_ENTITIES) + " entities";
        return true;
    }
    if (StateFollows)
        Why = ApplyState(ID, In);
    return true;
}

bool cApp::HandleEntity(cWireReader& In, std::string& Why)
{
    Uint32 ID = 0;
    if (In.Get(ID))
        Why = ApplyState(ID, In);
    return true;
}

bool cApp::HandleRemoveEntity(cWireReader& In, std::string&)
{
    Uint32 ID = 0;
    if (GetRemoveEntity(In, ID) && m_EntityList.GetEntity(ID))
        m_EntityList.RemoveEntity(ID);
    return true;
}

bool cApp::HandleChat(cWireReader& In, std::string&)
{
    std::string Text;
    Uint8 Kind = CHAT_PLAYER_LIST;
    GetChatToClient(In, Text, Kind);
    Text = CleanServerText(Text);
    if (Kind == CHAT_BOARD)
        m_Chat.AddMessage(Text, -1.0f);
    if (Kind == CHAT_BOARD || Kind == CHAT_CONSOLE_LOG)
        g_Logger << TextColour::ExtractString(Text) << "\n";
    m_GUIKonsol.AddString(Text);
    return true;
}

bool cApp::HandleAddWeapon(cWireReader& In, std::string& Why)
{
    cWeapon Weapon(static_cast<WEAPON_TYPE>(-1), "", "", "", 0, -1);
    if (!GetAddWeapon(In, Weapon))
        return true;
    if (!IsWeaponCategory(Weapon.GetType()))
    {
        Why = "a weapon of category " + std::to_string(static_cast<int>(Weapon.GetType()));
        return true;
    }
    // The name is drawn in the heads-up display.
    Weapon = cWeapon(Weapon.GetType(), CleanServerLine(Weapon.GetName()), "", Weapon.GetAnim(), Weapon.GetCooldown(),
                     Weapon.GetMaxAmmo());
    if (cWeapon* pKnown = m_WeaponList.GetWeapon(Weapon.GetName()))
        *pKnown = Weapon;  // in place: inventories keep pointing at it
    else if (m_WeaponList.GetList().size() >= MAX_CLIENT_WEAPONS)
        Why = "more than " + std::to_string(MAX_CLIENT_WEAPONS) + " weapon types";
    else
        m_WeaponList.AddWeapon(Weapon);
    return true;
}

bool cApp::HandleEquip(cWireReader& In, std::string&)
{
    Sint16 Player = -1, Ammo = 0;
    std::string Name;
    GetEquip(In, Player, Name, Ammo);
    cChar* pChar = GetPlayer(Player);
    if (!pChar)
        return true;
    cInventory& Inventory = pChar->GetInventory();
    if (Name.empty())
    {
        Inventory.Renew();
        return true;
    }
    // Weapon types are kept under their cleaned names.
    Name = CleanServerLine(Name);
    cWeapon* pWeapon = m_WeaponList.GetWeapon(Name);
    if (!pWeapon || !IsWeaponCategory(pWeapon->GetType()))
        return true;
    const WEAPON_TYPE Category = pWeapon->GetType();
    const bool Mine = pChar == MyChar();
    cInventory::Category& Weapons = Inventory.GetInventory()[static_cast<size_t>(Category)];
    for (size_t i = 0; i < Weapons.size(); ++i)
    {
        if (!Weapons[i].pWeapon || Weapons[i].pWeapon->GetName() != Name)
            continue;
        const bool WasEmpty = Weapons[i].Ammo == 0;
        Weapons[i].Ammo = Ammo;
        if (WasEmpty && Mine)
            SendSelect(m_Network, Category, static_cast<int>(i));
        return true;
    }
    Weapons.emplace_back(0, Ammo, pWeapon);
    if (Mine)
        SendSelect(m_Network, Category, static_cast<int>(Weapons.size()) - 1);
    return true;
}

bool cApp::HandleSelectWeapon(cWireReader& In, std::string& Why)
{
    Sint16 Player = -1;
    sSelectedWeapon Selected(WEAPON_MELEE, 0);
    if (!GetSelectWeaponToClient(In, Player, Selected))
        return true;
    if (!IsWeaponCategory(Selected.Category) || Selected.Index < 0)
    {
        Why = "a selection of category " + std::to_string(static_cast<int>(Selected.Category)) + ", index " +
              std::to_string(Selected.Index);
        return true;
    }
    if (cChar* pChar = GetPlayer(Player))
        pChar->GetInventory().SetSelected(Selected);
    return true;
}

bool cApp::HandleStats(cWireReader& In, std::string&)
{
    Sint16 Player = -1;
    In.Get(Player);
    cChar* pChar = GetPlayer(Player);
    if (!pChar)
        return false;
    Sint32 Score = pChar->GetScore(), Deaths = pChar->GetDeaths();
    In.Get(Score);
    In.Get(Deaths);
    pChar->SetScore(Score);
    pChar->SetDeaths(Deaths);
    return true;
}

bool cApp::HandleResource(cWireReader& In, std::string&)
{
    sResource Resource;
    if (GetResource(In, Resource) && Resource.Type == RESOURCE_MAP &&
        AcceptFileFromServer("", Resource.File, "level data"))
    {
        m_MapManager.Load(Resource.File.c_str());
        // A new map: what the last one and the play since freed (entities,
        // texts that left the text cache, the file just read) goes back to
        // the system, rather than staying with the allocator in fragments
        // that a client playing map after map holds more of every time.
        const Uint32 Now = GetTime();
        if (m_LastTrim == 0 || Now - m_LastTrim >= TRIM_INTERVAL_MS)
        {
            m_LastTrim = Now;
            malloc_trim(0);
        }
    }
    return true;
}

bool cApp::HandleMap(cWireReader& In, std::string&)
{
    sLevelData Data;
    GetMap(In, Data);
    cLevel* pLevel = m_MapManager.GetLevel(Data.LevelName.c_str());
    if (!Data.Background.empty())
    {
        // A picture the client lacks, or may not open, leaves the level
        // without one rather than with the picture of before.
        cImage* pImage = nullptr;
        if (AcceptFileFromServer(IMAGE_DIR, Data.Background, "background"))
            pImage = m_ImgList.AddSurf(Data.Background.c_str());
        if (pLevel)
            pLevel->SetBG(pImage);
        // A cached picture that has its texture keeps it: every map change
        // names the backgrounds again, and uploading the same pixels anew
        // each time only left the allocator megabytes of freed blocks.
        if (pImage && !pImage->GetHandle())
            pImage->CreateTexture(true);
    }
    if (!Data.Music.empty() && pLevel && AcceptFileFromServer(SOUND_FILE_DIR, Data.Music, "music"))
    {
        pLevel->SetMusicFile(Data.Music);
        cChar* pMe = MyChar();
        if (!m_SoundManager.MusicPlaying() && pMe && pMe->GetPosition().pLevel == pLevel)
            m_SoundManager.SwapMusic(Data.Music.c_str(), LEVEL_MUSIC_FADE_MS);
    }
    return true;
}

bool cApp::HandlePlaySnd(cWireReader& In, std::string& Why)
{
    sPlaySound Sound;
    GetPlaySnd(In, Sound);
    if (!In.IsFinite())
    {
        Why = "a sound at a place that is not finite";
        return true;
    }
    const cChar* pMe = MyChar();
    const sPosition* pMine = pMe ? &pMe->GetPosition() : nullptr;
    if (Sound.pLevel && (!pMine || pMine->pLevel != Sound.pLevel))
        return true;
    const sSoundMix Mix = PositionalMix(Sound, pMine ? pMine->x : 0.0f, pMine ? pMine->y : 0.0f);
    if (Sound.SoundFile.empty() || !AcceptFileFromServer(SOUND_FILE_DIR, Sound.SoundFile, "sound"))
        return true;
    PlaySound(Sound.SoundFile.c_str(), Mix.Volume, Mix.Left, Mix.Right);
    return true;
}

bool cApp::HandleJoinTeam(cWireReader& In, std::string&)
{
    Sint16 Player = -1, Team = JOIN_TEAM_NONE;
    GetJoinTeamToClient(In, Player, Team);
    cChar* pChar = GetPlayer(Player);
    if (!pChar)
        return false;
    cTeamManager::iterator It = m_Teams.GetTeam(Team);
    if (It != m_Teams.end())
        It->AddChar(*pChar);
    else if (cTeam* pOld = pChar->GetTeam())
        pOld->RemoveChar(*pChar);
    return true;
}

bool cApp::HandleSpectate(cWireReader& In, std::string&)
{
    Uint8 Mode = SPECTATE_SHOW_LEVEL;
    std::string Level;
    GetSpectateToClient(In, Mode, Level);
    if (Mode != SPECTATE_SHOW_LEVEL)
    {
        LogServerInput("Unknown spectate mode message\n", true);
        return false;
    }
    m_Camera.pLevel = Level.empty() ? nullptr : m_MapManager.GetLevel(Level.c_str());
    return true;
}

sSoundMix PositionalMix(const sPlaySound& Sound, float MyX, float MyY)
{
    sSoundMix Mix{Sound.Volume, FULL_PAN, FULL_PAN};
    if (!Sound.pLevel)
        return Mix;
    const float dx = MyX - Sound.x, dy = MyY - Sound.y;
    // Clamped before the conversion: a far sound is simply silent on one side.
    const float Clamped = dx > 65535.0f ? 65535.0f : dx < -65535.0f ? -65535.0f : dx;
    const int h = static_cast<int>(Clamped) / 2;
    if (h < 0)
        Mix.Left = -h > FULL_PAN ? 0 : FULL_PAN + h;
    else if (h > 0)
        Mix.Right = h > FULL_PAN ? 0 : FULL_PAN - h;
    const float d2 = dx * dx + dy * dy;
    if (d2 > SOUND_NEAR * SOUND_NEAR)
        Mix.Volume = static_cast<int>(SOUND_NEAR / d2 * SOUND_NEAR * static_cast<float>(Sound.Volume));
    return Mix;
}
