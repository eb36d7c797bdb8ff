// libFuzzer target: a sequence of server messages applied by the client's
// own handling, in process, with game frames between them. Each input is
// read as a list of steps: a greeting, additions of characters and plain
// entities, state updates, removals, level data and map changes, teams,
// spectating, weapons, statistics, raw messages of any number and a frame
// that moves and draws the world (on a small software screen). Identifiers
// come from a small range so that they meet, and any 32-bit value now and
// then. After every step the world must hold together (ClientWorldCheck.h);
// what it names is read, so a freed object is the sanitizer's to report.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "App.h"
#include "Level.h"
#include "Protocol.h"
#include "framework/StateManager.h"
#include "graphics/Surface.h"
#include "support/ClientWorldCheck.h"
#include "support/FuzzSteps.h"

namespace
{
// The screen the frames draw on: small, so that a frame is cheap.
constexpr int SCREEN_W = 160, SCREEN_H = 120;
// Steps per input at most: enough for long stories, short enough to run fast.
constexpr int MAX_STEPS = 256;

// Names the steps choose from: loaded levels, one that never loads, and
// files that exist, are missing or climb out of the data directory.
const char* const LEVELS[] = {"arena", "cave", "hall", "nowhere", ""};
const char* const LEVEL_FILES[] = {"levels_a.txt", "levels_b.txt", "missing.txt", "../levels_a.txt"};
const char* const PICTURES[] = {"", "back.png", "missing.png", "/etc/passwd"};
const char* const ANIMS[] = {"char_walk", "weapon_rifle", "proj", "", "unknown"};
const char* const WEAPONS[] = {"Rifle", "Pistol", "", "Blade"};

// Writes the fixture files into the working directory: two level data files
// (the second adds a level and names one the first has), a tile set picture
// and a background picture.
void WriteData()
{
    mkdir("graphics", 0755);
    mkdir("graphics/tiles", 0755);
    SDL_Surface* s = SDL_Create32Surface(64, 32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 40, 160, 40, 255));
    SDL_SaveBMP(s, "graphics/tiles/rock.png");
    SDL_SaveBMP(s, "graphics/back.png");
    SDL_FreeSurface(s);
    auto Level = [](std::ofstream& Out, const char* Name, int w, int h) {
        Out << Name << "\n" << w << ' ' << h << "\n";
        for (int Layer = 0; Layer < 2; ++Layer)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    Out << ((y == h - 1 || x == 0) ? 1 : 0) << (x + 1 < w ? ' ' : '\n');
    };
    std::ofstream A("levels_a.txt");
    A << "1\nrock\n32 32 2 1\n2\n";
    Level(A, "arena", 20, 10);
    Level(A, "cave", 4, 3);
    std::ofstream B("levels_b.txt");
    B << "1\nrock\n32 32 2 1\n2\n";
    Level(B, "arena", 30, 30);
    Level(B, "hall", 40, 5);
}

// A working directory of its own for the whole run.
void EnterDataDir()
{
    char Template[] = "/tmp/tv_client_fuzz_XXXXXX";
    const char* Dir = mkdtemp(Template);
    if (!Dir || chdir(Dir) != 0)
        std::abort();
    WriteData();
}

// Animations with pictures and a shared point, so that characters draw
// their weapons.
void AddAnims(cApp& App, cImage* pImage)
{
    for (const char* Name : {"char_walk", "weapon_rifle", "proj"})
    {
        cAnim* pAnim = App.m_AnimList.AddAnim(Name);
        pAnim->InitAnim(2, 400.0f, ANIM_TYPE_NORMAL);
        for (int i = 0; i < 2; ++i)
        {
            sAnimFrame& Frame = (*pAnim)[i];
            Frame.w = 20;
            Frame.h = 16;
            Frame.x = static_cast<Sint16>(i * 20);
            Frame.pImage = pImage;
            sAnimLink Point;
            Point.id = 1;
            Point.p = Point2D(5.0f, 5.0f);
            Frame.Links.push_back(Point);
        }
    }
}

