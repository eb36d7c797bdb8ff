// A game view made only of what a server sends: a level data file in the
// working directory and a fixed list of messages, fed to the client's own
// message handling. Shared by the client tests and the frame benchmark;
// free of the test framework.
#ifndef TV_TESTS_CLIENT_SCENE_H
#define TV_TESTS_CLIENT_SCENE_H

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "App.h"
#include "PlayerColour.h"
#include "Protocol.h"

namespace clientscene
{
// The level, its tile set (graphics/tiles/rock.png: 4 x 2 tiles of 32) and
// background picture, and the level data file the resource message names.
constexpr const char* LEVEL = "arena";
constexpr const char* TILE_SET = "rock";
constexpr int TILE = 32;
constexpr int TILE_COLUMNS = 4, TILE_ROWS = 2;
constexpr const char* BACKGROUND = "backgrounds/arena.png";
constexpr const char* LEVEL_FILE = "scene_levels.txt";
// Tile numbers: the border, the ground and the platforms.
constexpr short WALL = 5, GROUND = 1, PLATFORM = 3;
// Platform rows, and the columns where each platform starts (every 16).
constexpr int PLATFORM_ROWS[] = {10, 20, 30};
constexpr int PLATFORM_PERIOD = 16, PLATFORM_LENGTH = 8;

// Animations of the bundled animation script; the characters' hand and the
// weapons' grip are point 1.
constexpr const char* CHAR_ANIM = "char_walk";
constexpr const char* QUEST_ANIM = "powerup_health";
constexpr const char* PROJECTILE_ANIMS[] = {"proj_bullet", "lazer_beam", "proj_grenade"};
struct sWeaponSpec
{
    WEAPON_TYPE Type;
    const char* Name;
    const char* Anim;
    Sint16 MaxAmmo;
};
constexpr sWeaponSpec WEAPONS[] = {
    {WEAPON_RIFLE, "Rifle", "weapon_rifle", 30},
    {WEAPON_PISTOL, "Pistol", "weapon_pistol", 12},
    {WEAPON_MELEE, "Blade", "weapon_blade", -1},
    {WEAPON_GRENADE, "Grenade", "weapon_grenade", 5},
};
constexpr int TEAMS = 2;
// The characters' collision box, centred on the position.
constexpr SDL_Rect CHAR_BOX = {-25, -32, 50, 64};
// First identifiers of the three kinds of entity.
constexpr Uint32 CHAR_ID = 1, PROJECTILE_ID = 1000, QUEST_ID = 2000;

// What the view holds. The own character is player 0; players 1 up to
// OnScreen - 1 stand around it, the rest far off (edge arrows).
struct sSpec
{
    int Width = 100, Height = 40; // tiles
    int Players = 32;
    int OnScreen = 20;
    int Projectiles = 200;
    int ProjectilesOnScreen = 170;
    int Quests = 4;
    int ChatLines = 20;
    bool Background = true;
};

// The own character's place: the middle of the level, on a platform row.
inline sPosition MyPosition(const sSpec& s)
{
    sPosition p(static_cast<float>(s.Width * TILE / 2), 760.0f);
    p.Direction = DIRECTION_LEFT;
    return p;
}

// Player i's place; the odd ones face right.
inline sPosition PlayerPosition(const sSpec& s, int i)
{
    if (i == 0)
        return MyPosition(s);
    const sPosition Me = MyPosition(s);
    sPosition p;
    if (i < s.OnScreen)
    {
        const int k = i - 1;
        p.x = Me.x - 340.0f + static_cast<float>(k % 10) * 75.0f;
        p.y = Me.y - 150.0f + static_cast<float>(k / 10) * 140.0f;
    }
    else
    {
        const int k = i - s.OnScreen;
        const int Far = s.Players - s.OnScreen;
        p.x = static_cast<float>(100 + (k * (s.Width * TILE - 200)) / (Far > 1 ? Far - 1 : 1));
        p.y = k % 2 ? 150.0f : static_cast<float>(s.Height * TILE - 150);
    }
    p.Direction = i % 2 ? DIRECTION_RIGHT : DIRECTION_LEFT;
    return p;
}

inline sPosition ProjectilePosition(const sSpec& s, int j)
{
    const sPosition Me = MyPosition(s);
    sPosition p;
    if (j < s.ProjectilesOnScreen)
    {
        p.x = Me.x - 380.0f + static_cast<float>((j * 37) % 760);
        p.y = Me.y - 230.0f + static_cast<float>((j * 53) % 440);
    }
    else
    {
        p.x = static_cast<float>((j * 97) % (s.Width * TILE));
        p.y = static_cast<float>(s.Height * TILE - 80);
    }
    p.rot = static_cast<float>(j % 12) * 0.5f;
    return p;
}

// Quest marks in the level's corners, all off screen.
inline sPosition QuestPosition(const sSpec& s, int q)
{
    const float x = q % 2 ? static_cast<float>(s.Width * TILE - 120) : 120.0f;
    const float y = (q / 2) % 2 ? static_cast<float>(s.Height * TILE - 120) : 120.0f;
    return sPosition(x, y);
}

inline short TileAt(const sSpec& s, int x, int y)
{
    if (x < 2 || x >= s.Width - 2)
        return WALL;
    if (y >= s.Height - 2)
        return GROUND;
    for (int Row : PLATFORM_ROWS)
        if (y == Row && x % PLATFORM_PERIOD < PLATFORM_LENGTH)
            return PLATFORM;
    return 0;
}

// Writes the level data file (text form) into the working directory.
inline bool WriteLevelFile(const sSpec& s)
{
    std::ofstream Out(LEVEL_FILE);
    Out << "1\n" << TILE_SET << "\n" << TILE << ' ' << TILE << ' ' << TILE_COLUMNS << ' ' << TILE_ROWS << "\n1\n"
        << LEVEL << "\n" << s.Width << ' ' << s.Height << "\n";
    for (int y = 0; y < s.Height; ++y)
        for (int x = 0; x < s.Width; ++x)
            Out << TileAt(s, x, y) << (x + 1 < s.Width ? ' ' : '\n');
    for (int y = 0; y < s.Height; ++y)
        for (int x = 0; x < s.Width; ++x)
            Out << (TileAt(s, x, y) ? 1 : 0) << (x + 1 < s.Width ? ' ' : '\n');
    return static_cast<bool>(Out);
}

struct sMessage
{
    Uint16 Header;
    std::string Bytes;
};

// A line of about 70 bytes: the chat board keeps it for some 8 seconds.
inline std::string ChatLine(int i)
{
    char Text[96];
    std::snprintf(Text, sizeof Text, "Player%02d|r: that shot came from nowhere, line %02d of the chat", i % 32, i);
    return "|c" + GetIndexColour(i % TEAMS).GetColourString() + Text;
}

inline std::string PlayerName(int i)
{
    return "Player" + std::string(i < 10 ? "0" : "") + std::to_string(i);
}

// The server's messages of the view, in the order a server sends them.
inline std::vector<sMessage> Messages(const sSpec& s)
{
    std::vector<sMessage> List;
    auto Add = [&](Uint16 Header, const cSerializer& Data) {
        List.push_back({Header, std::string(Data.Peek(), Data.GetLength())});
    };
    cSerializer d;
    // d is emptied before each message.
    auto Next = [&]() -> cSerializer& {
        d = cSerializer();
        return d;
    };
    PutInitToClient(Next(), static_cast<Sint16>(s.Players), 0, 1.0f, TEAMS);
    Add(Msg_Init, d);
    sResource Resource;
    Resource.File = LEVEL_FILE;
    PutResource(Next(), Resource);
    Add(Msg_Resource, d);
    sLevelData Data;
    Data.LevelName = LEVEL;
    Data.Background = s.Background ? BACKGROUND : "";
    PutMap(Next(), Data);
    Add(Msg_Map, d);
    for (const sWeaponSpec& w : WEAPONS)
    {
        PutAddWeapon(Next(), cWeapon(w.Type, w.Name, "", w.Anim, 500, w.MaxAmmo));
        Add(Msg_AddWeapon, d);
    }

    // A level of the same name stands in for the client's own while the
    // positions are written: only its name travels.
    cLevel Named(LEVEL);
    const int NumWeapons = static_cast<int>(sizeof WEAPONS / sizeof WEAPONS[0]);
    for (int i = 0; i < s.Players; ++i)
    {
        const Sint16 p = static_cast<Sint16>(i);
        PutProfileToClient(Next(), p, PlayerName(i));
        Add(Msg_Profile, d);
        PutJoinTeamToClient(Next(), p, static_cast<Sint16>(i % TEAMS));
        Add(Msg_JoinTeam, d);
        const sWeaponSpec& w = WEAPONS[i % NumWeapons];
        PutEquip(Next(), p, w.Name, static_cast<Sint16>(w.MaxAmmo > 0 ? w.MaxAmmo - i % w.MaxAmmo : 0));
        Add(Msg_Equip, d);
        PutSelectWeaponToClient(Next(), p, sSelectedWeapon(w.Type, 0));
        Add(Msg_SelectWeapon, d);
        PutStats(Next(), p, 40 - i, i % 7);
        Add(Msg_Stats, d);

        cEntity Char;
        Char.GetPosition() = PlayerPosition(s, i);
        Char.GetPosition().pLevel = &Named;
        Char.GetAnimation().SetAnim(CHAR_ANIM, nullptr);
        Char.GetAnimation().SetTime(800.0f, static_cast<float>(i * 97 % 800));
        Char.GetBinding() = CHAR_BOX;
        Char.GetHealth() = sHealth(100.0f, static_cast<float>(100 - (i * 13) % 90));
        Char.GetMiniMapDisplay().Type = MINIMAP_PLAYER;
        Char.GetMiniMapDisplay().Colour = GetIndexColour(i % TEAMS);
        PutAddEntity(Next(), CHAR_ID + static_cast<Uint32>(i), ET_CHAR, i, Char,
                     ENTITY_POSITION | ENTITY_ANIMATION | ENTITY_BOUNDS | ENTITY_HEALTH | ENTITY_MINIMAP);
        Add(Msg_AddEntity, d);
    }
    for (int j = 0; j < s.Projectiles; ++j)
    {
        cEntity Shot;
        Shot.GetPosition() = ProjectilePosition(s, j);
        Shot.GetPosition().pLevel = &Named;
        const char* Anim = PROJECTILE_ANIMS[j % 3];
        Shot.GetAnimation().SetAnim(Anim, nullptr);
        Shot.GetAnimation().SetTime(300.0f, static_cast<float>(j * 31 % 300));
        Shot.GetBinding() = SDL_Rect{-4, -4, 8, 8};
        PutAddEntity(Next(), PROJECTILE_ID + static_cast<Uint32>(j), ET_ENTITY, -1, Shot,
                     ENTITY_POSITION | ENTITY_ANIMATION | ENTITY_BOUNDS);
        Add(Msg_AddEntity, d);
    }
    for (int q = 0; q < s.Quests; ++q)
    {
        cEntity Quest;
        Quest.GetPosition() = QuestPosition(s, q);
        Quest.GetPosition().pLevel = &Named;
        Quest.GetAnimation().SetAnim(QUEST_ANIM, nullptr);
        Quest.GetAnimation().SetTime(1200.0f, 0.0f);
        Quest.GetMiniMapDisplay().Type = MINIMAP_QUEST;
        Quest.GetMiniMapDisplay().Colour = GL_Colour(1.0f, 1.0f, 0.0f, 1.0f);
        PutAddEntity(Next(), QUEST_ID + static_cast<Uint32>(q), ET_ENTITY, -1, Quest,
                     ENTITY_POSITION | ENTITY_ANIMATION | ENTITY_MINIMAP);
        Add(Msg_AddEntity, d);
    }
    for (int c = 0; c < s.ChatLines; ++c)
    {
        PutChatToClient(Next(), ChatLine(c), CHAT_BOARD);
        Add(Msg_Chat, d);
    }
    return List;
}

// Hands each message to the client as the server's.
inline void Feed(cApp& App, const std::vector<sMessage>& List)
{
    for (const sMessage& m : List)
    {
        cSerializer Data;
        Data.PutRaw(m.Bytes.data(), static_cast<int>(m.Bytes.size()));
        App.ProcessMessage(Data, m.Header, 0, nullptr);
    }
}
}  // namespace clientscene

#endif
