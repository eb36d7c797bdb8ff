// Messages from the server: every one is applied to the client's copy of
// the world. The server is untrusted: indices, names, numbers and file
// names are checked before they are used.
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
constexpr float SOUND_NEAR = 150.0f; // up to here the sound is at full volume
// Where the data files that the server names live, below the data directory.
constexpr const char* IMAGE_DIR = "graphics/";
constexpr const char* SOUND_FILE_DIR = "sounds/";

// Reads a state block part by part; a part that cannot be read whole, or
// that holds a number that is not finite, ends the block.
void ReadState(cWireReader& In, sEntityState& State)
{
    State.Complete = 0;
    if (!In.Get(State.Flags))
        return;
    auto Part = [&](Uint8 Bit, auto&& Read) {
        if (!(State.Flags & Bit))
            return true;
        if (!Read() || !In.IsFinite())
            return false;
        State.Complete |= Bit;
        return true;
    };
    Part(ENTITY_POSITION, [&] { return In.Get(State.Position); }) &&
        Part(ENTITY_ANIMATION,
             [&] { return In.Get(State.AnimName) && In.Get(State.AnimLength) && In.Get(State.AnimElapsed); }) &&
        Part(ENTITY_BOUNDS, [&] { return In.Get(State.Bounds); }) &&
        Part(ENTITY_HEALTH, [&] { return In.Get(State.Health); }) &&
        Part(ENTITY_SCALE, [&] { return In.Get(State.Scale); }) &&
        Part(ENTITY_COLOUR, [&] { return In.Get(State.Colour); }) &&
        Part(ENTITY_MINIMAP, [&] { return In.Get(State.MiniMap); });
}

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

void cApp::ApplyState(Uint32 ID, cWireReader& In)
{
    sEntityState State;
    ReadState(In, State);
    cEntity* pEntity = m_EntityList.GetEntity(ID);
    if (!pEntity)
        return;
    State.AnimName = CleanServerText(State.AnimName);
    cLevel* pOldLevel = pEntity->GetPosition().pLevel;
    ApplyEntityState(*pEntity, State, State.Complete, &m_AnimList);
    if (State.Complete & ENTITY_SCALE)
    {
        Point2D& Scale = pEntity->GetScale();
        Scale = Point2D(LimitScale(Scale.x), LimitScale(Scale.y));
    }
    cLevel* pNewLevel = pEntity->GetPosition().pLevel;
    if ((State.Complete & ENTITY_POSITION) && pEntity == MyChar() && pNewLevel && pNewLevel != pOldLevel)
        m_SoundManager.SwapMusic(pNewLevel->GetMusicFile().c_str(), LEVEL_MUSIC_FADE_MS);
}

void cApp::SetSlots(Sint16 Slots, Sint16 Teams)
{
    // The server greets again whenever a setting changes (mode, speed,
    // slots): a slot that stays keeps its entity and its team. Growing
    // moves the characters, so nothing may point at one while the slots
    // are sized; the survivors are registered again afterwards.
    struct sKept
    {
        Uint32 ID;
        int Team;
    };
    std::vector<sKept> Kept;
    for (cChar& Char : m_Char)
    {
        cTeam* pTeam = Char.GetTeam();
        Kept.push_back(sKept{m_EntityList.GetID(&Char), pTeam ? pTeam->GetIndex() : -1});
        m_EntityList.RemoveEntity(&Char);
        if (pTeam)
            pTeam->RemoveChar(Char);
    }
    m_Char.resize(static_cast<size_t>(Slots));
    for (size_t i = 0; i < m_Char.size(); ++i)
        m_Char[i].SetIndex(static_cast<Sint16>(i));
    m_Teams.SetNumTeams(static_cast<unsigned>(Teams));
    for (size_t i = 0; i < m_Char.size() && i < Kept.size(); ++i)
    {
        if (Kept[i].ID != ENTITY_ID_NONE)
            m_EntityList.AddEntity(&m_Char[i], Kept[i].ID, false, false);
        cTeamManager::iterator It = m_Teams.GetTeam(Kept[i].Team);
        if (Kept[i].Team >= 0 && It != m_Teams.end())
            It->AddChar(m_Char[i]);
    }
}