class cSteps : public cFuzzSteps
{
public:
    using cFuzzSteps::cFuzzSteps;
    template <size_t N>
    const char* Pick(const char* const (&Names)[N])
    {
        return Names[Byte() % N];
    }
    // An identifier: mostly 1 to 8, so that they meet; else any value.
    Uint32 ID()
    {
        const Uint8 b = Byte();
        return b & 0x80 ? Long() : (b & 7u) + 1;
    }
    // A player index: mostly within a few slots, sometimes out of them.
    Sint16 Player() { return static_cast<Sint16>(static_cast<int>(Byte() % 8) - 1); }
    // A float from a short table of ordinary and extreme values.
    float Number()
    {
        static const float Values[] = {0.0f, 1.0f, -1.0f, 50.0f, 300.0f, -400.0f, 1e30f, 3.4e38f};
        const Uint8 b = Byte();
        return b & 0x80 ? static_cast<float>(static_cast<Sint8>(b << 1)) * 8.0f : Values[b & 7];
    }
};

// An entity whose state the step chose, the parts named by the flags.
// Every value is read into a name of its own first: the order of a call's
// arguments is the compiler's.
Uint8 MakeState(cSteps& In, cEntity& Entity, cLevel* (&Named)[5])
{
    const Uint8 Flags = In.Byte();
    sPosition& Pos = Entity.GetPosition();
    Pos.x = In.Number();
    Pos.y = In.Number();
    Pos.x_vel = In.Number();
    Pos.y_acc = In.Number();
    Pos.pLevel = Named[In.Byte() % 5];
    Pos.Direction = In.Byte() & 1 ? DIRECTION_RIGHT : DIRECTION_LEFT;
    Entity.GetAnimation().SetAnim(In.Pick(ANIMS), nullptr);
    const float Length = In.Number();
    Entity.GetAnimation().SetTime(Length, In.Number());
    SDL_Rect& Box = Entity.GetBinding();
    Box.x = static_cast<Sint16>(In.Byte() - 128);
    Box.y = static_cast<Sint16>(In.Byte() - 128);
    Box.w = In.Byte();
    Box.h = In.Byte();
    sHealth& Health = Entity.GetHealth();
    Health.HP = In.Number();
    Health.CurrentHP = In.Number();
    Health.HPReg = In.Number();
    Entity.GetScale().x = In.Number();
    Entity.GetScale().y = In.Number();
    Entity.GetMiniMapDisplay().Type = In.Byte() % 3;
    return Flags;
}

void Send(cApp& App, Uint16 Header, const cSerializer& Payload)
{
    cSerializer Copy = Payload;
    App.ProcessMessage(Copy, Header, 0, nullptr);
}