bool cApp::ProcessMessage(cSerializer& Data, Uint16 Header, int Index, void*)
{
    // Only the server speaks to us; a datagram from anyone else is dropped.
    if (Index != SERVER_PEER)
        return true;
    cWireReader In(Data, MAX_WIRE_TEXT);
    cSerializer Out;
    switch (Header)
    {
    case Msg_Init:
    {
        Sint16 Slots = 0, MyNr = m_MyNr, Teams = 0;
        float Speed = m_GameSpeed;
        GetInitToClient(In, Slots, MyNr, Speed, Teams);
        if (Slots < 1 || Slots > MAX_SERVER_SLOTS || Teams < 0 || Teams > MAX_SERVER_TEAMS)
        {
            g_Logger.LogLine("Refused the server's greeting: ", Slots, " slots and ", Teams, " teams\n");
            break;
        }
        m_MyNr = MyNr;
        if (std::isfinite(Speed))
            m_GameSpeed = Speed;
        SetSlots(Slots, Teams);
        m_CnctState = CNCT_SND_PROFILE;
        break;
    }
    case Msg_Ping:
        GetPing(In, m_Latency);
        PutPing(Out, m_Latency);
        m_Network.SendData(Out, Msg_Ping, -1, true, false);
        break;
    case Msg_ConnectError:
    {
        Uint8 Code = 0;
        GetConnectError(In, Code);
        if (Code == CONNECT_ERROR_VERSION)
        {
            g_Logger << "Wrong version\n";
            m_CnctState = CNCT_ERR_WRONGVER;
        }
        else if (Code == CONNECT_ERROR_FULL)
            m_CnctState = CNCT_ERR_FULL;
        break;
    }
    case Msg_Connected:
        m_CnctState = CNCT_DONE;
        break;
    case Msg_Kick:
    {
        m_CnctState = CNCT_ERR_KICKED;
        std::string Reason = m_KickReason;
        GetKick(In, Reason);
        m_KickReason = CleanServerText(Reason);
        g_Logger << "Kicked, Reason: " << m_KickReason << "\n";
        break;
    }
    case Msg_Profile:
    {
        Sint16 Player = -1;
        std::string Name;
        const bool Whole = GetProfileToClient(In, Player, Name);
        if (cChar* pChar = GetPlayer(Player))
            if (Whole)
                pChar->GetName() = CleanServerText(Name);
        break;
    }
    case Msg_AddEntity:
    {
        Uint32 ID = 0;
        Uint8 Type = ET_ENTITY;
        Sint32 Player = -1;
        bool StateFollows = false;
        GetAddEntity(In, ID, Type, Player, StateFollows);
        m_EntityList.RemoveEntity(ID);
        if (Type == ET_CHAR)
        {
            cChar* pChar = GetPlayer(Player);
            if (!pChar)
                break;
            m_EntityList.AddEntity(pChar, ID, false, false);
        }
        else
            m_EntityList.AddEntity(new cEntity(), ID, true, true);
        if (StateFollows)
            ApplyState(ID, In);
        break;
    }
    case Msg_Entity:
    {
        Uint32 ID = 0;
        if (In.Get(ID))
            ApplyState(ID, In);
        break;
    }
    case Msg_RemoveEntity:
    {
        Uint32 ID = 0;
        if (GetRemoveEntity(In, ID) && m_EntityList.GetEntity(ID))
            m_EntityList.RemoveEntity(ID);
        break;
    }
    case Msg_Chat:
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
        break;
    }
    case Msg_AddWeapon:
    {
        cWeapon Weapon(static_cast<WEAPON_TYPE>(-1), "", "", "", 0, -1);
        GetAddWeapon(In, Weapon);
        if (cWeapon* pKnown = m_WeaponList.GetWeapon(Weapon.GetName()))
            *pKnown = Weapon; // in place: inventories keep pointing at it
        else
            m_WeaponList.AddWeapon(Weapon);
        break;
    }
    case Msg_Equip:
        Equip(In);
        break;
    case Msg_SelectWeapon:
    {
        Sint16 Player = -1;
        sSelectedWeapon Selected(WEAPON_MELEE, 0);
        GetSelectWeaponToClient(In, Player, Selected);
        if (cChar* pChar = GetPlayer(Player))
            pChar->GetInventory().SetSelected(Selected);
        break;
    }
    case Msg_Stats:
    {
        Sint16 Player = -1;
        In.Get(Player);
        cChar* pChar = GetPlayer(Player);
        if (!pChar)
            break;
        Sint32 Score = pChar->GetScore(), Deaths = pChar->GetDeaths();
        In.Get(Score);
        In.Get(Deaths);
        pChar->SetScore(Score);
        pChar->SetDeaths(Deaths);
        break;
    }
    case Msg_Resource:
    {
        sResource Resource;
        if (GetResource(In, Resource) && Resource.Type == RESOURCE_MAP &&
            AcceptServerFile("", Resource.File, "level data"))
            m_MapManager.Load(Resource.File.c_str());
        break;
    }
    case Msg_Map:
        LevelData(In);
        break;
    case Msg_PlaySnd:
        PlayPositional(In);
        break;
    case Msg_JoinTeam:
    {
        Sint16 Player = -1, Team = JOIN_TEAM_NONE;
        GetJoinTeamToClient(In, Player, Team);
        cChar* pChar = GetPlayer(Player);
        if (!pChar)
            break;
        cTeamManager::iterator It = m_Teams.GetTeam(Team);
        if (It != m_Teams.end())
            It->AddChar(*pChar);
        else if (cTeam* pOld = pChar->GetTeam())
            pOld->RemoveChar(*pChar);
        break;
    }
    case Msg_Spectate:
    {
        Uint8 Mode = SPECTATE_SHOW_LEVEL;
        std::string Level;
        GetSpectateToClient(In, Mode, Level);
        if (Mode == SPECTATE_SHOW_LEVEL)
            m_Camera.pLevel = Level.empty() ? nullptr : m_MapManager.GetLevel(Level.c_str());
        else
            g_Logger << "Unknown spectate mode message\n";
        break;
    }
    default:
        g_Logger << "Recieved an unknown message: " << static_cast<int>(Header) << "\n";
        break;
    }
    return true;
}