void Step(cApp& App, cSteps& In, cLevel* (&Named)[5])
{
    cSerializer d;
    switch (In.Byte() % 20)
    {
    case 0:
    {
        const Sint16 Slots = static_cast<Sint16>(In.Byte() % 7);
        const Sint16 Me = In.Player();
        const Sint16 Teams = static_cast<Sint16>(In.Byte() % 4);
        PutInitToClient(d, Slots, Me, In.Byte() & 1 ? 1.0f : 2.5f, Teams);
        return Send(App, Msg_Init, d);
    }
    case 1:
    case 2:
    {
        const bool Char = In.Byte() & 1;
        const Uint32 ID = In.ID();
        const Sint16 Player = In.Player();
        cEntity State;
        const Uint8 Flags = MakeState(In, State, Named);
        PutAddEntity(d, ID, Char ? ET_CHAR : ET_ENTITY, Player, State, Flags);
        return Send(App, Msg_AddEntity, d);
    }
    case 3:
    case 4:
    {
        const Uint32 ID = In.ID();
        cEntity State;
        const Uint8 Flags = MakeState(In, State, Named);
        PutEntity(d, ID, State, Flags);
        return Send(App, Msg_Entity, d);
    }
    case 5:
    case 6:
        PutRemoveEntity(d, In.ID());
        return Send(App, Msg_RemoveEntity, d);
    case 7:
    {
        sResource Resource;
        Resource.Type = static_cast<RESOURCE_TYPES>(In.Byte() % 2);
        Resource.File = In.Pick(LEVEL_FILES);
        PutResource(d, Resource);
        return Send(App, Msg_Resource, d);
    }
    case 8:
    {
        sLevelData Level;
        Level.LevelName = In.Pick(LEVELS);
        Level.Background = In.Pick(PICTURES);
        Level.Music = In.Pick(PICTURES);
        PutMap(d, Level);
        return Send(App, Msg_Map, d);
    }
    case 9:
    {
        const Sint16 Player = In.Player();
        PutJoinTeamToClient(d, Player, static_cast<Sint16>(static_cast<int>(In.Byte() % 6) - 2));
        return Send(App, Msg_JoinTeam, d);
    }
    case 10:
        d.Put(static_cast<Uint8>(In.Byte() % 4 == 0 ? 1 : 0));
        d.Put(std::string(In.Pick(LEVELS)));
        return Send(App, Msg_Spectate, d);
    case 11:
    {
        const WEAPON_TYPE Type = static_cast<WEAPON_TYPE>(static_cast<int>(In.Byte() % 7) - 1);
        const char* Name = In.Pick(WEAPONS);
        const char* Anim = In.Pick(ANIMS);
        const Uint16 Cooldown = In.Word();
        PutAddWeapon(d, cWeapon(Type, Name, "", Anim, Cooldown, static_cast<Sint16>(In.Word())));
        return Send(App, Msg_AddWeapon, d);
    }
    case 12:
    {
        const Sint16 Player = In.Player();
        const char* Name = In.Pick(WEAPONS);
        PutEquip(d, Player, Name, static_cast<Sint16>(In.Word()));
        return Send(App, Msg_Equip, d);
    }
    case 13:
    {
        const Sint16 Player = In.Player();
        const WEAPON_TYPE Category = static_cast<WEAPON_TYPE>(In.Byte() % 6);
        PutSelectWeaponToClient(d, Player, sSelectedWeapon(Category, static_cast<Sint16>(In.Byte() % 4)));
        return Send(App, Msg_SelectWeapon, d);
    }
    case 14:
    {
        const Sint16 Player = In.Player();
        const Sint32 Score = static_cast<Sint32>(In.Long());
        PutStats(d, Player, Score, static_cast<Sint32>(In.Long()));
        return Send(App, Msg_Stats, d);
    }
    case 15:
    {
        const Sint16 Player = In.Player();
        PutProfileToClient(d, Player, In.Bytes(12));
        return Send(App, Msg_Profile, d);
    }
    case 16:
    {
        // Any message number with any payload.
        const Uint16 Header = In.Byte();
        const std::string Bytes = In.Bytes(40);
        d.PutRaw(Bytes.data(), static_cast<int>(Bytes.size()));
        return Send(App, Header, d);
    }
    case 17:
    case 18:
        App.m_Elapsed = static_cast<float>(In.Byte()) * 4.0f;
        App.FrameInGame(PURPOSE_FRAME);
        return;
    default:
        // The game screen closes and a new connection begins.
        App.ClearWorld();
        return;
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static SDL_Surface* pScreen = [] {
        EnterDataDir();
        return SDL_Create32Surface(SCREEN_W, SCREEN_H);
    }();
    g_Res = sResolution{SCREEN_W, SCREEN_H, 32};
    auto pApp = std::make_unique<cApp>("Tavrune", nullptr);
    cApp& App = *pApp;
    App.m_Graphics.Init(SCREEN_W, SCREEN_H, false, pScreen);
    AddAnims(App, App.m_ImgList.AddSurf("back.png"));
    // Levels of the same names stand in for the client's own while states
    // are written: only their names travel.
    cLevel Arena("arena"), Cave("cave"), Hall("hall"), Nowhere("nowhere");
    cLevel* Named[5] = {nullptr, &Arena, &Cave, &Hall, &Nowhere};

    cSteps In(Data, Size);
    for (int n = 0; n < MAX_STEPS && In.More(); ++n)
    {
        Step(App, In, Named);
        const std::string Fault = CheckClientWorld(App);
        if (!Fault.empty())
        {
            std::fprintf(stderr, "after step %d: %s\n", n, Fault.c_str());
            std::abort();
        }
    }
    App.ClearWorld();
    return 0;
}