void cApp::Equip(cWireReader& In)
{
    Sint16 Player = -1, Ammo = 0;
    std::string Name;
    GetEquip(In, Player, Name, Ammo);
    cChar* pChar = GetPlayer(Player);
    if (!pChar)
        return;
    cInventory& Inventory = pChar->GetInventory();
    if (Name.empty())
    {
        Inventory.Renew();
        return;
    }
    cWeapon* pWeapon = m_WeaponList.GetWeapon(Name);
    if (!pWeapon || !IsWeaponCategory(pWeapon->GetType()))
        return;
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
        return;
    }
    Weapons.emplace_back(0, Ammo, pWeapon);
    if (Mine)
        SendSelect(m_Network, Category, static_cast<int>(Weapons.size()) - 1);
}

void cApp::LevelData(cWireReader& In)
{
    sLevelData Data;
    GetMap(In, Data);
    cLevel* pLevel = m_MapManager.GetLevel(Data.LevelName.c_str());
    if (!Data.Background.empty() && AcceptServerFile(IMAGE_DIR, Data.Background, "background"))
    {
        cImage* pImage = m_ImgList.AddSurf(Data.Background.c_str());
        if (pLevel)
            pLevel->SetBG(pImage);
        if (pImage)
            pImage->CreateTexture(true);
    }
    if (!Data.Music.empty() && pLevel && AcceptServerFile(SOUND_FILE_DIR, Data.Music, "music"))
    {
        pLevel->SetMusicFile(Data.Music);
        cChar* pMe = MyChar();
        if (!m_SoundManager.MusicPlaying() && pMe && pMe->GetPosition().pLevel == pLevel)
            m_SoundManager.SwapMusic(Data.Music.c_str(), LEVEL_MUSIC_FADE_MS);
    }
}

void cApp::PlayPositional(cWireReader& In)
{
    sPlaySound Sound;
    GetPlaySnd(In, Sound);
    if (!In.IsFinite())
        return;
    const cChar* pMe = MyChar();
    const sPosition* pMine = pMe ? &pMe->GetPosition() : nullptr;
    if (Sound.pLevel && (!pMine || pMine->pLevel != Sound.pLevel))
        return;
    const sSoundMix Mix = PositionalMix(Sound, pMine ? pMine->x : 0.0f, pMine ? pMine->y : 0.0f);
    if (Sound.SoundFile.empty() || !AcceptServerFile(SOUND_FILE_DIR, Sound.SoundFile, "sound"))
        return;
    PlaySound(Sound.SoundFile.c_str(), Mix.Volume, Mix.Left, Mix.Right);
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
